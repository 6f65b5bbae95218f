// Result codes, step bases and the chip's register map used by the report transport
// and the I2C sequences. A sequence reports its failing step as base + inner code
// (7003: the read of 0x0008 had its output report refused).
#pragma once

#include <cstddef>
#include <cstdint>

namespace USBHID_MGR {

// ---- Report types and their report lengths -------------------------------------
constexpr uint8_t kReportType0 = 0;  // 5-byte reports, no report ID
constexpr uint8_t kReportType1 = 1;  // 4-byte reports with report ID
constexpr uint8_t kReportType2 = 2;  // 8-byte reports with report ID
constexpr uint32_t kReportLength0 = 5;
constexpr uint32_t kReportLength1 = 4;
constexpr uint32_t kReportLength2 = 8;
constexpr size_t kMaxReportLength = 8;
// The report type an interface speaks, by the output report length the probe found:
// 4 bytes type 1, 8 bytes type 2, anything else type 0.
constexpr uint8_t ReportTypeOfOutputLength(uint32_t outputLength)
{
    return outputLength == kReportLength1 ? kReportType1 : outputLength == kReportLength2 ? kReportType2 : kReportType0;
}
// The transfers' report-ID flag by the input report length: 5-byte reports (type 0)
// carry no report ID (0), every other length does (1).
constexpr uint8_t ReportIdFlagOfInputLength(uint32_t inputLength) { return inputLength == kReportLength0 ? 0 : 1; }
constexpr uint8_t kMaxDataBytesPerReport = 4;  // type 2 moves up to four bytes

// ---- Register write / read (WriteRegister, ReadRegister) -----------------------
constexpr int kRegOk = 0;
constexpr int kRegType1WithoutReportId = 1;
constexpr int kRegType2WithoutReportId = 2;
// The (first) output report was not accepted, or the report type is unknown and
// nothing was sent.
constexpr int kRegFirstReportRefused = 3;
// Write: the second output report was not accepted; read: no input report.
constexpr int kRegSecondReportRefused = 4;
constexpr int kRegInputReportMissing = 4;

// ---- Chip-ID read --------------------------------------------------------------
constexpr uint16_t kRegChipIdHigh = 0x7FF2;
constexpr uint16_t kRegChipIdLow = 0x7FF3;
constexpr int kStepChipIdHigh = 1000;
constexpr int kStepChipIdLow = 2000;
constexpr uint16_t kChipIdFamilyMask = 0xFF00;
constexpr uint16_t kChipIdFamily = 0x8000;

// ---- Chip information ----------------------------------------------------------
constexpr int kChipFound = 0;
constexpr int kChipNotFound = 1;

// ---- Input report length -------------------------------------------------------
constexpr int kInputLengthOk = 0;
constexpr int kInputLengthNoInterface = -1;
constexpr int kInputLengthNoParser = 1;
constexpr int kInputLengthNoCaps = 2;

// ---- The I2C master's registers -------------------------------------------------
constexpr uint16_t kRegI2CAddrWidth = 0x0008;
constexpr uint16_t kRegI2CData0 = 0x0009;
constexpr uint16_t kRegI2CData1 = 0x000A;
constexpr uint16_t kRegI2CControl = 0x000B;
constexpr uint16_t kRegI2CEnable = 0x0100;
constexpr uint16_t kRegI2CSlave = 0x0110;
constexpr uint16_t kRegI2CSpeed = 0x0111;

constexpr uint8_t kI2CControlStart = 0x80;  // written: start; read: busy
constexpr uint8_t kI2CControlWrite = 0x40;
constexpr uint8_t kI2CEnableBit = 0x01;
constexpr uint8_t kI2CBlockMask = 0x07;      // block bits of 0x0110
constexpr uint8_t kI2CEepromSlave = 0x50;    // a 24Cxx part: 0x50 with the block in the bits of kI2CBlockMask
constexpr uint8_t kI2CAddrWidthMask = 0x07;  // bits of 0x0008 the sequences set
constexpr uint8_t kI2CByteModeBit = 0x04;

constexpr uint8_t kDataModeByte = 1;
constexpr uint8_t kDataModeWord = 2;

// ---- Idle wait ------------------------------------------------------------------
constexpr uint32_t kNoTimeLimit = 0xFFFFFFFF;
constexpr int kIdlePollLimit = 10;
constexpr int kIdleOk = 0;
constexpr int kIdleStatusReadFailed = 1;
constexpr int kIdleStillBusy = 2;
constexpr int kIdleTimeLimit = -1;

// ---- ReadI2C ----------------------------------------------------------------------
constexpr int kI2COk = 0;
constexpr int kI2CBadDataMode = 1;
constexpr int kReadStepOddWord = 1000;
constexpr int kReadStepIdlePrelude = 2000;
constexpr int kReadStepGetEnable = 3000;
constexpr int kReadStepSetEnable = 4000;
constexpr int kReadStepGetSlave = 5000;
constexpr int kReadStepSetSlave = 6000;
constexpr int kReadStepGetAddrWidth = 7000;
constexpr int kReadStepSetAddrWidth = 8000;
constexpr int kReadStepStart = 9000;
constexpr int kReadStepIdleUnit = 10000;
constexpr int kReadStepGetData0 = 11000;
constexpr int kReadStepGetData1 = 12000;

// ---- WriteI2C (the codes 5000 to 8000 name two steps each) ----------------------
constexpr int kWriteStepOddWord = 1000;
constexpr int kWriteStepIdlePrelude = 2000;
constexpr int kWriteStepGetEnable = 3000;
constexpr int kWriteStepSetEnable = 4000;
constexpr int kWriteStepGetSlave = 5000;
constexpr int kWriteStepSetSlave = 6000;
constexpr int kWriteStepIdleBefore = 7000;
constexpr int kWriteStepSetData0 = 8000;
constexpr int kWriteStepSetData1 = 9000;
constexpr int kWriteStepGetAddrWidth = 5000;
constexpr int kWriteStepSetAddrWidth = 6000;
constexpr int kWriteStepStart = 7000;
constexpr int kWriteStepIdleAfter = 8000;

// ---- ReadI2C_ByMode -----------------------------------------------------------------
constexpr int kByModeBadDataMode = 1;
constexpr int kByModeOddSubAddress = 2;
constexpr int kByModeOddLength = 3;
constexpr int kByModeStepIdlePrelude = 1000;
constexpr int kByModeStepGetEnable = 2000;
constexpr int kByModeStepSetEnable = 3000;
constexpr int kByModeStepSetSlave = 4000;
constexpr int kByModeStepSetAddrWidth = 5000;
constexpr int kByModeStepStart = 6000;
constexpr int kByModeStepIdleUnit = 7000;
constexpr int kByModeStepGetData0 = 8000;
constexpr int kByModeStepGetData1 = 9000;
constexpr int kByModeStepIdleByteNext = 10000;
constexpr int kByModeStepIdleWordNext = 11000;
constexpr int kByModeStepAddrWidthNext = 12000;

// The step bases are part of the interface (the window and scripts decode them): each
// sequence names its own, and these hold them at the values the codes are known by.
static_assert(kReadStepOddWord == 1000 && kReadStepIdlePrelude == 2000 && kReadStepGetEnable == 3000 &&
              kReadStepSetEnable == 4000 && kReadStepGetSlave == 5000 && kReadStepSetSlave == 6000 &&
              kReadStepGetAddrWidth == 7000 && kReadStepSetAddrWidth == 8000 && kReadStepStart == 9000 &&
              kReadStepIdleUnit == 10000 && kReadStepGetData0 == 11000 && kReadStepGetData1 == 12000);
static_assert(kWriteStepOddWord == 1000 && kWriteStepIdlePrelude == 2000 && kWriteStepGetEnable == 3000 &&
              kWriteStepSetEnable == 4000 && kWriteStepGetSlave == 5000 && kWriteStepSetSlave == 6000 &&
              kWriteStepIdleBefore == 7000 && kWriteStepSetData0 == 8000 && kWriteStepSetData1 == 9000 &&
              kWriteStepGetAddrWidth == 5000 && kWriteStepSetAddrWidth == 6000 && kWriteStepStart == 7000 &&
              kWriteStepIdleAfter == 8000);
static_assert(kByModeStepIdlePrelude == 1000 && kByModeStepGetEnable == 2000 && kByModeStepSetEnable == 3000 &&
              kByModeStepSetSlave == 4000 && kByModeStepSetAddrWidth == 5000 && kByModeStepStart == 6000 &&
              kByModeStepIdleUnit == 7000 && kByModeStepGetData0 == 8000 && kByModeStepGetData1 == 9000 &&
              kByModeStepIdleByteNext == 10000 && kByModeStepIdleWordNext == 11000 &&
              kByModeStepAddrWidthNext == 12000);

// ---- Present-device search and name parsing -------------------------------------------
constexpr int kSearchOk = 0;
constexpr int kSearchNoDeviceNames = 1;
constexpr int kParseOk = 0;
constexpr int kParseNoVid = 1;
constexpr int kParseNoPid = 2;
constexpr size_t kDeviceNameChars = 256;  // the name buffer, terminator included

// ---- Plug notices, as the facade's callback receives them ---------------------------------
constexpr uint32_t kWmDeviceChange = 0x0219;
constexpr uint32_t kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;

}  // namespace USBHID_MGR
