// Unplug during a transfer, end to end: another process removes the chip from the
// bench while a write or a read runs, and the transfer fails (exit 4, no OK line),
// also when a chip of the same name and IDs is back before the transfer ends.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "devlib/Usb46xxNames.h"
#include "wiring/DeviceWiring.h"
#include "wiring/HardwareBackend.h"

using namespace VTQ_CLI_TEST;

namespace {

constexpr int kTransferFailed = 4;
// 256 bytes at 5 ms each: over a second of transfer, the removal lands well inside.
constexpr const char* kSlowPauseMs = "5";
constexpr auto kIntoTheTransfer = std::chrono::milliseconds(200);
constexpr auto kStartLimit = std::chrono::seconds(20);

class CliUnplug : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddChip();
        std::vector<uint8_t> image(256);
        for (size_t b = 0; b < image.size(); ++b)
            image[b] = static_cast<uint8_t>(b * 5 + 3);
        m_Box.Write("img.bin", image);
    }
    void AddChip() const
    {
        const RUN add = m_Box.Run({"--simulate=" + Bench(), "sim", "add", "--name", "c2", "--eeprom", "24C02"});
        ASSERT_EQ(add.nExit, 0) << add.strErr;
    }
    void RemoveChip() const
    {
        const RUN rm = m_Box.Run({"--simulate=" + Bench(), "sim", "remove", "c2"});
        ASSERT_EQ(rm.nExit, 0) << rm.strErr;
    }
    std::string Bench() const { return m_Box.File("bench"); }

    // Waits until the tool holds the chip (its transfer section has begun), then a
    // little more, so that the removal lands inside the transfer however slow the
    // machine is at starting processes.
    void WaitIntoTheTransfer() const
    {
        // The bench's own HID lock, through the tools' own lock code: held by someone
        // else when it cannot be had at once.
        const auto locks = VTQ_WIRING::MakeBenchLocks(VTQ_WIRING::BenchLockDirectory(Bench()));
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        bool held = false;
        while (!held && std::chrono::steady_clock::now() < deadline) {
            USB46XX_MGR::LOCK_ERROR error;
            const auto lock = locks->Open(USB46XX_MGR::kHidMutexName, error);
            if (lock) {
                held = lock->Lock(USB46XX_MGR::LOCK_WAIT{0, {}}, error) != USB46XX_MGR::kLockOk;
                if (!held)
                    lock->Unlock();
            }
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(held) << "the transfer never took the chip";
        std::this_thread::sleep_for(kIntoTheTransfer);
    }

    // Starts the tool in a process of its own, output in out/err files of the sandbox.
    VTQ_TEST::CSpawned Start(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{VTQ4620_CLI, "--simulate=" + Bench()};
        argv.insert(argv.end(), args.begin(), args.end());
        return VTQ_TEST::SpawnToFiles(argv, {}, m_Box.File("out"), m_Box.File("err"));
    }
    static int Wait(VTQ_TEST::CSpawned& child) { return child.Wait(); }
    std::string Out() const { return ReadText(m_Box.File("out")); }
    std::string Err() const { return ReadText(m_Box.File("err")); }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> SlowWrite() const
    {
        return {"--write-pause",       kSlowPauseMs, "--read-pause", "0",          "write",
                m_Box.File("img.bin"), "--size",     "24C02",        "--no-backup"};
    }
    std::vector<std::string> SlowRead() const
    {
        return {"--read-pause", kSlowPauseMs, "read", "--size", "24C02", "-o", m_Box.File("got.bin")};
    }

    CCliSandbox m_Box;
};

TEST_F(CliUnplug, TheChipRemovedDuringAWriteFailsTheWrite)
{
    VTQ_TEST::CSpawned pid = Start(SlowWrite());
    ASSERT_TRUE(pid.Started());
    WaitIntoTheTransfer();
    RemoveChip();
    EXPECT_EQ(Wait(pid), kTransferFailed) << Out() << Err();
    EXPECT_EQ(Out().find("OK"), std::string::npos) << Out();
}

TEST_F(CliUnplug, AChipPluggedBackDuringAWriteIsNotReachedAndTheWriteFails)
{
    VTQ_TEST::CSpawned pid = Start(SlowWrite());
    ASSERT_TRUE(pid.Started());
    WaitIntoTheTransfer();
    RemoveChip();
    AddChip();  // same name, same IDs: the later reports would find it
    EXPECT_EQ(Wait(pid), kTransferFailed) << Out() << Err();
    EXPECT_EQ(Out().find("OK"), std::string::npos) << Out();
    // The chip plugged back got none of the image: it is still erased.
    const RUN read = m_Box.Run(
        {"--simulate=" + Bench(), "--read-pause", "0", "read", "--size", "24C02", "-o", m_Box.File("after.bin")});
    ASSERT_EQ(read.nExit, 0) << read.strErr;
    EXPECT_EQ(m_Box.Read("after.bin"), std::vector<uint8_t>(256, 0xFF));
}

