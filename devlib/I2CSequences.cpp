// The idle wait and the EEPROM read and write sequences through the chip's I2C master.
#include "devlib/I2CUnit.h"

namespace USBHID_MGR {

// Polls the control register until its start bit reads 0, with no sleep between polls. A failed
// read, the time limit or kIdlePollLimit busy polls end the wait early; with kNoTimeLimit only the
// poll count bounds a master that stays busy.
int CUsbHidMgr::WaitI2CIdle(HidHandle handle, uint32_t timeLimit, uint8_t reportType, uint8_t reportId)
{
    // Taken before the first read, so that read's own duration counts. The limit is inclusive:
    // with 100, an idle answer after 100 ms is accepted and one after 101 ms is late.
    const uint64_t start = m_pClock->NowMs();
    for (int poll = 1; poll <= kIdlePollLimit; ++poll) {
        uint8_t status = kI2CControlStart;
        if (ReadRegister(handle, kRegI2CControl, &status, 1, reportType, reportId) != kRegOk)
            return kIdleStatusReadFailed;
        // The time test comes first: an idle answer that arrived late still counts as late.
        if (timeLimit != kNoTimeLimit && m_pClock->NowMs() - start > timeLimit)
            return kIdleTimeLimit;
        if ((status & kI2CControlStart) == 0)
            return kIdleOk;
    }
    return kIdleStillBusy;
}

namespace {

constexpr PRELUDE_STEPS kReadPrelude = {kReadStepIdlePrelude, kReadStepGetEnable, kReadStepSetEnable};
constexpr PRELUDE_STEPS kWritePrelude = {kWriteStepIdlePrelude, kWriteStepGetEnable, kWriteStepSetEnable};

// Data mode and word alignment, checked before anything is sent.
int CheckTransferArgs(uint8_t dataMode, uint16_t startAddress, const void* buffer, uint16_t length, int oddWordCode)
{
    if (dataMode != kDataModeByte && dataMode != kDataModeWord)
        return kI2CBadDataMode;
    // A null buffer shares the data mode's code. With length 0 it passes, and the transfer then
    // runs its prelude but no unit.
    if (buffer == nullptr && length != 0)
        return kI2CBadDataMode;
    // Word units touch buffer[done + 1], so an even length keeps the last one inside the buffer: a
    // length of 5 would reach index 5.
    if (dataMode == kDataModeWord && ((startAddress & 1) != 0 || (length & 1) != 0))
        return oddWordCode;
    return kI2COk;
}

// Must be a value that no unit's wBlock takes, or the first unit would skip SetBlock.
constexpr uint32_t kNoBlockYet = 0xFFFF;
// Bits 0 to 2 of 0x0008 are 0..7: this marks "not set in this transfer yet".
constexpr int kNoAddrWidthYet = -1;

}  // namespace

int CUsbHidMgr::ReadI2C(HidHandle handle, uint8_t reportType, uint8_t reportId, uint8_t dataMode, uint16_t startAddress,
                        uint8_t* dest, uint16_t length, uint32_t timeLimit, const ProgressCallback& progress,
                        uint32_t pause)
{
    if (int r = CheckTransferArgs(dataMode, startAddress, dest, length, kReadStepOddWord); r != kI2COk)
        return r;
    CRegIo io(*this, handle, reportType, reportId);
    CI2CEnable enable(io);
    if (int r = enable.Begin(timeLimit, kReadPrelude, true); r != kI2COk)
        return r;

    const bool bWord = dataMode == kDataModeWord;
    const uint32_t unit = bWord ? 2 : 1;
    uint16_t address = startAddress;
    // Both memories start empty on each call, so the first unit sets block and low bits even if an
    // earlier transfer left the same values.
    uint32_t currentBlock = kNoBlockYet;
    int lastLowBits = kNoAddrWidthYet;
    int result = kI2COk;
    for (uint32_t done = 0; done < length; done += unit) {
        const I2C_UNIT_ADDR ua = SplitI2CAddress(address, bWord);
        if (ua.wBlock != currentBlock) {
            if ((result = io.SetBlock(ua.wBlock, kReadStepGetSlave, kReadStepSetSlave)) != kI2COk)
                break;
            currentBlock = ua.wBlock;
        }
        // Outside lean mode the low bits are set for every unit; in lean mode a unit with the same
        // bits as the one before skips the step.
        if (!m_bLean || ua.btLowBits != lastLowBits) {
            if ((result = io.SetAddrWidth(ua.btLowBits, kReadStepGetAddrWidth, kReadStepSetAddrWidth)) != kI2COk)
                break;
            lastLowBits = ua.btLowBits;
        }
        if (int r = io.Write(kRegI2CControl, ua.btReadCtl); r != kRegOk) {
            result = kReadStepStart + r;
            break;
        }
        if (int w = io.WaitIdle(timeLimit); w != kIdleOk) {
            result = kReadStepIdleUnit + w;
            break;
        }
        if (int r = io.Read(kRegI2CData0, dest[done]); r != kRegOk) {
            result = kReadStepGetData0 + r;
            break;
        }
        if (bWord) {
            if (int r = io.Read(kRegI2CData1, dest[done + 1]); r != kRegOk) {
                result = kReadStepGetData1 + r;
                break;
            }
        }
        // Wraps at 16 bits: a word read of 4 bytes from 0xFFFE takes its second unit from 0x0000.
        address = static_cast<uint16_t>(address + unit);
        Delay(pause);
        // Reports the offset of the unit just finished, not the bytes done: 4 bytes give 0, 1, 2,
        // 3 in byte mode and 0, 2 in word mode, so the second argument never reaches length.
        if (progress)
            progress(length, static_cast<uint16_t>(done));
    }
    // After a failure dest keeps the units read before it.
    return result;
}

int CUsbHidMgr::WriteI2C(HidHandle handle, uint8_t reportType, uint8_t reportId, uint8_t dataMode,
                         uint16_t startAddress, const uint8_t* src, uint16_t length, uint32_t timeLimit,
                         const ProgressCallback& progress, uint32_t pause)
{
    if (int r = CheckTransferArgs(dataMode, startAddress, src, length, kWriteStepOddWord); r != kI2COk)
        return r;
    CRegIo io(*this, handle, reportType, reportId);
    CI2CEnable enable(io);
    if (int r = enable.Begin(timeLimit, kWritePrelude, true); r != kI2COk)
        return r;

    const bool bWord = dataMode == kDataModeWord;
    const uint32_t unit = bWord ? 2 : 1;
    uint16_t address = startAddress;
    uint32_t currentBlock = kNoBlockYet;
    int lastLowBits = kNoAddrWidthYet;
    int result = kI2COk;
    for (uint32_t done = 0; done < length; done += unit) {
        const I2C_UNIT_ADDR ua = SplitI2CAddress(address, bWord);
        if (ua.wBlock != currentBlock) {
            if ((result = io.SetBlock(ua.wBlock, kWriteStepGetSlave, kWriteStepSetSlave)) != kI2COk)
                break;
            currentBlock = ua.wBlock;
        }
        // The master must be idle before its data registers are loaded; kWriteStepIdleBefore sets
        // this wait apart from the one after the start.
        if (int w = io.WaitIdle(timeLimit); w != kIdleOk) {
            result = kWriteStepIdleBefore + w;
            break;
        }
        if (int r = io.Write(kRegI2CData0, src[done]); r != kRegOk) {
            result = kWriteStepSetData0 + r;
            break;
        }
        if (bWord) {
            if (int r = io.Write(kRegI2CData1, src[done + 1]); r != kRegOk) {
                result = kWriteStepSetData1 + r;
                break;
            }
        }
        if (!m_bLean || ua.btLowBits != lastLowBits) {
            if ((result = io.SetAddrWidth(ua.btLowBits, kWriteStepGetAddrWidth, kWriteStepSetAddrWidth)) != kI2COk)
                break;
            lastLowBits = ua.btLowBits;
        }
        // Comes last of the unit's writes because it starts the transfer: data and address bits
        // must already be in place.
        if (int r = io.Write(kRegI2CControl, ua.btWriteCtl); r != kRegOk) {
            result = kWriteStepStart + r;
            break;
        }
        if (int w = io.WaitIdle(timeLimit); w != kIdleOk) {
            result = kWriteStepIdleAfter + w;
            break;
        }
        address = static_cast<uint16_t>(address + unit);
        Delay(pause);
        if (progress)
            progress(length, static_cast<uint16_t>(done));
    }
    // Units before the failing step have already been sent, so an error does not mean that the
    // device is unchanged.
    return result;
}

}  // namespace USBHID_MGR
