// What the transfers show, log and return when things go wrong, and the progress
// they report on the way.
#include <gtest/gtest.h>

#include <algorithm>

#include "TransferRig.h"
#include "transfer/WriteFailure.h"

using namespace VTQ_TRANSFER;
using namespace VTQ_TEST;

namespace {

const std::vector<std::string> kNoChipBoxes = {
    "msg50/lang1",
    "GetChipInformation Fail!",
    "SetRegisterData(Address1=0100,btData1[0]=01) Fail!",
    "SetRegisterData(Address2=0111,btData2[0]=0x20) Fail!",
    "GetChipInformation Fail!",
    "GetRegisterData(Address1=0100,Enable=00) Fail!",
    "GetRegisterData(Address2=0111,Speed=00) Fail!",
};

std::vector<std::string> With(std::vector<std::string> v, const std::string& last)
{
    v.push_back(last);
    return v;
}

// The record texts of a log, without their time prefix.
std::vector<std::string> Records(const std::string& path)
{
    std::vector<std::string> out;
    for (const auto& line : VTQ_TEST::ReadLines(path))
        out.push_back(line.size() > 12 ? line.substr(12) : line);
    return out;
}

std::vector<std::string> FilesWith(const CTempDir& dir, const std::string& part)
{
    std::vector<std::string> out;
    for (const auto& f : dir.Files())
        if (f.find(part) != std::string::npos)
            out.push_back(dir.Path() + "/" + f);
    return out;
}

TEST(TransferNoChip, ReadShowsEveryStepsBoxInOrderAndDumpsTheErasedBuffer)
{
    CTransferRig rig(VTQ_SIM::kReportType2, 256, /*plugChip=*/false);
    rig.m_Settings.bLogFile = true;
    std::fill(std::begin(rig.m_State.m_btLoadBuf), std::end(rig.m_State.m_btLoadBuf), uint8_t{0x33});
    EXPECT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), -1);
    EXPECT_EQ(rig.m_Ui.m_vBoxes, With(kNoChipBoxes, kTextLoadFailed));
    EXPECT_TRUE(
        std::all_of(rig.m_State.m_btLoadBuf, rig.m_State.m_btLoadBuf + 256, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(rig.m_State.m_btLoadBuf[256], 0x33);  // nothing past the image size is touched
    EXPECT_EQ(Records(rig.LogPath()),
              (std::vector<std::string>{"===  READ EEPROM  ===", "[Read]readTimeOut        = 128",
                                        "[Read]continueSleepTime  = 5", "read fail(-1)"}));
    const auto dumps = FilesWith(rig.m_Dir, "ReadData-R");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(VTQ_TEST::ReadBytes(dumps[0]), std::vector<uint8_t>(256, 0xFF));
}

TEST(TransferNoChip, WriteShowsEveryStepsBoxInOrderAndFailsWithOne)
{
    CTransferRig rig(VTQ_SIM::kReportType2, 256, /*plugChip=*/false);
    rig.m_Settings.nLanguage = 0;
    const auto image = Pattern(256, 1);
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State),
              WRITE_EEPROM_WRITE_FAILED);
    auto expected = With(kNoChipBoxes, kTextWriteFailed);
    expected[0] = "msg50/lang0";
    EXPECT_EQ(rig.m_Ui.m_vBoxes, expected);
    EXPECT_EQ(rig.m_pTransfer->LastDeviceResult(), -1);
    EXPECT_TRUE(rig.m_Dir.Files().empty());  // log off: nothing at all
}

