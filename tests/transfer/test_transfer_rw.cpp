// Read and write+verify against the simulated chip: every report type and EEPROM
// size, the registers set before the transfer, the speed and time settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "TransferRig.h"

using namespace VTQ_TRANSFER;
using namespace VTQ_TEST;

namespace {

// The first writes of 0x100 and 0x111 and where they stand relative to the first
// start of the I2C master (a write of 0x000B).
void ExpectPreparedBeforeTransfer(const std::vector<REG_WRITE>& writes, uint8_t speed)
{
    const auto firstStart = std::find_if(writes.begin(), writes.end(),
                                         [](const REG_WRITE& w) { return w.wAddress == VTQ_SIM::kRegI2CControl; });
    ASSERT_NE(firstStart, writes.end()) << "the I2C master was never started";
    const auto enable =
        std::find_if(writes.begin(), firstStart, [](const REG_WRITE& w) { return w.wAddress == kRegI2CEnable; });
    const auto speedWrite =
        std::find_if(writes.begin(), firstStart, [](const REG_WRITE& w) { return w.wAddress == kRegI2CSpeed; });
    ASSERT_NE(enable, firstStart);
    ASSERT_NE(speedWrite, firstStart);
    EXPECT_EQ(enable->btValue, 1);
    EXPECT_EQ(speedWrite->btValue, speed);
    EXPECT_LT(enable - writes.begin(), speedWrite - writes.begin());
}

class TransferMatrix : public ::testing::TestWithParam<std::tuple<uint8_t, uint32_t>> {};

TEST_P(TransferMatrix, ReadThenWriteAndVerify)
{
    const auto [reportType, size] = GetParam();
    CTransferRig rig(reportType, size);
    const auto original = Pattern(size, 0x11);
    rig.Eeprom().SetContent(original.data(), original.size());
    rig.m_Sim.ClearRecords();

    ASSERT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), 0);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), rig.m_State.m_btLoadBuf));
    ExpectPreparedBeforeTransfer(rig.RegisterWrites(), 0x20);
    EXPECT_EQ(rig.m_Ui.m_vBoxes, std::vector<std::string>{kTextLoadOk});
    EXPECT_EQ(rig.m_Ui.m_vReadTexts.size(), size);

    rig.m_Sim.ClearRecords();
    rig.m_Ui.m_vBoxes.clear();
    const auto image = Pattern(size, 0x5A);
    ASSERT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), size, rig.m_State), WRITE_EEPROM_OK);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.Eeprom().Data()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.m_State.m_btLoadBuf));
    ExpectPreparedBeforeTransfer(rig.RegisterWrites(), 0x20);
    EXPECT_TRUE(rig.m_Ui.m_vBoxes.empty());
    EXPECT_EQ(rig.m_pTransfer->LastWrittenCount(), size);
}

INSTANTIATE_TEST_SUITE_P(AllTypesAndSizes, TransferMatrix,
                         ::testing::Combine(::testing::Values<uint8_t>(0, 1, 2),
                                            ::testing::Values<uint32_t>(256, 512, 1024, 2048)));

TEST(TransferSpeed, OverrideDecidesTheSpeedRegister)
{
    const struct {
        bool bOverride;
        uint32_t dwSpeed;
        uint8_t btExpected;
    } cases[] = {
        {false, 0x40, 0x20},  // a speed set while the override was on no longer counts
        {false, 0x20, 0x20},
        {true, 0x40, 0x40},
        {true, 0x180, 0x80},  // only the low byte reaches the chip
    };
    for (const auto& c : cases) {
        for (bool write : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "override " << c.bOverride << " speed " << c.dwSpeed << " write " << write);
            CTransferRig rig;
            rig.m_Settings.bI2CSpeedOverride = c.bOverride;
            rig.m_Settings.dwI2CSpeed = c.dwSpeed;
            rig.m_Sim.ClearRecords();
            const auto image = Pattern(256, 3);
            const int ret = write ? rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State)
                                  : rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State);
            EXPECT_EQ(ret, 0);
            ExpectPreparedBeforeTransfer(rig.RegisterWrites(), c.btExpected);
            EXPECT_EQ(rig.m_Settings.dwI2CSpeed, c.bOverride ? c.dwSpeed : 0x20u);
        }
    }
}

// The pauses show on the fake clock: with no wire latency a 256-byte read costs
// exactly its pauses.
TEST(TransferTimes, PausesComeFromTheEditsOnlyUnderTheOverride)
{
    const struct {
        bool bOverride;
        int32_t nSleep;
        uint64_t qwExpectedMs;
    } cases[] = {
        {false, 50, 256 * 5},
        {true, 2, 256 * 2},
        {true, 0, 0},
    };
    for (const auto& c : cases) {
        CTransferRig rig;
        rig.m_Settings.bRWTimeOverride = c.bOverride;
        rig.m_Settings.nReadContinueSleep = c.nSleep;
        const uint64_t start = rig.m_Clock.NowMs();
        ASSERT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), 0);
        EXPECT_EQ(rig.m_Clock.NowMs() - start, c.qwExpectedMs) << "override " << c.bOverride;
    }
}

