// The diagnostic log: record texts, the daily file, the dumps and their counter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"
#include "common/Trace.h"
#include "transfer/LogManager.h"
#include "tests/support/TestSystem.h"

using namespace VTQ_TRANSFER;
using VTQ_TEST::CTempDir;

namespace {

// Gives each test a directory of its own, a clock it can set and a dump counter that starts over.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter belongs to the process, not to a manager. Without the reset the numbers in
        // the expected file names would depend on which tests ran before.
        CLogManager::ResetDumpCounter();
        m_Time = LOCAL_TIME{2021, 2, 25, 14, 30, 5};
    }
    // The lambda reads m_Time at each call, so a test can move the time of a manager it has
    // already made.
    LocalTimeSource Clock()
    {
        return [this] { return m_Time; };
    }
    std::string InDir(const std::string& name) const { return m_Dir.Path() + "/" + name; }

    CTempDir m_Dir{"vtq-transfer"};
    LOCAL_TIME m_Time;
};

TEST(LogRecordText, EveryCodeHasItsExactText)
{
    // Codes 5, 6, 9 and 10 leave the value out of their text, so the 77 given to two of them must
    // not show. Codes outside 1 to 10, here 0, 11 and 4000, share one general form with the code
    // and the value in it.
    const struct {
        uint32_t code;
        int32_t value;
        const char* text;
    } cases[] = {
        {1, 512, "[Read]readTimeOut        = 512"},
        {2, 5, "[Read]continueSleepTime  = 5"},
        {3, 128, "[Write]WriteTimeOut      = 128"},
        {4, -3, "[Write]continueSleepTime = -3"},
        {5, 77, "===  READ EEPROM  ==="},
        {6, 77, "===  WRITE EEPROM  ==="},
        {7, 8002, "write fail,(8002)"},
        {8, -1, "read fail(-1)"},
        {9, 1, "*** compare data ok"},
        {10, 1, "*** compare data error."},
        {0, 4, "[Write]0 = 4"},
        {11, 9, "[Write]11 = 9"},
        {4000, -7, "[Write]4000 = -7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLogRecord(c.code, c.value), c.text) << "code " << c.code;
}

TEST_F(LogTest, StampsAndFileNameFollowTheLocalTime)
{
    // One-digit month, day, hour, minute and second, to show the zero padding: 2021-2-5 gives
    // 2021_0205 and 3:4:9 gives 030409.
    m_Time = LOCAL_TIME{2021, 2, 5, 3, 4, 9};
    CLogManager log(Clock());
    std::string date, time;
    std::wstring wide;
    log.GetDateString(date, wide);
    log.GetTimeString(time);
    EXPECT_EQ(date, "2021_0205");
    EXPECT_EQ(wide, L"2021_0205");
    EXPECT_EQ(time, "030409");
    EXPECT_EQ(log.MakeLogFileName(), "./2021_0205_LogFile.txt");
}

TEST_F(LogTest, RecordsAppendWithTimePrefixAcrossOpenings)
{
    CLogManager log(Clock());
    log.SetBaseDirectory(m_Dir.Path());
    log.Init(log.MakeLogFileName());
    ASSERT_TRUE(log.IsOpen());
    log.WriteRecord(LOG_READ_EEPROM, 0);
    log.Close();
    log.WriteRecord(LOG_READ_FAIL, 3);  // closed: lost without notice

    // Only the second changes, so the daily file name stays the same and the second opening meets
    // the file of the first.
    m_Time.nSecond = 59;
    log.Init(log.MakeLogFileName());
    log.WriteRecord(LOG_READ_TIMEOUT, 512);
    // Flushed per record: the line is there before the log is closed.
    const auto lines = VTQ_TEST::ReadLines(InDir("2021_0225_LogFile.txt"));
    // Two lines, not three: the record written while closed is missing. Not one either: the second
    // opening appended and did not truncate.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "14:30:05    ===  READ EEPROM  ===");
    EXPECT_EQ(lines[1], "14:30:59    [Read]readTimeOut        = 512");
    log.Close();
    EXPECT_EQ(m_Dir.Files(), std::vector<std::string>{"2021_0225_LogFile.txt"});
}

// A link planted where the day's log goes is never followed: nothing reaches the file
// it names, and the log stays shut.
TEST_F(LogTest, ALinkWhereTheLogGoesIsNeverWrittenThrough)
{
    // The target has content of its own, so both an append and a truncation would show at the end.
    const std::string target = m_Dir.Path() + "/someone-elses.txt";
    {
        std::ofstream(target) << "theirs\n";
    }
    if (!VTQ_TEST::MakeSymlink(target, InDir("2021_0225_LogFile.txt")))
        GTEST_SKIP() << "no symbolic link can be made here (wine makes no reparse points)";
    CLogManager log(Clock());
    log.SetBaseDirectory(m_Dir.Path());
    log.Init(log.MakeLogFileName());
    EXPECT_FALSE(log.IsOpen());
    // Written on purpose to a log that did not open: the record has to vanish, not reach the
    // target.
    log.WriteRecord(LOG_READ_EEPROM, 0);
    log.Close();
    EXPECT_EQ(VTQ_TEST::ReadLines(target), std::vector<std::string>{"theirs"});
}

TEST_F(LogTest, InitOnAnOpenLogKeepsTheFirstFile)
{
    CLogManager log(Clock());
    log.SetBaseDirectory(m_Dir.Path());
    log.Init("./first.txt");
    // Ignored because the first file is still open; second.txt is not even created, as the listing
    // below shows.
    log.Init("./second.txt");
    log.WriteRecord(LOG_COMPARE_OK, 0);
    log.Close();
    EXPECT_EQ(m_Dir.Files(), std::vector<std::string>{"first.txt"});
}

TEST_F(LogTest, UnopenableLogTracesAndLosesRecords)
{
    // Has to exist before Init runs, or the message traced there would not be captured.
    VTQ_COMMON::CTraceCapture capture;
    CLogManager log(Clock());
    log.SetBaseDirectory(m_Dir.Path() + "/missing-dir");
    log.Init("./x.txt");
    EXPECT_FALSE(log.IsOpen());
    log.WriteRecord(LOG_READ_EEPROM, 0);
    // Closing a log that never opened has to do no harm.
    log.Close();
    EXPECT_TRUE(capture.Contains("open file error"));
    EXPECT_TRUE(capture.Contains("CLogManager"));
    // Neither the missing folder nor the file was made on the way.
    EXPECT_TRUE(m_Dir.Files().empty());
}

TEST_F(LogTest, DumpsShareOneCounterAndAPairTakesOneNumber)
{
    CLogManager log(Clock());
    log.SetBaseDirectory(m_Dir.Path());
    const uint8_t read[4] = {1, 2, 3, 4};
    const uint8_t written[4] = {9, 8, 7, 6};
    // The array has four bytes but only three are asked for, and the file must hold just those.
    log.DumpReadData(read, 3);
    // Two files, one number: this pair takes 002, and the next dump goes on with 003.
    log.DumpReadWriteData(read, written, 4);
    // A second manager counts on with the same process-wide counter.
    CLogManager other(Clock());
    other.SetBaseDirectory(m_Dir.Path());
    other.DumpReadData(written, 2);
    // The counter holds the next number to give: 001, 002 and 003 are used, so it stands at 4.
    EXPECT_EQ(CLogManager::GetDumpCounter(), 4u);

    // In the sorted order that Files() gives, not in the order of writing.
    const std::vector<std::string> expected = {
        "2021_0225_143005_ReadData-R_001.bin",
        "2021_0225_143005_ReadData-R_003.bin",
        "2021_0225_143005_ReadWrite-R_002.bin",
        "2021_0225_143005_ReadWrite-W_002.bin",
    };
    EXPECT_EQ(m_Dir.Files(), expected);
    EXPECT_EQ(VTQ_TEST::ReadBytes(InDir(expected[0])), (std::vector<uint8_t>{1, 2, 3}));
    // -R holds the bytes written, -W the bytes read back.
    EXPECT_EQ(VTQ_TEST::ReadBytes(InDir(expected[2])), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(VTQ_TEST::ReadBytes(InDir(expected[3])), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Another run in the same second has its own counter from 1: its dumps are kept, and
// this run's move on to names free on the disk (a pair together).
TEST_F(LogTest, DumpsNeverReplaceThoseOfAnotherRun)
{
    // One byte that this run's own dumps, 1 and 2, cannot be mistaken for.
    const std::vector<uint8_t> theirs = {0xEE};
    for (const char* name : {"2021_0225_143005_ReadData-R_001.bin", "2021_0225_143005_ReadWrite-W_002.bin"}) {
        std::ofstream(InDir(name), std::ios::binary).write("\xEE", 1);
    }
    CLogManager log(Clock());
    log.SetBaseDirectory(m_Dir.Path());
    const uint8_t bytes[2] = {1, 2};
    // 001 is taken on the disk, so this dump moves on to 002 and the pair after it gets 003 for
    // both halves.
    log.DumpReadData(bytes, 2);
    log.DumpReadWriteData(bytes, bytes, 2);
    const std::vector<std::string> expected = {
        "2021_0225_143005_ReadData-R_001.bin",  "2021_0225_143005_ReadData-R_002.bin",
        "2021_0225_143005_ReadWrite-R_003.bin", "2021_0225_143005_ReadWrite-W_002.bin",
        "2021_0225_143005_ReadWrite-W_003.bin",
    };
    EXPECT_EQ(m_Dir.Files(), expected);
    // The names alone would not tell whether a file was overwritten, so the other run's bytes are
    // compared too.
    EXPECT_EQ(VTQ_TEST::ReadBytes(InDir(expected[0])), theirs);
    EXPECT_EQ(VTQ_TEST::ReadBytes(InDir(expected[3])), theirs);
    EXPECT_EQ(VTQ_TEST::ReadBytes(InDir(expected[1])), (std::vector<uint8_t>{1, 2}));
}

TEST_F(LogTest, CounterGrowsPastThreeDigitsAndWhenADumpCannotBeMade)
{
    CLogManager log(Clock());
    log.SetBaseDirectory(m_Dir.Path() + "/missing-dir");
    const uint8_t b = 0;
    // Each of these dumps fails for want of the folder but still uses up a number, 1 to 999, which
    // leaves the counter at 1000.
    for (int i = 0; i < 999; ++i)
        log.DumpReadData(&b, 1);
    EXPECT_EQ(CLogManager::GetDumpCounter(), 1000u);
    log.SetBaseDirectory(m_Dir.Path());
    log.DumpReadData(&b, 1);
    // Three digits are the least width, not a limit: 1000 is written in full. It is also the only
    // file, so the failed dumps left nothing here.
    EXPECT_EQ(m_Dir.Files(), std::vector<std::string>{"2021_0225_143005_ReadData-R_1000.bin"});
}

TEST_F(LogTest, DumpsGoToTheCurrentDirectoryByDefault)
{
    // The current directory belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_Dir.Path());
    {
        // No SetBaseDirectory here: the dump and the log both have to land in the current
        // directory.
        CLogManager log(Clock());
        const uint8_t b[2] = {0xAB, 0xCD};
        log.DumpReadData(b, 2);
        log.Init(log.MakeLogFileName());
        log.WriteRecord(LOG_COMPARE_ERROR, 0);
    }  // destruction closes the log
    // Put back before the fixture removes m_Dir, since Windows does not remove a directory that is
    // a process's current one.
    std::filesystem::current_path(previous);
    const std::vector<std::string> expected = {"2021_0225_143005_ReadData-R_001.bin", "2021_0225_LogFile.txt"};
    EXPECT_EQ(m_Dir.Files(), expected);
    EXPECT_EQ(VTQ_TEST::ReadLines(InDir("2021_0225_LogFile.txt")),
              std::vector<std::string>{"14:30:05    *** compare data error."});
}

}  // namespace
