// The diagnostic log and the data dumps.
#include "transfer/LogManager.h"

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <ctime>
#include <vector>

#include "common/Paths.h"
#include "common/Trace.h"
#include "image/ImageFilesSafe.h"
#include "transfer/TextFormat.h"

namespace VTQ_TRANSFER {

namespace {

// Shared by every CLogManager and both dump kinds, as one run of the tool counts
// its dumps; not locked, the transfers run on one thread.
// Boards programmed at once log from their own threads.
std::atomic<uint32_t> g_dwDumpCounter{1};

constexpr const char* kLogFileSuffix = "_LogFile.txt";
constexpr const char* kKindReadData = "ReadData-R";
constexpr const char* kKindReadWriteR = "ReadWrite-R";
constexpr const char* kKindReadWriteW = "ReadWrite-W";
// Names tried for one dump before it is given up (diagnostic only).
constexpr uint32_t kMaxDumpNameTries = 1000;

}  // namespace

LOCAL_TIME ReadSystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    LOCAL_TIME t;
    if (localtime_r(&now, &tmNow) == nullptr)
        return t;
    t.nYear = tmNow.tm_year + 1900;
    t.nMonth = tmNow.tm_mon + 1;
    t.nDay = tmNow.tm_mday;
    t.nHour = tmNow.tm_hour;
    t.nMinute = tmNow.tm_min;
    t.nSecond = tmNow.tm_sec;
    return t;
}

std::string FormatLogRecord(uint32_t code, int32_t value)
{
    switch (code) {
    case LOG_READ_TIMEOUT:
        return FormatText("[Read]readTimeOut        = %d", value);
    case LOG_READ_CONTINUE_SLEEP:
        return FormatText("[Read]continueSleepTime  = %d", value);
    case LOG_WRITE_TIMEOUT:
        return FormatText("[Write]WriteTimeOut      = %d", value);
    case LOG_WRITE_CONTINUE_SLEEP:
        return FormatText("[Write]continueSleepTime = %d", value);
    case LOG_READ_EEPROM:
        return "===  READ EEPROM  ===";
    case LOG_WRITE_EEPROM:
        return "===  WRITE EEPROM  ===";
    case LOG_WRITE_FAIL:
        return FormatText("write fail,(%d)", value);
    case LOG_READ_FAIL:
        return FormatText("read fail(%d)", value);
    case LOG_COMPARE_OK:
        return "*** compare data ok";
    case LOG_COMPARE_ERROR:
        return "*** compare data error.";
    default:
        return FormatText("[Write]%d = %d", static_cast<int>(code), value);
    }
}

CLogManager::CLogManager(LocalTimeSource timeSource) : m_TimeSource(std::move(timeSource))
{
    VTQ_COMMON::Trace("CLogManager");
}

CLogManager::~CLogManager()
{
    VTQ_COMMON::Trace("~CLogManager");
    Close();
}

LOCAL_TIME CLogManager::Now() const { return m_TimeSource ? m_TimeSource() : ReadSystemLocalTime(); }

void CLogManager::Init(const std::string& path)
{
    VTQ_COMMON::Trace("Init");
    if (m_nLogFd < 0) {
        // Never through a link: one planted where the log goes would have the tool append
        // to a file of the planter's choosing.
        m_nLogFd = VTQ_COMMON::OpenForAppendNoLink(ResolvePath(path));
    }
    VTQ_COMMON::Trace(m_nLogFd >= 0 ? "open file ok!" : "open file error");
}

void CLogManager::WriteRecord(uint32_t code, int32_t value) { WriteText(FormatLogRecord(code, value)); }

