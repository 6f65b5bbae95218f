// The device lock end to end: a lock that cannot be had is exit 6 with nothing sent,
// a held lock is announced and --lock-timeout gives up, and concurrent writes to one
// chip each hold the chip from their first report to their last.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "common/Paths.h"
#include "tests/support/TestSystem.h"
#include "wiring/HardwareBackend.h"

using namespace VTQ_CLI_TEST;

namespace {

constexpr const char* kHidLockFile = "VTQ_HidMutex_{A7D2E915-0C3B-4F68-B1E4-92C7D05F3B86}.lock";

class CliLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const RUN add = m_Box.Run({"--simulate=" + Bench(), "sim", "add", "--name", "c2", "--eeprom", "24C02"});
        ASSERT_EQ(add.nExit, 0) << add.strErr;
    }
    std::string Bench() const { return m_Box.File("bench"); }
    // As the tool names it, with the system's separators.
    std::string LockPath() const { return VTQ_COMMON::JoinPath(VTQ_COMMON::JoinPath(Bench(), "locks"), kHidLockFile); }
    RUN Dev(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--simulate=" + Bench(), "--read-pause", "0", "--write-pause", "4"});
        return m_Box.Run(args);
    }

    CCliSandbox m_Box;
};

// A process of its own, with its output in files of its own (so that several run at once).
struct CHILD {
    VTQ_TEST::CSpawned Process;
    std::string strOut, strErr;
};

CHILD Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outBase)
{
    CHILD child;
    child.strOut = outBase + ".out";
    child.strErr = outBase + ".err";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    child.Process = VTQ_TEST::SpawnToFiles(argv, {}, child.strOut, child.strErr);
    return child;
}

int Wait(CHILD& child) { return child.Process.Wait(); }

std::string Text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CliLock, AnUnusableLockFileIsExitSixAndNothingIsSent)
{
    ASSERT_TRUE(std::filesystem::create_directories(Bench() + "/locks") ||
                std::filesystem::is_directory(Bench() + "/locks"));
    // Linux refuses a FIFO in the lock file's place, every system a directory.
    if (VTQ_TEST::kHasFifosAndDevices)
        ASSERT_TRUE(VTQ_TEST::MakeFifo(LockPath()));
    else
        ASSERT_TRUE(VTQ_TEST::MakeDir(LockPath()));
    const std::vector<uint8_t> before = m_Box.Read("bench/c2.chip");
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"read", "--size", "24C02", "-o", "out.bin"},
                                               {"write", "img.bin", "--size", "24C02", "--no-backup"},
                                               {"list"}}) {
        const RUN run = Dev(args);
        EXPECT_EQ(run.nExit, 6) << args[0] << ": " << run.strErr;
        EXPECT_NE(run.strErr.find(LockPath()), std::string::npos) << run.strErr;
        EXPECT_NE(run.strErr.find("no regular file"), std::string::npos) << run.strErr;
    }
    EXPECT_FALSE(m_Box.Exists("out.bin"));
    EXPECT_EQ(m_Box.Read("bench/c2.chip"), before);
}