// The bytes a failed backup read got so far are no backup: nothing is saved and not a
// byte is written.
TEST_F(CliUnplug, TheChipRemovedDuringTheBackupReadWritesNothingAndSavesNoBackup)
{
    VTQ_TEST::CSpawned pid = Start({"--read-pause", kSlowPauseMs, "write", m_Box.File("img.bin"), "--size", "24C02",
                                    "--backup", m_Box.File("old.bin")});
    ASSERT_TRUE(pid.Started());
    WaitIntoTheTransfer();
    RemoveChip();
    EXPECT_EQ(Wait(pid), kTransferFailed) << Out() << Err();
    EXPECT_NE(Out().find("backup: 256 bytes, chip "), std::string::npos) << Out();
    EXPECT_NE(Out().find(": read FAILED "), std::string::npos) << Out();
    EXPECT_NE(Out().find("; nothing written; the chip is gone\n"), std::string::npos) << Out();
    EXPECT_EQ(Out().find("write:"), std::string::npos) << "no write was tried: " << Out();
    EXPECT_FALSE(m_Box.Exists("old.bin")) << "the bytes read before the failure were saved as the backup";
}

TEST_F(CliUnplug, TheChipRemovedDuringAReadFailsTheRead)
{
    VTQ_TEST::CSpawned pid = Start(SlowRead());
    ASSERT_TRUE(pid.Started());
    WaitIntoTheTransfer();
    RemoveChip();
    EXPECT_EQ(Wait(pid), kTransferFailed) << Out() << Err();
    EXPECT_EQ(Out().find("OK"), std::string::npos) << Out();
    EXPECT_FALSE(m_Box.Exists("got.bin"));
}

TEST_F(CliUnplug, AChipPluggedBackDuringAReadFailsTheRead)
{
    VTQ_TEST::CSpawned pid = Start(SlowRead());
    ASSERT_TRUE(pid.Started());
    WaitIntoTheTransfer();
    RemoveChip();
    AddChip();
    EXPECT_EQ(Wait(pid), kTransferFailed) << Out() << Err();
    EXPECT_FALSE(m_Box.Exists("got.bin"));
}

}  // namespace

// Ctrl-C (or a kill) in the middle of a write ends the tool by the signal, as a script
// expects, but never in silence: stderr says the EEPROM may be partly written and where
// its old content is.
TEST_F(CliUnplug, AWriteInterruptedSaysTheEepromMayBePartlyWritten)
{
    struct CASE {
        int nSignal;
        bool bBackup;
        const char* pSays;
    };
    const CASE cases[] = {
        {SIGINT, true, "the backup above holds its old content"},
        {SIGTERM, false, "no backup was made"},
    };
    for (const CASE& c : cases) {
        std::vector<std::string> args = SlowWrite();
        if (c.bBackup) {
            args.pop_back();  // --no-backup
            args.insert(args.end(), {"--backup", m_Box.File("old.bin"), "--force"});
        }
        VTQ_TEST::CSpawned pid = Start(args);
        ASSERT_TRUE(pid.Started());
        WaitIntoTheTransfer();
        if (c.bBackup)  // the backup is saved before the first write report
            for (int i = 0; i < 400 && !VTQ_TEST::PathExists(m_Box.File("old.bin")); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!pid.Kill(c.nSignal))
            GTEST_SKIP() << "this system cannot send Ctrl-C or SIGTERM to a child without a console (under wine "
                            "scripts/test-windows.sh sends Ctrl-C to the tool)";
        EXPECT_EQ(Wait(pid), 128 + c.nSignal) << Out() << Err();
        EXPECT_NE(Err().find("interrupted in the middle of the write: the EEPROM may be partly written"),
                  std::string::npos)
            << Err();
        EXPECT_NE(Err().find(c.pSays), std::string::npos) << Err();
        EXPECT_EQ(Out().find("OK"), std::string::npos) << Out();
        if (c.bBackup) {  // the line the note points to reached the output before the signal
            EXPECT_NE(Out().find("backup: " + m_Box.File("old.bin")), std::string::npos) << Out();
        }
    }
}