TEST(TransferTimes, WritePausesFollowTheWriteEdit)
{
    CTransferRig rig;
    rig.m_Settings.bRWTimeOverride = true;
    rig.m_Settings.nReadContinueSleep = 0;
    rig.m_Settings.nWriteContinueSleep = 7;  // longer than the part's 3 ms write cycle
    const auto image = Pattern(256, 9);
    const uint64_t start = rig.m_Clock.NowMs();
    ASSERT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State), WRITE_EEPROM_OK);
    EXPECT_EQ(rig.m_Clock.NowMs() - start, 256u * 7);
}

// The time-out bounds the master's idle wait: four busy polls at 25 ms a report
// (two reports a poll) pass 128 ms but not 512 ms.
TEST(TransferTimes, TimeOutComesFromTheEditOnlyUnderTheOverrideAndTheLogKeepsTheEdit)
{
    for (bool override : {false, true}) {
        CTransferRig rig;
        rig.m_Settings.bRWTimeOverride = override;
        rig.m_Settings.nReadTimeOut = 512;
        rig.m_Settings.nReadContinueSleep = 5;
        rig.m_Settings.bLogFile = true;
        rig.m_Sim.SetLatencyUs(25000);
        rig.m_Sim.SetMasterBusy(rig.m_nDevice, 3);
        rig.m_State.m_dwImageSize = 1;
        const int ret = rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State);
        // 2000 is the step of the first idle wait, -1 its time-out.
        EXPECT_EQ(ret, override ? 0 : 1999) << "override " << override;
        const auto lines = VTQ_TEST::ReadLines(rig.LogPath());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1].substr(12), "[Read]readTimeOut        = 512");
    }
}

TEST(TransferGuards, ImageSizeAboveTheBuffersIsRefusedBeforeAnyReport)
{
    CTransferRig rig;
    rig.m_State.m_dwImageSize = 4096;
    rig.m_Sim.ClearRecords();
    EXPECT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), kTransferBadImageSize);
    const auto image = Pattern(4096, 1);
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 4096, rig.m_State),
              WRITE_EEPROM_WRITE_FAILED);
    // A write image shorter than the EEPROM size.
    rig.m_State.m_dwImageSize = 512;
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State),
              WRITE_EEPROM_WRITE_FAILED);
    EXPECT_TRUE(rig.m_Sim.Records().empty());
    EXPECT_EQ(rig.m_Ui.m_vBoxes, (std::vector<std::string>{kTextLoadFailed, kTextWriteFailed, kTextWriteFailed}));
}

// The window's edits can hold negative numbers; as unsigned milliseconds a pause of
// -1 would sleep for weeks after every byte. Under the override such a value is
// refused before any report; without it the edits are only logged.
TEST(TransferGuards, NegativeTimeValuesUnderTheOverrideAreRefusedBeforeAnyReport)
{
    const struct {
        int nField;  // 0 read time-out, 1 read pause, 2 write time-out, 3 write pause
        bool bWrite;
        bool bOverride;
        bool bRefused;
        const char* pszBox;
    } cases[] = {
        {0, false, true, true, "Read time-out -1 ms is negative; nothing was sent."},
        {1, false, true, true, "Read continue-sleep time -1 ms is negative; nothing was sent."},
        {2, false, true, false, nullptr},  // a read uses no write value
        {1, true, true, true, "Read continue-sleep time -1 ms is negative; nothing was sent."},
        {2, true, true, true, "Write time-out -1 ms is negative; nothing was sent."},
        {3, true, true, true, "Write continue-sleep time -1 ms is negative; nothing was sent."},
        {1, false, false, false, nullptr},
        {3, true, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.nField << " write " << c.bWrite << " override "
                                        << c.bOverride);
        CTransferRig rig;
        rig.m_Settings.bLogFile = true;
        rig.m_Settings.bRWTimeOverride = c.bOverride;
        rig.m_Settings.nReadContinueSleep = 0;
        rig.m_Settings.nWriteContinueSleep = 4;  // the part's write cycle is 3 ms
        int32_t* fields[] = {&rig.m_Settings.nReadTimeOut, &rig.m_Settings.nReadContinueSleep,
                             &rig.m_Settings.nWriteTimeOut, &rig.m_Settings.nWriteContinueSleep};
        *fields[c.nField] = -1;
        rig.m_Sim.ClearRecords();
        const uint64_t start = rig.m_Clock.NowMs();
        const auto image = Pattern(256, 6);
        const int ret = c.bWrite ? rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State)
                                 : rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State);
        if (c.bRefused) {
            EXPECT_EQ(ret, c.bWrite ? WRITE_EEPROM_WRITE_FAILED : kTransferBadTimeValue);
            EXPECT_EQ(rig.m_pTransfer->LastDeviceResult(), kTransferBadTimeValue);
            EXPECT_EQ(rig.m_Ui.m_vBoxes, std::vector<std::string>{c.pszBox});
            EXPECT_TRUE(rig.m_Sim.Records().empty());
            EXPECT_TRUE(rig.m_Dir.Files().empty());
        } else {
            EXPECT_EQ(ret, 0);
            // Bounded time: the value that was not used cannot have slept.
            EXPECT_LT(rig.m_Clock.NowMs() - start, 60u * 1000);
            const auto lines = VTQ_TEST::ReadLines(rig.LogPath());
            ASSERT_GE(lines.size(), 3u);
            if (c.nField == 1) {
                EXPECT_EQ(lines[2].substr(12), "[Read]continueSleepTime  = -1");
            }
            if (c.nField == 3) {
                EXPECT_EQ(lines[4].substr(12), "[Write]continueSleepTime = -1");
            }
        }
    }
}

}  // namespace
