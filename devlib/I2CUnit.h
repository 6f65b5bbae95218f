// Helpers shared by the I2C sequences: one-byte register access bound to an open
// handle, and the split of an EEPROM address over the I2C master's registers.
#pragma once

#include <cstdint>

#include "devlib/UsbHidMgr.h"

namespace USBHID_MGR {

// One-byte register access on one handle with one report type and report ID, fixed
// for the whole sequence.
class CRegIo {
public:
    CRegIo(CUsbHidMgr& mgr, HidHandle handle, uint8_t reportType, uint8_t reportId)
        : m_Mgr(mgr), m_hHandle(handle), m_btReportType(reportType), m_btReportId(reportId)
    {
    }
    int Read(uint16_t reg, uint8_t& value)
    {
        return m_Mgr.ReadRegister(m_hHandle, reg, &value, 1, m_btReportType, m_btReportId);
    }
    int Write(uint16_t reg, uint8_t value)
    {
        return m_Mgr.WriteRegister(m_hHandle, reg, &value, 1, m_btReportType, m_btReportId);
    }
    int WaitIdle(uint32_t timeLimit) { return m_Mgr.WaitI2CIdle(m_hHandle, timeLimit, m_btReportType, m_btReportId); }

    // Read-modify-write of 0x0008: bits 3 to 7 kept, bits 0 to 2 replaced. A failure
    // gives getBase or setBase plus the register code.
    int SetAddrWidth(uint8_t lowBits, int getBase, int setBase)
    {
        uint8_t value = 0;
        if (int r = Read(kRegI2CAddrWidth, value); r != 0)
            return getBase + r;
        value = static_cast<uint8_t>((value & ~kI2CAddrWidthMask) | (lowBits & kI2CAddrWidthMask));
        if (int r = Write(kRegI2CAddrWidth, value); r != 0)
            return setBase + r;
        return 0;
    }
    // The block bits of 0x0110, read and written. The bits above the block are the
    // 24Cxx family's, not the value read: a garbled answer, or an earlier read of
    // another slave (ReadI2C_ByMode writes its slave whole), would otherwise point every
    // EEPROM transfer from then on at no part at all, and every pass would read 0xFF
    // alike. The read stays for its step's code.
    int SetBlock(uint16_t block, int getBase, int setBase)
    {
        uint8_t value = 0;
        if (int r = Read(kRegI2CSlave, value); r != 0)
            return getBase + r;
        value = static_cast<uint8_t>(kI2CEepromSlave | (block & kI2CBlockMask));
        if (int r = Write(kRegI2CSlave, value); r != 0)
            return setBase + r;
        return 0;
    }

private:
    CUsbHidMgr& m_Mgr;
    HidHandle m_hHandle;
    uint8_t m_btReportType;
    uint8_t m_btReportId;
};

// The step bases of a sequence's prelude, each sequence with its own.
struct PRELUDE_STEPS {
    int nIdle;       // the idle wait before anything else
    int nGetEnable;  // the read of 0x0100
    int nSetEnable;  // its write with the enable bit set
};

// The prelude and restore the three sequences share. Begin waits until the master is
// idle and, when asked, sets the enable bit of 0x0100; once that bit is set, leaving
// the sequence writes 0x0100 back as it was read with the bit cleared, whatever the
// sequence's result (the restore's own result is never looked at).
class CI2CEnable {
public:
    explicit CI2CEnable(CRegIo& io) : m_Io(io) {}
    ~CI2CEnable()
    {
        if (m_bRestore)
            m_Io.Write(kRegI2CEnable, m_btRestore);
    }
    CI2CEnable(const CI2CEnable&) = delete;
    CI2CEnable& operator=(const CI2CEnable&) = delete;

    // 0, or a step base of `steps` plus the idle wait's or the register's code.
    int Begin(uint32_t timeLimit, const PRELUDE_STEPS& steps, bool bSetEnable)
    {
        if (int w = m_Io.WaitIdle(timeLimit); w != kIdleOk)
            return steps.nIdle + w;
        if (!bSetEnable)
            return kI2COk;
        uint8_t saved = 0;
        if (int r = m_Io.Read(kRegI2CEnable, saved); r != kRegOk)
            return steps.nGetEnable + r;
        if (int r = m_Io.Write(kRegI2CEnable, static_cast<uint8_t>(saved | kI2CEnableBit)); r != kRegOk)
            return steps.nSetEnable + r;
        m_btRestore = static_cast<uint8_t>(saved & ~kI2CEnableBit);
        m_bRestore = true;
        return kI2COk;
    }

private:
    CRegIo& m_Io;
    bool m_bRestore = false;
    uint8_t m_btRestore = 0;
};

// Where one unit (a byte, or a 16-bit word) of an EEPROM address goes.
struct I2C_UNIT_ADDR {
    uint16_t wBlock;     // A / 256; its low three bits go into 0x0110
    uint8_t btLowBits;   // bits 0 to 2 of 0x0008
    uint8_t btReadCtl;   // 0x000B for a read
    uint8_t btWriteCtl;  // 0x000B for a write
};

inline I2C_UNIT_ADDR SplitI2CAddress(uint16_t address, bool bWordMode)
{
    const auto low = static_cast<uint8_t>(address & 0xFF);
    I2C_UNIT_ADDR out{};
    out.wBlock = static_cast<uint16_t>(address >> 8);
    uint8_t ctlBits = 0;
    if (bWordMode) {
        out.btLowBits = static_cast<uint8_t>(low >> 7);
        ctlBits = static_cast<uint8_t>((low & 0x7F) >> 1);
    } else {
        out.btLowBits = static_cast<uint8_t>(kI2CByteModeBit + (low >> 6));
        ctlBits = static_cast<uint8_t>(low & 0x3F);
    }
    out.btReadCtl = static_cast<uint8_t>(kI2CControlStart | ctlBits);
    out.btWriteCtl = static_cast<uint8_t>(kI2CControlStart | kI2CControlWrite | ctlBits);
    return out;
}

}  // namespace USBHID_MGR