TEST(TransferFailures, ReadStoppedPartWayKeepsTheBytesReadThenErased)
{
    CTransferRig rig;
    rig.m_Settings.bLogFile = true;
    const auto content = Pattern(256, 0x42);
    rig.Eeprom().SetContent(content.data(), 256);
    // The chip leaves the bus once the read has passed half-way.
    rig.m_Ui.m_OnRead = [&](int position) {
        if (position == 50)
            rig.m_Sim.RemoveAtExchange(rig.m_nDevice, 1);
    };
    const int ret = rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State);
    EXPECT_NE(ret, 0);
    EXPECT_EQ(rig.m_Ui.m_vBoxes.back(), kTextLoadFailed);
    // ReadProgress reaches 50% at the 128th byte.
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + 128, rig.m_State.m_btLoadBuf));
    EXPECT_TRUE(
        std::all_of(rig.m_State.m_btLoadBuf + 128, rig.m_State.m_btLoadBuf + 256, [](uint8_t b) { return b == 0xFF; }));
    const auto dumps = FilesWith(rig.m_Dir, "ReadData-R");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(VTQ_TEST::ReadBytes(dumps[0]),
              std::vector<uint8_t>(rig.m_State.m_btLoadBuf, rig.m_State.m_btLoadBuf + 256));
    EXPECT_EQ(Records(rig.LogPath()).back(), "read fail(" + std::to_string(ret) + ")");
}

TEST(TransferFailures, WriteRefusedPartWayReturnsOneAndLogsTheCode)
{
    CTransferRig rig;
    rig.m_Settings.bLogFile = true;
    rig.m_Ui.m_OnWrite = [&](int position) {
        if (position == 35)
            rig.m_Sim.RefuseReportAt(rig.m_nDevice, VTQ_SIM::SIM_DIRECTION::kOut, 1);
    };
    const auto image = Pattern(256, 7);
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State),
              WRITE_EEPROM_WRITE_FAILED);
    const int code = rig.m_pTransfer->LastDeviceResult();
    EXPECT_GT(code, 0);
    EXPECT_EQ(rig.m_Ui.m_vBoxes, std::vector<std::string>{kTextWriteFailed});
    // 35% is reached at the 128th byte; the next byte is the one refused.
    EXPECT_EQ(rig.m_pTransfer->LastWrittenCount(), 128u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 128, rig.Eeprom().Data()));
    const auto records = Records(rig.LogPath());
    EXPECT_EQ(records.back(), "write fail,(" + std::to_string(code) + ")");
    EXPECT_TRUE(FilesWith(rig.m_Dir, "ReadWrite").empty());
}

// Only the bytes that differ from what the chip holds, one run after another: a failure
// in the second run counts the first run's bytes, so that the state told is "partly
// written"; the bar runs over the bytes sent. A write not asked for it (also the one
// after a refused write) sends every byte, as described.
TEST(TransferFailures, ChangedBytesWriteFailingInItsSecondRunCountsTheFirst)
{
    CTransferRig rig;
    const auto image = Pattern(256, 7);
    std::vector<uint8_t> old = image;
    for (uint32_t a : {0x10u, 0x11u, 0x12u, 0x13u, 0x80u, 0x81u})
        old[a] = static_cast<uint8_t>(~image[a]);
    for (uint32_t a = 0; a < 256; ++a)
        rig.Eeprom().Poke(a, old[a]);
    rig.m_Ui.m_OnWrite = [&](int position) {
        // 46% is the fourth of six bytes sent, the last of the first run; its restore of
        // 0x100 is the next report out (its result is not looked at), then the second run's.
        if (position == 46)
            rig.m_Sim.RefuseReportAt(rig.m_nDevice, VTQ_SIM::SIM_DIRECTION::kOut, 2);
    };
    rig.m_pTransfer->SendOnlyChangedBytes(old.data());
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State),
              WRITE_EEPROM_WRITE_FAILED);
    EXPECT_EQ(rig.m_Ui.m_vWriteTexts, (std::vector<std::string>{"11%", "23%", "35%", "46%"}));
    EXPECT_EQ(rig.m_pTransfer->LastWrittenCount(), 4u);
    const int code = rig.m_pTransfer->LastDeviceResult();
    EXPECT_LT(code, USBHID_MGR::kWriteStepStart) << "refused before the second run's first start";
    EXPECT_STREQ(WriteFailureState(rig.m_pTransfer->LastWrittenCount(), code), "the EEPROM is partly written");
    std::vector<uint8_t> expected = old;
    std::copy(image.begin() + 0x10, image.begin() + 0x14, expected.begin() + 0x10);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rig.Eeprom().Data()));

    rig.m_Ui.m_OnWrite = nullptr;
    rig.m_pTransfer->SendOnlyChangedBytes(old.data());
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 255, rig.m_State),
              WRITE_EEPROM_WRITE_FAILED);  // refused: the image does not cover the size
    rig.m_Ui.m_vWriteTexts.clear();
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State), WRITE_EEPROM_OK);
    EXPECT_EQ(rig.m_Ui.m_vWriteTexts.size(), 512u) << "every byte written, then every byte read back";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.Eeprom().Data()));
}

