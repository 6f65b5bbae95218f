// Reading any I2C slave by slave address and 8-bit sub-address (ReadI2C_ByMode).
#include "devlib/I2CUnit.h"

namespace USBHID_MGR {

namespace {

// The unit loop; codes are the sequence's own.
int ReadUnitsByMode(CUsbHidMgr& mgr, CRegIo& io, uint8_t subAddress, bool bAutoIncrement, bool bWord, uint8_t* dest,
                    uint32_t length, uint32_t timeLimit, uint32_t pause)
{
    // Held in 8 bits, so an auto-incremented range that runs past the top wraps: byte mode goes
    // from 0xFF to 0x00.
    uint8_t sub = subAddress;
    // 0x0008 is written whole here: bits 3 to 7 are 0 in this sequence.
    if (int r = io.Write(kRegI2CAddrWidth, SplitI2CAddress(sub, bWord).btLowBits); r != kRegOk)
        return kByModeStepSetAddrWidth + r;

    // Counts transfers, not bytes: a length of 6 is three units in word mode and six in byte mode.
    // The halving loses nothing because ReadI2C_ByMode refuses odd word lengths.
    const uint32_t units = bWord ? length / 2 : length;
    uint8_t* out = dest;
    for (uint32_t i = 0; i < units; ++i) {
        if (int r = io.Write(kRegI2CControl, SplitI2CAddress(sub, bWord).btReadCtl); r != kRegOk)
            return kByModeStepStart + r;
        // The data registers are read only after the started transfer has left the master idle.
        // The wait's own code is added to the step's, so the result tells both where and why the
        // read ended.
        if (int w = io.WaitIdle(timeLimit); w != kIdleOk)
            return kByModeStepIdleUnit + w;
        if (int r = io.Read(kRegI2CData0, *out++); r != kRegOk)
            return kByModeStepGetData0 + r;
        if (bWord) {
            if (int r = io.Read(kRegI2CData1, *out++); r != kRegOk)
                return kByModeStepGetData1 + r;
        }
        bool bAdvanced = false;
        // Tests the whole length, not what is left, so the last unit of a longer read also pauses
        // and waits, and that wait can fail with dest already full. A single-byte read skips all
        // this.
        if (!bWord && length >= 2) {
            if (bAutoIncrement) {
                sub = static_cast<uint8_t>(sub + 1);
                bAdvanced = true;
            }
            mgr.Delay(pause);
            if (int w = io.WaitIdle(timeLimit); w != kIdleOk)
                return kByModeStepIdleByteNext + w;
        }
        if (bWord && length >= 4) {
            if (bAutoIncrement) {
                sub = static_cast<uint8_t>(sub + 2);
                bAdvanced = true;
            }
            mgr.Delay(pause);
            if (int w = io.WaitIdle(timeLimit); w != kIdleOk)
                return kByModeStepIdleWordNext + w;
        }
        // Without auto-increment sub stays put and the low bits written before the loop still
        // hold, so each unit reads the same sub-address.
        if (bAdvanced) {
            if (int r = io.Write(kRegI2CAddrWidth, SplitI2CAddress(sub, bWord).btLowBits); r != kRegOk)
                return kByModeStepAddrWidthNext + r;
        }
    }
    return kI2COk;
}

// Exactly 1 turns it on; 2 or any other value reads the one sub-address repeatedly.
constexpr uint32_t kAutoIncrementOn = 1;
constexpr PRELUDE_STEPS kByModePrelude = {kByModeStepIdlePrelude, kByModeStepGetEnable, kByModeStepSetEnable};

}  // namespace

int CUsbHidMgr::ReadI2C_ByMode(HidHandle handle, uint8_t reportType, uint8_t reportId, uint8_t slaveAddress,
                               uint8_t subAddress, uint32_t autoIncrement, uint8_t dataMode, uint8_t* dest,
                               uint32_t length, uint32_t timeLimit, uint32_t pause)
{
    if (dataMode != kDataModeByte && dataMode != kDataModeWord)
        return kByModeBadDataMode;
    if (dest == nullptr && length != 0)
        return kByModeBadDataMode;
    const bool bWord = dataMode == kDataModeWord;
    if (bWord && (subAddress & 1) != 0)
        return kByModeOddSubAddress;
    if (bWord && (length & 1) != 0)
        return kByModeOddLength;

    CRegIo io(*this, handle, reportType, reportId);
    // Slave address 0 means "leave the enable and slave registers as they are".
    const bool bSetSlave = slaveAddress != 0;
    // Declared after io, so it is destroyed first, while the io it was given still exists.
    CI2CEnable enable(io);
    if (int r = enable.Begin(timeLimit, kByModePrelude, bSetSlave); r != kI2COk)
        return r;
    if (bSetSlave) {
        if (int r = io.Write(kRegI2CSlave, slaveAddress); r != kRegOk)
            return kByModeStepSetSlave + r;
    }
    return ReadUnitsByMode(*this, io, subAddress, autoIncrement == kAutoIncrementOn, bWord, dest, length, timeLimit,
                           pause);
}

}  // namespace USBHID_MGR
