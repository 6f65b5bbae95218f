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
