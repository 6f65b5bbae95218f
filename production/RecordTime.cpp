// ISO 8601 UTC times of the production record.
#include "production/RecordTime.h"

#include <chrono>
#include <cstdio>

namespace VTQ_PRODUCTION {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Rounds down for negative years too: 0000-01-01 becomes year -1, era -1, yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March = 0 to February = 11, and (153 * month + 2) / 5 gives the days before
    // each: 0, 31, 61 and so on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days; 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1
    // = 145999 gives year 399; without the last term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, so ParseUtcTime checks the month before it calls this.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly nDigits decimal digits at s[pos].
bool Digits(const std::string& s, size_t pos, size_t nDigits, unsigned& value)
{
    if (pos + nDigits > s.size())
        return false;
    value = 0;
    for (size_t i = 0; i < nDigits; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

}  // namespace

int64_t NowUnixMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatUtcMs(int64_t qwMs)
{
    // 0 stands for no time, so the epoch itself has no text.
    if (qwMs == 0)
        return "";
    int64_t days = qwMs / 86400000;
    int64_t rest = qwMs % 86400000;
    // Division truncates toward zero, so times before 1970 borrow a day: -1 ms becomes day -1 with
    // 86399999 ms, 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y), m, d,
                  static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return buf;
}

bool ParseUtcTime(const std::string& szText, int64_t& qwMs)
{
    std::string s = szText;
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z'))
        s.pop_back();
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    // The length is tested before s[4] and s[7] are read; keep this order.
    if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
        !Digits(s, 8, 2, d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo))
        return false;
    size_t pos = 10;
    // The time may be absent (midnight) or stop after minutes, seconds or exactly three digits of
    // milliseconds.
    if (pos < s.size()) {
        if ((s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') || !Digits(s, pos + 1, 2, h) || pos + 3 >= s.size() ||
            s[pos + 3] != ':' || !Digits(s, pos + 4, 2, mi))
            return false;
        pos += 6;
        if (pos < s.size()) {
            if (s[pos] != ':' || !Digits(s, pos + 1, 2, sec))
                return false;
            pos += 3;
            if (pos < s.size()) {
                if (s[pos] != '.' || !Digits(s, pos + 1, 3, ms) || pos + 4 != s.size())
                    return false;
                pos += 4;
            }
        }
        if (h > 23 || mi > 59 || sec > 59)
            return false;
    }
    if (pos != s.size())
        return false;
    // qwMs is set only here, so a refused text leaves the caller's value as it was.
    qwMs = DaysFromCivil(y, mo, d) * 86400000 + int64_t(h) * 3600000 + int64_t(mi) * 60000 + int64_t(sec) * 1000 + ms;
    return true;
}

}  // namespace VTQ_PRODUCTION
