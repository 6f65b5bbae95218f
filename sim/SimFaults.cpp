/*
 * Reads and prints fault specs, and decides for each report, start and cell write whether a seeded
 * fault strikes. A decision is a hash of the seed, the event's stream and its running number, so
 * the same seed and the same order of events give the same faults. The Next methods take m_Mutex,
 * count the event, draw once, and pass a hit to Injected, which counts, traces and journals it.
 */
#include "sim/SimFaults.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/Trace.h"
#include "sim/SimBenchDir.h"

namespace VTQ_SIM {

namespace {

// Indexed by SIM_FAULT_KIND, so the order must follow that enum. The names are also the keys
// ParseFaultSpec accepts and FormatFaultSpec writes.
constexpr const char* kKindNames[kFaultKinds] = {"refuse-out", "drop-in", "late-in", "garble", "busy",
                                                 "lose-write", "flip",    "unplug",  "replug"};
constexpr char kSeedKey[] = "seed";
constexpr char kLateKey[] = "late-ms";
constexpr char kReplugKey[] = "replug-ms";
constexpr int kRateDigits = 9;
// Events of one kind of counter draw from a stream of their own.
enum STREAM : uint64_t { kStreamReport = 1, kStreamStart = 2, kStreamCell = 3 };

// Keeps no state. It scatters neighbouring inputs, so consecutive event numbers give draws that
// look unrelated.
uint64_t SplitMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// "0", "1", "0.25", "0.000001": a decimal from 0 to 1, at most kRateDigits places.
bool ParseRate(const std::string& text, uint32_t& ppb)
{
    // Without a dot, substr takes the whole text. ".5" fails for its empty whole part and "1." for
    // its empty fraction.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if ((whole != "0" && whole != "1") || (dot != std::string::npos && frac.empty()) || frac.size() > kRateDigits ||
        frac.find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t value = whole == "1" ? kFaultRateScale : 0;
    uint64_t scale = kFaultRateScale / 10;
    // Each digit adds its share of the scale in integers, free of rounding: "0.25" adds two
    // tenths, then five hundredths, of kFaultRateScale.
    for (char c : frac) {
        value += static_cast<uint64_t>(c - '0') * scale;
        scale /= 10;
    }
    // Stops "1.5", which passes the checks on form; "1.0" is still accepted.
    if (value > kFaultRateScale)
        return false;
    ppb = static_cast<uint32_t>(value);
    return true;
}

std::string FormatRate(uint32_t ppb)
{
    if (ppb >= kFaultRateScale)
        return "1";
    char buf[16];
    std::snprintf(buf, sizeof buf, "0.%09u", ppb);
    std::string text = buf;
    // 250000000 prints as "0.250000000" and is trimmed to "0.25". For 0 the loop stops at the dot,
    // which is then dropped too, leaving "0".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// Accepts plain digits only, and from_chars reports a number too big for T. A number above max has
// already been stored in value when false is returned, so callers must discard value on failure.
template <typename T>
bool ParseNumber(const std::string& text, T& value, T max)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

}  // namespace

const char* FaultKindName(SIM_FAULT_KIND kind) { return kind < kFaultKinds ? kKindNames[kind] : "?"; }

bool SIM_FAULT_SPEC::Any() const
{
    // Seed and delays don't count: without a rate above 0 they cause nothing.
    for (uint32_t rate : dwRatePpb)
        if (rate != 0)
            return true;
    return false;
}

bool ParseFaultSpec(const std::string& text, SIM_FAULT_SPEC& spec, std::string& error)
{
    // Filled in place of spec, so the caller's spec stays untouched on every error.
    SIM_FAULT_SPEC parsed;
    // One slot per fault kind, then one each for the seed, late and replug keys; k is set to the
    // matching slot below.
    bool seen[kFaultKinds + 3] = {};
    size_t pos = 0;
    if (text.empty()) {
        error = "no faults given";
        return false;
    }
    // The <= lets a trailing comma produce one more, empty item, which is refused as not
    // KEY=VALUE. Without such a comma pos ends at size + 1 and the loop stops.
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        pos = comma + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "'" + item + "' is not KEY=VALUE";
            return false;
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        size_t k = 0;
        while (k < kFaultKinds && key != kKindNames[k])
            ++k;
        bool ok = false;
        if (k < kFaultKinds) {
            ok = ParseRate(value, parsed.dwRatePpb[k]);
        } else if (key == kSeedKey) {
            k = kFaultKinds;
            ok = ParseNumber<uint64_t>(value, parsed.qwSeed, UINT64_MAX);
        } else if (key == kLateKey) {
            k = kFaultKinds + 1;
            ok = ParseNumber<uint32_t>(value, parsed.dwLateMs, kMaxFaultMs);
        } else if (key == kReplugKey) {
            k = kFaultKinds + 2;
            ok = ParseNumber<uint32_t>(value, parsed.dwReplugMs, kMaxFaultMs);
        } else {
            error = "unknown fault '" + key + "'";
            return false;
        }
        // Tested before ok, so a repeated key is reported as a repeat even when its second value
        // is bad as well.
        if (seen[k]) {
            error = "'" + key + "' given twice";
            return false;
        }
        seen[k] = true;
        if (!ok) {
            error = "bad value '" + value + "' for '" + key + "' (" +
                    (k < kFaultKinds    ? std::string("a rate from 0 to 1, at most 9 decimal places")
                     : k == kFaultKinds ? std::string("a decimal number")
                                        : "milliseconds, 0 to " + std::to_string(kMaxFaultMs)) +
                    ")";
            return false;
        }
    }
    spec = parsed;
    return true;
}

// The seed is always written, so the text is never empty. Zero rates and default delays are left
// out, so reading the text back gives the same spec only while a fresh SIM_FAULT_SPEC starts with
// those values.
std::string FormatFaultSpec(const SIM_FAULT_SPEC& spec)
{
    std::string text = std::string(kSeedKey) + "=" + std::to_string(spec.qwSeed);
    for (size_t k = 0; k < kFaultKinds; ++k)
        if (spec.dwRatePpb[k] != 0)
            text += std::string(",") + kKindNames[k] + "=" + FormatRate(spec.dwRatePpb[k]);
    if (spec.dwLateMs != kDefaultLateMs)
        text += std::string(",") + kLateKey + "=" + std::to_string(spec.dwLateMs);
    if (spec.dwReplugMs != kDefaultReplugMs)
        text += std::string(",") + kReplugKey + "=" + std::to_string(spec.dwReplugMs);
    return text;
}

CSimFaults::CSimFaults(const SIM_FAULT_SPEC& spec, std::string journalPath)
    : m_Spec(spec), m_strJournal(std::move(journalPath))
{
}

// stream carries a STREAM value cast to SIM_FAULT_KIND, not a fault kind. It sits in the top byte,
// clear of the index, so report 5 and start 5 draw differently.
double CSimFaults::Draw(SIM_FAULT_KIND stream, uint64_t index, uint32_t* pSalt) const
{
    const uint64_t h = SplitMix(m_Spec.qwSeed ^ SplitMix((uint64_t(stream) << 56) ^ index));
    // Hashed once more, so that details picked from the salt don't follow from how small the draw
    // was.
    if (pSalt)
        *pSalt = static_cast<uint32_t>(SplitMix(h));
    // The top 53 bits as a fraction of one.
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

// The caller must hold m_Mutex; taking it here would lock it twice. A journal line reads like
// "report 12 garble value".
void CSimFaults::Injected(SIM_FAULT_KIND kind, const char* event, uint64_t index, const char* detail)
{
    ++m_qwCount[kind];
    VTQ_COMMON::Trace("sim: fault %s at %s %llu%s%s", kKindNames[kind], event, static_cast<unsigned long long>(index),
                      detail ? " " : "", detail ? detail : "");
    if (m_strJournal.empty())
        return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%s %llu %s%s%s\n", event, static_cast<unsigned long long>(index),
                                kKindNames[kind], detail ? " " : "", detail ? detail : "");
    // A journal that cannot be written loses a line of the record, never the fault.
    if (n > 0)
        AppendJournalLine(m_strJournal, line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

SIM_REPORT_FAULT CSimFaults::NextReport(bool out, uint32_t& salt)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Both directions share this counter, so an extra report either way shifts the draws of all
    // later ones.
    const uint64_t index = ++m_qwReports;
    const double u = Draw(static_cast<SIM_FAULT_KIND>(kStreamReport), index, &salt);
    // One draw against the kinds of this direction laid end to end.
    static constexpr SIM_FAULT_KIND kOut[] = {kFaultRefuseOut, kFaultUnplug, kFaultReplug};
    static constexpr SIM_FAULT_KIND kIn[] = {kFaultDropIn, kFaultLateIn, kFaultGarble, kFaultUnplug, kFaultReplug};
    const SIM_FAULT_KIND* kinds = out ? kOut : kIn;
    const size_t count = out ? std::size(kOut) : std::size(kIn);
    double edge = 0;
    for (size_t i = 0; i < count; ++i) {
        // With refuse-out=0.1 and unplug=0.2 the edges are 0.1 and 0.3, so a draw of 0.25 unplugs.
        // At most one fault hits a report, and if the rates add up to more than 1, the later kinds
        // get only what is left.
        edge += static_cast<double>(m_Spec.dwRatePpb[kinds[i]]) / kFaultRateScale;
        if (u >= edge)
            continue;
        switch (kinds[i]) {
        case kFaultRefuseOut:
            Injected(kinds[i], "report", index);
            return SIM_REPORT_FAULT::kRefuse;
        case kFaultDropIn:
            Injected(kinds[i], "report", index);
            return SIM_REPORT_FAULT::kDrop;
        case kFaultLateIn:
            Injected(kinds[i], "report", index);
            return SIM_REPORT_FAULT::kLate;
        case kFaultGarble: {
            static constexpr SIM_REPORT_FAULT kHow[] = {
                SIM_REPORT_FAULT::kGarbleValue, SIM_REPORT_FAULT::kGarbleRegister, SIM_REPORT_FAULT::kGarbleShort};
            static constexpr const char* kHowName[] = {"value", "register", "short"};
            const size_t how = salt % std::size(kHow);
            Injected(kinds[i], "report", index, kHowName[how]);
            // Removes the part of the salt already spent on the choice: 7 picks "register" and
            // passes on 2. Undivided, a register garble would always leave salt % 3 at 1, and
            // HandleInputReport uses that remainder to pick the neighbour.
            salt /= static_cast<uint32_t>(std::size(kHow));
            return kHow[how];
        }
        case kFaultUnplug:
            Injected(kinds[i], "report", index);
            return SIM_REPORT_FAULT::kUnplug;
        default:
            Injected(kinds[i], "report", index);
            return SIM_REPORT_FAULT::kReplug;
        }
    }
    return SIM_REPORT_FAULT::kNone;
}

// Returns the number of busy polls to add to this start, 0 for no fault.
uint32_t CSimFaults::NextStart()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint64_t index = ++m_qwStarts;
    uint32_t salt = 0;
    if (Draw(static_cast<SIM_FAULT_KIND>(kStreamStart), index, &salt) >=
        static_cast<double>(m_Spec.dwRatePpb[kFaultBusy]) / kFaultRateScale)
        return 0;
    Injected(kFaultBusy, "start", index);
    // Longer than the library's polls, by one to ten.
    return kLibraryIdlePolls + 1 + salt % 10;
}

SIM_CELL_FAULT CSimFaults::NextCellWrite(uint8_t& value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Counts bytes, not bus writes: CSimEeprom::Write calls this once for each byte.
    const uint64_t index = ++m_qwCellWrites;
    uint32_t salt = 0;
    const double u = Draw(static_cast<SIM_FAULT_KIND>(kStreamCell), index, &salt);
    const double lose = static_cast<double>(m_Spec.dwRatePpb[kFaultLoseWrite]) / kFaultRateScale;
    const double flip = static_cast<double>(m_Spec.dwRatePpb[kFaultFlip]) / kFaultRateScale;
    if (u < lose) {
        Injected(kFaultLoseWrite, "write", index);
        return SIM_CELL_FAULT::kLose;
    }
    // One draw serves both kinds, so a byte is never both lost and flipped. With lose-write=0.1
    // and flip=0.2, a draw of 0.05 loses it, 0.2 flips a bit and 0.5 leaves it alone.
    if (u < lose + flip) {
        // Changes the caller's byte in place, always by exactly one bit: salt 11 picks bit 3 and
        // turns 0x50 into 0x58.
        value = static_cast<uint8_t>(value ^ (1u << (salt % 8)));
        Injected(kFaultFlip, "write", index);
        return SIM_CELL_FAULT::kFlip;
    }
    return SIM_CELL_FAULT::kNone;
}

uint64_t CSimFaults::Count(SIM_FAULT_KIND kind) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return kind < kFaultKinds ? m_qwCount[kind] : 0;
}

void CSimFaults::NoteReplugAt(uint64_t dueUs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // There is one pending replug; a second note before it falls due replaces the time.
    m_qwReplugDueUs = dueUs;
    m_bReplugPending = true;
}

bool CSimFaults::ReplugDue(uint64_t nowUs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bReplugPending || nowUs < m_qwReplugDueUs)
        return false;
    // Cleared under the same lock as the test, so each noted replug is reported to one caller,
    // once.
    m_bReplugPending = false;
    return true;
}

}  // namespace VTQ_SIM