TEST_F(CliLock, AHeldLockIsAnnouncedAndTheTimeLimitGivesUpWithExitSix)
{
    if (!VTQ_TEST::kHasLinuxCommands)
        GTEST_SKIP() << "no flock(1) " << VTQ_TEST::kSystemWords << " to hold the lock from outside";
    std::filesystem::create_directories(Bench() + "/locks");
    // Another program holds the chip's lock for a while (flock(1) of util-linux).
    CHILD holder = Spawn("flock", {LockPath(), "sleep", "4"}, m_Box.File("holder"));
    ASSERT_TRUE(holder.Process.Started());
    // Until the holder has it, a read would get the lock: wait for that first.
    for (int i = 0; i < 200 && Dev({"--lock-timeout", "0", "list"}).nExit != 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const RUN run = Dev({"--lock-timeout", "1.5", "read", "--size", "24C02", "-o", "out.bin"});
    EXPECT_EQ(run.nExit, 6) << run.strErr;
    EXPECT_NE(run.strErr.find("waiting for the chip: another program is using it\n"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("held by another program"), std::string::npos) << run.strErr;
    EXPECT_FALSE(m_Box.Exists("out.bin"));

    // Without a limit the read waits for the holder and then runs.
    const RUN waited = Dev({"read", "--size", "24C02", "-o", "out.bin"});
    EXPECT_EQ(waited.nExit, 0) << waited.strErr;
    EXPECT_EQ(Wait(holder), 0);
}

// Whether another process holds the lock on the file at `path` (a chip file, a lock
// file of the bench) right now, asked through the tools' own lock code.
bool HeldElsewhere(const std::string& path)
{
    USB46XX_MGR::LOCK_ERROR error;
    const auto lock = VTQ_WIRING::OpenChipFileLock(path, error);
    if (!lock)
        return false;
    if (lock->Lock(USB46XX_MGR::LOCK_WAIT{0, {}}, error) != USB46XX_MGR::kLockOk)
        return true;
    lock->Unlock();
    return false;
}

std::vector<uint8_t> Pattern(uint8_t seed)
{
    std::vector<uint8_t> image(256);
    for (size_t b = 0; b < image.size(); ++b)
        image[b] = static_cast<uint8_t>(b * 13 + seed);
    return image;
}

// The newest backup of the board at `place` in the default backup folder.
std::vector<uint8_t> NewestBackup(const CCliSandbox& box, const std::string& place)
{
    std::string newest;
    for (const auto& e : std::filesystem::directory_iterator(
             VTQ_COMMON::FsPath(VTQ_TEST::UserDataFolderFor(box.File("data")) + "/backups")))
        if (e.path().filename().string().find(place) != std::string::npos &&
            e.path().filename().string() > std::filesystem::path(newest).filename().string())
            newest = e.path().string();
    std::ifstream in(newest, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `program` and `write` on one board at once, in both orders: the second waits for the
// first and says so, both end OK, the board holds the image of the one that ended last,
// and each backup holds what the board held when its program took it, never a mix.
TEST_F(CliLock, ProgramAndWriteOnOneBoardTakeTurnsInEitherOrder)
{
    const RUN add = m_Box.Run(
        {"--simulate=" + Bench(), "sim", "add", "--name", "slow", "--eeprom", "24C02", "--latency-us", "150"});
    ASSERT_EQ(add.nExit, 0) << add.strErr;
    const std::string chipFile = VTQ_COMMON::JoinPath(Bench(), "slow.chip");
    m_Box.Write("program.bin", Pattern(1));
    m_Box.Write("write.bin", Pattern(2));
    m_Box.Write("before.bin", Pattern(3));
    for (const bool bProgramFirst : {true, false}) {
        SCOPED_TRACE(bProgramFirst ? "program first" : "write first");
        ASSERT_EQ(Dev({"--port", "sim:slow", "write", "before.bin", "--size", "24C02", "--no-backup"}).nExit, 0);
        const std::vector<std::string> program = {"--simulate=" + Bench(),
                                                  "--port",
                                                  "sim:slow",
                                                  "program",
                                                  m_Box.File("program.bin"),
                                                  "--size",
                                                  "24C02",
                                                  "--count",
                                                  "1",
                                                  "--all-bytes",
                                                  "--db",
                                                  m_Box.File("record.db")};
        const std::vector<std::string> write = {"--simulate=" + Bench(),
                                                "--port",
                                                "sim:slow",
                                                "write",
                                                m_Box.File("write.bin"),
                                                "--size",
                                                "24C02",
                                                "--all-bytes",
                                                "--backup",
                                                m_Box.File("write-backup.bin"),
                                                "--force"};
        CHILD first = Spawn(VTQ4620_CLI, bProgramFirst ? program : write, m_Box.File("first"));
        ASSERT_TRUE(first.Process.Started());
        for (int i = 0; i < 500 && !HeldElsewhere(chipFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CHILD second = Spawn(VTQ4620_CLI, bProgramFirst ? write : program, m_Box.File("second"));
        ASSERT_TRUE(second.Process.Started());
        EXPECT_EQ(Wait(first), 0) << Text(first.strErr);
        EXPECT_EQ(Wait(second), 0) << Text(second.strErr);
        EXPECT_NE(Text(second.strErr).find("waiting for the chip: another program is using it"), std::string::npos)
            << Text(second.strErr);

        const RUN read = Dev({"--port", "sim:slow", "read", "--size", "24C02", "-o", "final.bin", "--force"});
        ASSERT_EQ(read.nExit, 0) << read.strErr;
        EXPECT_EQ(m_Box.Read("final.bin"), m_Box.Read(bProgramFirst ? "write.bin" : "program.bin"))
            << "the one that ended last";
        EXPECT_EQ(m_Box.Read("write-backup.bin"), m_Box.Read(bProgramFirst ? "program.bin" : "before.bin"));
        EXPECT_EQ(NewestBackup(m_Box, "sim-slow"), m_Box.Read(bProgramFirst ? "before.bin" : "write.bin"));
    }
}

// --lock-timeout holds to the second, whichever lock another program keeps: the chip's
// board lock or the machine-wide device lock, and however many waits a command has.
TEST_F(CliLock, ALockTimeoutGivesUpWithinItsTimeWhicheverLockIsHeld)
{
    if (!VTQ_TEST::kHasLinuxCommands)
        GTEST_SKIP() << "no flock(1) " << VTQ_TEST::kSystemWords << " to hold the locks from outside";
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    std::filesystem::create_directories(Bench() + "/locks");
    for (const std::string& held : {Bench() + "/c2.chip", LockPath()}) {
        SCOPED_TRACE(held);
        CHILD holder = Spawn("flock", {held, "sleep", "6"}, m_Box.File("holder"));
        ASSERT_TRUE(holder.Process.Started());
        for (int i = 0; i < 500 && !HeldElsewhere(held); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"read", "--size", "24C02", "-o", "out.bin"},
                                                   {"write", "img.bin", "--size", "24C02"},
                                                   {"verify", "img.bin", "--size", "24C02"}}) {
            std::vector<std::string> full = {"--lock-timeout", "1"};
            full.insert(full.end(), args.begin(), args.end());
            const auto t0 = std::chrono::steady_clock::now();
            const RUN run = Dev(full);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_EQ(run.nExit, 6) << args[0] << ": " << run.strErr;
            EXPECT_LT(seconds, 1.5) << args[0] << " gave up after " << seconds << " s";
            EXPECT_NE(run.strErr.find("held by another program"), std::string::npos) << run.strErr;
        }
        holder.Process.Kill(VTQ_TEST::kKillSignal);
        Wait(holder);
    }
    EXPECT_FALSE(m_Box.Exists("out.bin"));
}

// A board whose lock program cannot have within --lock-timeout fails untouched, says
// which lock and why, and the run goes on with the other boards.
TEST_F(CliLock, ProgramFailsAHeldBoardUntouchedAndGoesOn)
{
    ASSERT_EQ(m_Box.Run({"--simulate=" + Bench(), "sim", "add", "--name", "c3", "--eeprom", "24C02"}).nExit, 0);
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin", "--size", "24C02"}).nExit, 0);
    if (!VTQ_TEST::kHasLinuxCommands)
        GTEST_SKIP() << "no flock(1) " << VTQ_TEST::kSystemWords << " to hold the board's lock from outside";
    const std::vector<uint8_t> before = m_Box.Read("bench/c2.chip");
    CHILD holder = Spawn("flock", {Bench() + "/c2.chip", "sleep", "8"}, m_Box.File("holder"));
    ASSERT_TRUE(holder.Process.Started());
    for (int i = 0; i < 500 && !HeldElsewhere(Bench() + "/c2.chip"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const RUN run = Dev({"--lock-timeout", "1", "program", "img.bin", "--size", "24C02", "--count", "1", "--db",
                         m_Box.File("record.db")});
    holder.Process.Kill(VTQ_TEST::kKillSignal);
    Wait(holder);
    EXPECT_EQ(run.nExit, 1) << run.strOut << run.strErr;
    EXPECT_NE(run.strOut.find("sim:c3  "), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("program: 1 passed, 1 failed"), std::string::npos) << run.strOut;
    const size_t line = run.strOut.find("sim:c2  ");
    ASSERT_NE(line, std::string::npos) << run.strOut;
    const std::string c2 = run.strOut.substr(line, run.strOut.find('\n', line) - line);
    EXPECT_NE(c2.find("failed"), std::string::npos) << c2;
    EXPECT_NE(c2.find(Bench() + "/c2.chip"), std::string::npos) << c2;
    EXPECT_NE(c2.find("held by another program"), std::string::npos) << c2;
    EXPECT_EQ(m_Box.Read("bench/c2.chip"), before) << "the held board was touched";
}

// Eight writes of different images to one chip at once: each holds the chip from its
// backup's first report to its read-back's last, so each one verifies.
TEST_F(CliLock, EightConcurrentWritesToOneChipEachVerify)
{
    constexpr int kWriters = 8;
    for (int i = 0; i < kWriters; ++i) {
        std::vector<uint8_t> image(256);
        for (size_t b = 0; b < image.size(); ++b)
            image[b] = static_cast<uint8_t>(b * 7 + i * 31 + 1);
        m_Box.Write("img" + std::to_string(i) + ".bin", image);
    }
    std::vector<CHILD> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(Spawn(VTQ4620_CLI,
                                {"--simulate=" + Bench(), "--read-pause", "0", "--write-pause", "4", "write",
                                 m_Box.File("img" + std::to_string(i) + ".bin"), "--size", "24C02", "--backup",
                                 m_Box.File("backup" + std::to_string(i) + ".bin")},
                                m_Box.File("writer" + std::to_string(i))));
        ASSERT_TRUE(writers.back().Process.Started());
    }
    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(Wait(writers[i]), 0) << i << ": " << Text(writers[i].strErr);
        EXPECT_NE(Text(writers[i].strOut).find("OK, written and verified"), std::string::npos) << i;
    }
    // The chip holds one of the eight images, whole.
    const RUN read = Dev({"read", "--size", "24C02", "-o", "final.bin"});
    ASSERT_EQ(read.nExit, 0) << read.strErr;
    int matches = 0;
    for (int i = 0; i < kWriters; ++i)
        matches += m_Box.Read("final.bin") == m_Box.Read("img" + std::to_string(i) + ".bin");
    EXPECT_EQ(matches, 1);
}

}  // namespace
