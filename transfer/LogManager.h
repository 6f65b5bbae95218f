// CLogManager: the diagnostic log of the EEPROM transfers (one text file per day,
// one line per record) and the binary dumps of the bytes read and written.
// Nothing here reports a result: log and dump failures never reach a transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace VTQ_TRANSFER {

// A local wall-clock reading.
struct LOCAL_TIME {
    int nYear = 1970;
    int nMonth = 1;  // 1..12
    int nDay = 1;    // 1..31
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
};

// Where the log reads the local time from; tests inject their own.
using LocalTimeSource = std::function<LOCAL_TIME()>;
LOCAL_TIME ReadSystemLocalTime();

// Record codes of the log; any other code is written with the fall-back text.
enum ELogRecord : uint32_t {
    LOG_READ_TIMEOUT = 1,
    LOG_READ_CONTINUE_SLEEP = 2,
    LOG_WRITE_TIMEOUT = 3,
    LOG_WRITE_CONTINUE_SLEEP = 4,
    LOG_READ_EEPROM = 5,
    LOG_WRITE_EEPROM = 6,
    LOG_WRITE_FAIL = 7,
    LOG_READ_FAIL = 8,
    LOG_COMPARE_OK = 9,
    LOG_COMPARE_ERROR = 10,
};

// The text of one record without the time prefix.
std::string FormatLogRecord(uint32_t code, int32_t value);

class CLogManager {
public:
    explicit CLogManager(LocalTimeSource timeSource = {});
    ~CLogManager();
    CLogManager(const CLogManager&) = delete;
    CLogManager& operator=(const CLogManager&) = delete;

    // Relative log names and the dumps go to this directory; empty (the default)
    // means the process's current directory.
    void SetBaseDirectory(const std::string& dir) { m_strBaseDir = dir; }

    // Opens `path` for appending unless a log is open already.
    void Init(const std::string& path);
    // One line "hh:mm:ss    <text>", flushed at once; lost while no log is open.
    void WriteRecord(uint32_t code, int32_t value);
    // One line "hh:mm:ss    <text>" of a front end's own (where a backup went).
    void WriteText(const std::string& text);
    void Close();
    bool IsOpen() const { return m_nLogFd >= 0; }

    // A "ReadData-R" dump of `size` bytes; the dump counter grows even when the
    // file cannot be created, and moves past a name another run has taken already.
    void DumpReadData(const uint8_t* data, uint32_t size);
    // The pair: "ReadWrite-R" holds the bytes written, "ReadWrite-W" the bytes read
    // back; both share one counter value, one that neither name has on the disk.
    void DumpReadWriteData(const uint8_t* readBack, const uint8_t* written, uint32_t size);

    // Date stamp "2021_0225"; time stamp "143005".
    void GetDateString(std::string& narrow, std::wstring& wide) const;
    void GetTimeString(std::string& narrow) const;
    // "./<date stamp>_LogFile.txt", the name the transfers open.
    std::string MakeLogFileName() const;

    // The process-wide dump counter (starts at 1, shared by all instances).
    static uint32_t GetDumpCounter();
    // Starts the counter at 1 again, as a new run would.
    static void ResetDumpCounter();

private:
    LOCAL_TIME Now() const;
    std::string ResolvePath(const std::string& path) const;
    std::string DumpDirectory() const;
    std::string MakeDumpName(const std::string& dir, const std::string& date, const std::string& time, const char* kind,
                             uint32_t counter) const;
    // The file written whole, never replacing one; a SAFE_WRITE_* result.
    static int WriteDumpFile(const std::string& path, const uint8_t* data, uint32_t size);

    LocalTimeSource m_TimeSource;
    std::string m_strBaseDir;
    int m_nLogFd = -1;
};

}  // namespace VTQ_TRANSFER
