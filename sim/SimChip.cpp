// The chip's registers and its I2C master.
#include "sim/SimChip.h"

#include "common/Trace.h"
#include "sim/SimFaults.h"

namespace VTQ_SIM {

namespace {

// Register values after power-up: the slave address points at the EEPROM.
constexpr uint8_t kResetSlave = kEepromSlaveBase;

}  // namespace

// The 0 for an unknown type doubles as a validity test: CreateChipFile refuses a chip whose type
// gives it.
size_t ReportLengthOfType(uint8_t reportType)
{
    switch (reportType) {
    case kReportType0:
        return kReportLength0;
    case kReportType1:
        return kReportLength1;
    case kReportType2:
        return kReportLength2;
    default:
        return 0;
    }
}

CSimChip::CSimChip(VTQ_COMMON::IClock& clock, const SIM_CHIP_CONFIG& config, EepromStorage storage)
    : m_Eeprom(clock, config.dwEepromSize, std::move(storage)), m_dwBusyPolls(config.dwBusyPolls),
      m_pFaults(config.pFaults)
{
    m_Eeprom.SetWriteCycleUs(config.dwWriteCycleUs);
    m_Eeprom.SetFaults(config.pFaults);
    m_btRegs[kRegI2CSlave] = kResetSlave;
    SetChipId(config.wChipId);
}

uint16_t CSimChip::ChipId() const
{
    return static_cast<uint16_t>((m_btRegs[kRegChipIdHigh] << 8) | m_btRegs[kRegChipIdLow]);
}

void CSimChip::SetChipId(uint16_t chipId)
{
    m_btRegs[kRegChipIdHigh] = static_cast<uint8_t>(chipId >> 8);
    m_btRegs[kRegChipIdLow] = static_cast<uint8_t>(chipId);
}

uint8_t CSimChip::ReadRegister(uint16_t address) { return ReadRegisterAs(address, true); }

// Only the control register depends on the master's state; with poll false its busy bit is
// computed but no counter moves and no data is handed over.
uint8_t CSimChip::ReadRegisterAs(uint16_t address, bool poll)
{
    if (address != kRegI2CControl)
        return m_btRegs[address];
    // Taken before the countdown, so the poll that uses up the last count still reads busy: with
    // m_dwBusyLeft at 2, two polls show bit 7 set and the third shows it clear.
    const bool busy = IsMasterBusy();
    if (poll) {
        // A forced busy runs out first while m_dwBusyLeft stands still, so 3 forced polls and 2
        // left make five busy reads.
        if (m_dwForcedBusy != 0) {
            if (m_dwForcedBusy != kBusyForever)
                --m_dwForcedBusy;
        } else if (m_dwBusyLeft != 0 && --m_dwBusyLeft == 0) {
            LatchReadData();
        }
    }
    const uint8_t stored = static_cast<uint8_t>(m_btRegs[kRegI2CControl] & ~kCtrlStartBusy);
    return busy ? static_cast<uint8_t>(stored | kCtrlStartBusy) : stored;
}

void CSimChip::WriteRegister(uint16_t address, uint8_t value)
{
    switch (address) {
    case kRegChipIdHigh:
    case kRegChipIdLow:
        return;  // read-only
    case kRegI2CControl:
        if ((value & kCtrlStartBusy) && IsMasterBusy()) {
            // A busy master does not take a new command, nor its address bits.
            ++m_dwIgnoredStarts;
            VTQ_COMMON::Trace("sim: I2C start 0x%02X ignored, master busy", value);
            return;
        }
        // Bit 7 is not stored, because ReadRegisterAs derives it from the counters. A write
        // without it is stored even while the master is busy.
        m_btRegs[address] = static_cast<uint8_t>(value & ~kCtrlStartBusy);
        if (value & kCtrlStartBusy)
            RunTransaction(value);
        return;
    default:
        m_btRegs[address] = value;
        return;
    }
}

// Expects an idle master, which WriteRegister has checked. The EEPROM is accessed at once; the
// busy polls only delay when a read's bytes become visible.
void CSimChip::RunTransaction(uint8_t control)
{
    if (!(m_btRegs[kRegI2CEnable] & kEnableBit)) {
        ++m_dwIgnoredStarts;
        VTQ_COMMON::Trace("sim: I2C start 0x%02X ignored, master not enabled", control);
        return;
    }
    ++m_dwTransactions;
    m_dwBusyLeft = m_dwBusyPolls;
    if (m_pFaults)
        if (const uint32_t stuck = m_pFaults->NextStart(); stuck != 0)
            m_dwForcedBusy = stuck;

    const uint8_t addrWidth = m_btRegs[kRegI2CAddrWidth];
    const uint8_t slave = m_btRegs[kRegI2CSlave];
    const bool write = (control & kCtrlWrite) != 0;
    const bool byteMode = (addrWidth & kAddrWidthByteMode) != 0;
    uint8_t address;
    size_t count;
    // In byte mode a width register of 0x06 and address bits 0x05 give (2 << 6) | 5 = 0x85. In
    // word mode 0x01 and 0x05 give word 0x45, hence byte address 0x8A and two bytes.
    if (byteMode) {
        address = static_cast<uint8_t>(((addrWidth & 0x03) << 6) | (control & kCtrlAddressMask));
        count = 1;
    } else {
        const uint8_t word = static_cast<uint8_t>(((addrWidth & 0x01) << 6) | (control & kCtrlAddressMask));
        address = static_cast<uint8_t>(word << 1);
        count = 2;
    }

    // Only 0x50..0x57 has a part on the bus; any other slave does not acknowledge.
    const bool eepromAddressed = (slave & ~kSlaveBlockMask) == kEepromSlaveBase;
    const uint8_t block = static_cast<uint8_t>(slave & kSlaveBlockMask);
    // One line per EEPROM transaction under --trace: what a run sent and read, byte by byte.
    if (eepromAddressed)
        VTQ_COMMON::Trace("sim: EEPROM %s 0x%03X", write ? "write" : "read", block * 256u + address);
    if (write) {
        if (eepromAddressed)
            m_Eeprom.Write(block, address, &m_btRegs[kRegI2CData0], count);  // 0x0009, 0x000A adjacent
        return;
    }
    // Filled beforehand, so a read from a slave that does not acknowledge yields kBusIdleByte.
    m_btLatch.fill(kBusIdleByte);
    if (eepromAddressed)
        m_Eeprom.Read(block, address, m_btLatch.data(), count);
    m_nLatchCount = static_cast<uint8_t>(count);
    if (m_dwBusyLeft == 0)
        LatchReadData();
}

// A one-byte read leaves 0x000A as it was. Clearing the count matters for a later write: its
// countdown also ends here and must then copy nothing.
void CSimChip::LatchReadData()
{
    for (uint8_t i = 0; i < m_nLatchCount; ++i)
        m_btRegs[kRegI2CData0 + i] = m_btLatch[i];
    m_nLatchCount = 0;
}

}  // namespace VTQ_SIM