void CLogManager::WriteText(const std::string& text)
{
    if (m_nLogFd < 0)
        return;
    const LOCAL_TIME t = Now();
    // One write per line: boards programmed at once share the day's log, line by line.
    const std::string line = FormatText("%.2d:%.2d:%.2d    ", t.nHour, t.nMinute, t.nSecond) + text + '\n';
    size_t done = 0;
    while (done < line.size()) {
        const auto n = write(m_nLogFd, line.data() + done, static_cast<unsigned>(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void CLogManager::Close()
{
    if (m_nLogFd >= 0)
        close(m_nLogFd);
    m_nLogFd = -1;
}

void CLogManager::GetDateString(std::string& narrow, std::wstring& wide) const
{
    const LOCAL_TIME t = Now();
    narrow = FormatText("%.04d_%.02d%.02d", t.nYear, t.nMonth, t.nDay);
    wide.assign(narrow.begin(), narrow.end());
}

void CLogManager::GetTimeString(std::string& narrow) const
{
    const LOCAL_TIME t = Now();
    narrow = FormatText("%.02d%.02d%.02d", t.nHour, t.nMinute, t.nSecond);
}

std::string CLogManager::MakeLogFileName() const
{
    std::string date;
    std::wstring wide;
    GetDateString(date, wide);
    return "./" + date + kLogFileSuffix;
}

uint32_t CLogManager::GetDumpCounter() { return g_dwDumpCounter; }
void CLogManager::ResetDumpCounter() { g_dwDumpCounter = 1; }

std::string CLogManager::ResolvePath(const std::string& path) const
{
    if (m_strBaseDir.empty() || (!path.empty() && path[0] == '/'))
        return path;
    std::string rel = path;
    if (rel.rfind("./", 0) == 0)
        rel.erase(0, 2);
    return m_strBaseDir + "/" + rel;
}

std::string CLogManager::DumpDirectory() const
{
    if (!m_strBaseDir.empty())
        return m_strBaseDir;
    // The dumps carry an absolute name, as the current directory reads at the dump.
    std::vector<char> buf(PATH_MAX + 1, '\0');
    if (getcwd(buf.data(), static_cast<int>(buf.size())) == nullptr)
        return ".";
    return std::string(buf.data());
}

std::string CLogManager::MakeDumpName(const std::string& dir, const std::string& date, const std::string& time,
                                      const char* kind, uint32_t counter) const
{
    return dir + "/" + date + "_" + time + "_" + kind + FormatText("_%.3d", static_cast<int>(counter)) + ".bin";
}

int CLogManager::WriteDumpFile(const std::string& path, const uint8_t* data, uint32_t size)
{
    // Written whole and never over another dump: another run may have made one with
    // this name in the same second.
    static const uint8_t kNothing = 0;
    std::string reason;
    const int r = VTQ_IMAGE::WriteFileWhole(path, data != nullptr ? data : &kNothing, data != nullptr ? size : 0,
                                            /*replace=*/false, reason);
    if (r != VTQ_IMAGE::SAFE_WRITE_OK && r != VTQ_IMAGE::SAFE_WRITE_EXISTS)
        VTQ_COMMON::Trace("dump %s not written: %s", path.c_str(), reason.c_str());  // diagnostic only
    return r;
}

void CLogManager::DumpReadData(const uint8_t* data, uint32_t size)
{
    std::string date, time;
    std::wstring wide;
    GetDateString(date, wide);
    GetTimeString(time);
    const std::string dir = DumpDirectory();
    // A name taken already moves the counter on to the next free one.
    for (uint32_t tries = 0; tries < kMaxDumpNameTries; ++tries, ++g_dwDumpCounter)
        if (WriteDumpFile(MakeDumpName(dir, date, time, kKindReadData, g_dwDumpCounter), data, size) !=
            VTQ_IMAGE::SAFE_WRITE_EXISTS)
            break;
    ++g_dwDumpCounter;
}

void CLogManager::DumpReadWriteData(const uint8_t* readBack, const uint8_t* written, uint32_t size)
{
    std::string date, time;
    std::wstring wide;
    GetDateString(date, wide);
    GetTimeString(time);
    const std::string dir = DumpDirectory();
    // Both files of the pair share a counter value that neither name has yet.
    for (uint32_t tries = 0; tries < kMaxDumpNameTries; ++tries, ++g_dwDumpCounter) {
        const std::string nameR = MakeDumpName(dir, date, time, kKindReadWriteR, g_dwDumpCounter);
        const std::string nameW = MakeDumpName(dir, date, time, kKindReadWriteW, g_dwDumpCounter);
        if (WriteDumpFile(nameR, written, size) == VTQ_IMAGE::SAFE_WRITE_EXISTS)
            continue;
        if (WriteDumpFile(nameW, readBack, size) != VTQ_IMAGE::SAFE_WRITE_EXISTS)
            break;
        ::unlink(nameR.c_str());  // ours, made a moment ago: the pair moves on together
    }
    ++g_dwDumpCounter;
}

}  // namespace VTQ_TRANSFER