// A write that stops names the byte it stopped at, inside its run of changed bytes, and
// not the run's start; an every-byte write likewise.
TEST(TransferFailures, AStoppedWriteNamesTheByteItStoppedAt)
{
    for (const bool bChanged : {true, false}) {
        SCOPED_TRACE(bChanged ? "changed bytes" : "every byte");
        CTransferRig rig;
        const auto image = Pattern(256, 9);
        std::vector<uint8_t> old = image;
        for (uint32_t a = 0x20; a < 0x28; ++a)
            old[a] = static_cast<uint8_t>(~image[a]);
        for (uint32_t a = 0; a < 256; ++a)
            rig.Eeprom().Poke(a, old[a]);
        // Once three bytes are confirmed, the next report out is refused: the fourth fails.
        rig.m_Ui.m_OnWrite = [&](int) {
            if (rig.m_Ui.m_vWriteTexts.size() == 3)
                rig.m_Sim.RefuseReportAt(rig.m_nDevice, VTQ_SIM::SIM_DIRECTION::kOut, 1);
        };
        if (bChanged)
            rig.m_pTransfer->SendOnlyChangedBytes(old.data());
        EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State),
                  WRITE_EEPROM_WRITE_FAILED);
        EXPECT_EQ(rig.m_pTransfer->LastWrittenCount(), 3u);
        EXPECT_EQ(rig.m_pTransfer->LastFailedAddress(), bChanged ? 0x23u : 0x03u);
    }
}

TEST(TransferFailures, ReadBackRefusedReturnsTwoWithTheCodeInTheBox)
{
    CTransferRig rig;
    rig.m_Settings.bLogFile = true;
    rig.m_Ui.m_OnWrite = [&](int position) {
        if (position == 71)
            rig.m_Sim.RefuseReportAt(rig.m_nDevice, VTQ_SIM::SIM_DIRECTION::kIn, 1);
    };
    const auto image = Pattern(256, 8);
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State),
              WRITE_EEPROM_VERIFY_FAILED);
    const int code = rig.m_pTransfer->LastDeviceResult();
    EXPECT_GT(code, 0);
    EXPECT_EQ(rig.m_Ui.m_vBoxes,
              std::vector<std::string>{"[WriteDataToEEPROM] Read fail. ret = " + std::to_string(code)});
    EXPECT_EQ(Records(rig.LogPath()).back(), "read fail(" + std::to_string(code) + ")");
    EXPECT_TRUE(FilesWith(rig.m_Dir, "ReadWrite").empty());
}

TEST(TransferFailures, OneByteReadBackDifferentReturnsTwoWithoutABox)
{
    CTransferRig rig;
    rig.m_Settings.bLogFile = true;
    // Between the write and the read-back of address 200, the part changes that byte.
    rig.m_Ui.m_OnWrite = [&](int position) {
        if (position == 70 && rig.m_Ui.m_vWriteTexts.size() == 256)
            rig.Eeprom().Poke(200, 0x00);
    };
    auto image = Pattern(256, 8);
    image[200] = 0x77;
    EXPECT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State),
              WRITE_EEPROM_VERIFY_FAILED);
    EXPECT_EQ(rig.m_pTransfer->LastDeviceResult(), 0);
    EXPECT_TRUE(rig.m_Ui.m_vBoxes.empty());
    EXPECT_EQ(rig.m_State.m_btLoadBuf[200], 0x00);
    const auto records = Records(rig.LogPath());
    EXPECT_EQ(records.back(), "*** compare data error.");
    const auto readBack = FilesWith(rig.m_Dir, "ReadWrite-W");
    ASSERT_EQ(readBack.size(), 1u);
    EXPECT_EQ(VTQ_TEST::ReadBytes(readBack[0])[200], 0x00);
}

TEST(TransferLog, SuccessfulWriteLeavesItsRecordsAndOneDumpPair)
{
    CTransferRig rig;
    CLogManager::ResetDumpCounter();
    rig.m_Settings.bLogFile = true;
    rig.m_Settings.nWriteTimeOut = 300;  // logged as the edit holds it, override off
    const auto image = Pattern(256, 0x21);
    ASSERT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State), WRITE_EEPROM_OK);
    EXPECT_EQ(Records(rig.LogPath()),
              (std::vector<std::string>{"===  WRITE EEPROM  ===", "[Read]readTimeOut        = 128",
                                        "[Read]continueSleepTime  = 5", "[Write]WriteTimeOut      = 300",
                                        "[Write]continueSleepTime = 5", "*** compare data ok"}));
    const std::vector<std::string> expected = {"2026_0314_092653_ReadWrite-R_001.bin",
                                               "2026_0314_092653_ReadWrite-W_001.bin", "2026_0314_LogFile.txt"};
    EXPECT_EQ(rig.m_Dir.Files(), expected);
    EXPECT_EQ(VTQ_TEST::ReadBytes(rig.m_Dir.Path() + "/" + expected[0]), image);
    EXPECT_EQ(VTQ_TEST::ReadBytes(rig.m_Dir.Path() + "/" + expected[1]), image);
    EXPECT_FALSE(rig.m_Log.IsOpen());
}

TEST(TransferLog, SameDayAppendsAndAfterMidnightStartsANewFile)
{
    CTransferRig rig;
    rig.m_Settings.bLogFile = true;
    rig.m_Time = LOCAL_TIME{2026, 3, 14, 23, 59, 58};
    ASSERT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), 0);
    ASSERT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), 0);
    const std::string firstDay = rig.LogPath();
    rig.m_Time = LOCAL_TIME{2026, 3, 15, 0, 0, 1};
    ASSERT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), 0);
    EXPECT_EQ(Records(firstDay).size(), 6u);
    EXPECT_EQ(
        VTQ_TEST::ReadLines(rig.LogPath()),
        (std::vector<std::string>{"00:00:01    ===  READ EEPROM  ===", "00:00:01    [Read]readTimeOut        = 128",
                                  "00:00:01    [Read]continueSleepTime  = 5"}));
    EXPECT_EQ(FilesWith(rig.m_Dir, "_LogFile.txt").size(), 2u);
    EXPECT_EQ(FilesWith(rig.m_Dir, "ReadData-R").size(), 3u);
}

TEST(TransferLog, NothingIsCreatedWithTheLogOff)
{
    CTransferRig rig;
    const auto image = Pattern(256, 2);
    ASSERT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), 0);
    ASSERT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State), WRITE_EEPROM_OK);
    EXPECT_TRUE(rig.m_Dir.Files().empty());
}

TEST(TransferProgress, Arithmetic)
{
    EXPECT_EQ(ReadPercent(256, 0), 0);
    EXPECT_EQ(ReadPercent(256, 2), 1);  // after the third byte
    EXPECT_EQ(ReadPercent(256, 255), 100);
    EXPECT_EQ(ReadPercent(2048, 2047), 100);
    EXPECT_EQ(WritePercent(256, 255), 70);
    EXPECT_EQ(WritePercent(2048, 1023), 35);
    EXPECT_EQ(VerifyPercent(256, 0), 70);
    EXPECT_EQ(VerifyPercent(256, 255), 100);
    EXPECT_EQ(ReadPercent(0, 0), 100);  // no division by zero
    EXPECT_EQ(VerifyPercent(0, 0), 100);
    EXPECT_EQ(FormatPercent(37), "37%");
}

TEST(TransferProgress, ReadAndWriteShowTheirPercentagesAndPumpMessages)
{
    CTransferRig rig;
    ASSERT_EQ(rig.m_pTransfer->LoadDataFromEEPROM(rig.m_Settings, rig.m_State), 0);
    ASSERT_EQ(rig.m_Ui.m_vReadTexts.size(), 256u);
    EXPECT_EQ(rig.m_Ui.m_vReadTexts[2], "1%");
    EXPECT_EQ(rig.m_Ui.m_vReadTexts.back(), "100%");
    EXPECT_GE(rig.m_Ui.m_nPumps, 257);
    EXPECT_TRUE(rig.m_Ui.m_vWriteTexts.empty());

    rig.m_Ui = CRecordingUi();
    const auto image = Pattern(256, 4);
    ASSERT_EQ(rig.m_pTransfer->WriteDataToEEPROM(rig.m_Settings, image.data(), 256, rig.m_State), WRITE_EEPROM_OK);
    // 256 write steps, then 256 read-back steps; the one-byte read shows nothing.
    ASSERT_EQ(rig.m_Ui.m_vWriteTexts.size(), 512u);
    EXPECT_EQ(rig.m_Ui.m_vWriteTexts[255], "70%");
    EXPECT_EQ(rig.m_Ui.m_vWriteTexts[256], "70%");
    EXPECT_EQ(rig.m_Ui.m_vWriteTexts.back(), "100%");
    EXPECT_EQ(rig.m_Ui.m_nWritePosition, 100);
    EXPECT_TRUE(rig.m_Ui.m_vReadTexts.empty());
    EXPECT_GE(rig.m_Ui.m_nPumps, 1 + 1 + 512);
}

}  // namespace

// A write that stops on its first byte tells "unchanged" only when the code shows the
// master was never started for it.
TEST(WriteFailure, StateOfTheEepromFollowsTheBytesAndTheCode)
{
    const struct {
        uint32_t dwWritten;
        int nCode;
        const char* pszState;
    } cases[] = {
        {0, -1, "the EEPROM is unchanged"},             // no interface
        {0, 2002, "the EEPROM is unchanged"},           // busy before anything
        {0, 4001, "the EEPROM is unchanged"},           // enable write refused
        {0, 6999, "the EEPROM is unchanged"},           // time-out of the wait before the data
        {0, 7001, "the EEPROM may be partly written"},  // the start itself refused, or the wait before
        {0, 8002, "the EEPROM may be partly written"},  // busy after the first byte's start
        {1, 5001, "the EEPROM is partly written"},
        {255, 8002, "the EEPROM is partly written"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(VTQ_TRANSFER::WriteFailureState(c.dwWritten, c.nCode), c.pszState)
            << c.dwWritten << " bytes, code " << c.nCode;
}

// A write that stops right after a byte leaves the part in its write cycle, when it
// answers nothing (0xFF): the backup's bytes the write did not reach are confirmed only
// once the cycle is over, never outvoted by two reads that both fell inside it.
TEST(TransferFailures, AWriteThatStopsInThePartsWriteCycleKeepsTheTrueBackup)
{
    CTransferRig rig;
    rig.Eeprom().SetWriteCycleUs(9000);
    const auto image = Pattern(256, 9);
    std::vector<uint8_t> old = image;
    for (uint32_t a = 0x20; a < 0x28; ++a)
        old[a] = static_cast<uint8_t>(~image[a]);
    for (uint32_t a = 0; a < 256; ++a)
        rig.Eeprom().Poke(a, old[a]);
    rig.m_Ui.m_OnWrite = [&](int) {
        if (rig.m_Ui.m_vWriteTexts.size() == 3)
            rig.m_Sim.RefuseReportAt(rig.m_nDevice, VTQ_SIM::SIM_DIRECTION::kOut, 1);
    };
    WRITE_PLAN plan;
    plan.bChangedOnly = true;
    int corrections = 0;
    plan.OnBackupCorrected = [&](const uint8_t*, uint32_t) { ++corrections; };
    // The write takes the whole write buffer, the image at its start.
    std::vector<uint8_t> buffer(VTQ_IMAGE::kRomBufferSize, 0xFF);
    std::copy(image.begin(), image.end(), buffer.begin());
    WRITE_OUTCOME outcome;
    EXPECT_EQ(rig.m_pTransfer->WriteWithBackup(rig.m_Settings, buffer.data(), rig.m_State, plan, outcome),
              WRITE_EEPROM_WRITE_FAILED);
    EXPECT_EQ(outcome.nStage, STAGE_WRITE);
    EXPECT_EQ(outcome.vBackup, old);
    EXPECT_EQ(corrections, 0);
    EXPECT_FALSE(outcome.bBackupUnconfirmed);
}
