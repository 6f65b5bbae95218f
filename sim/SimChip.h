// CSimChip: one chip's 16-bit register space as the device library reaches it
// through HID reports: the chip-ID registers, the I2C master with its busy bit
// driving an attached CSimEeprom, and a plain byte store for every other
// register. It decodes the report frames of the three report types byte for
// byte and refuses any frame that is not exactly one of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/Clock.h"
#include "devlib/UsbHidCodes.h"
#include "sim/SimEeprom.h"

namespace VTQ_SIM {

// Registers the chip gives a meaning to.
constexpr uint16_t kRegI2CAddrWidth = 0x0008;  // bits 0-1 high address bits, bit 2 byte mode
constexpr uint16_t kRegI2CData0 = 0x0009;
constexpr uint16_t kRegI2CData1 = 0x000A;
constexpr uint16_t kRegI2CControl = 0x000B;  // bit 7 start/busy, bit 6 write, bits 0-5 address
constexpr uint16_t kRegI2CEnable = 0x0100;   // bit 0: master enabled
constexpr uint16_t kRegI2CSlave = 0x0110;    // 7-bit slave address, bits 0-2 the EEPROM block
constexpr uint16_t kRegI2CSpeed = 0x0111;
constexpr uint16_t kRegChipIdHigh = 0x7FF2;
constexpr uint16_t kRegChipIdLow = 0x7FF3;

constexpr uint8_t kCtrlStartBusy = 0x80;
constexpr uint8_t kCtrlWrite = 0x40;
constexpr uint8_t kCtrlAddressMask = 0x3F;
constexpr uint8_t kAddrWidthByteMode = 0x04;
constexpr uint8_t kEnableBit = 0x01;
constexpr uint8_t kEepromSlaveBase = 0x50;  // 24Cxx answer on 0x50..0x57
constexpr uint8_t kSlaveBlockMask = 0x07;

// Report types and their report byte lengths, report-ID byte included: the device
// library's, so that both sides of the reports name them alike.
using USBHID_MGR::kReportLength0;
using USBHID_MGR::kReportLength1;
using USBHID_MGR::kReportLength2;
using USBHID_MGR::kReportType0;
using USBHID_MGR::kReportType1;
using USBHID_MGR::kReportType2;
// Length of the reports of a report type; 0 for an unknown type.
size_t ReportLengthOfType(uint8_t reportType);

// Frame markers.
constexpr uint8_t kType0Prefix = 0x60;
constexpr uint8_t kType0AddressTag = 0x10;
constexpr uint8_t kType0DataTag = 0x20;
constexpr uint8_t kType1AddressTag = 0x90;
constexpr uint8_t kType1DataTag = 0xA0;
constexpr uint8_t kDataMarker = 0x01;
constexpr uint8_t kType2CountFlag = 0x80;
constexpr uint8_t kType2MaxData = 4;
// The bytes of a reply that carry no value.
constexpr uint8_t kReplyFillByte = 0xEE;

constexpr uint16_t kDefaultChipId = 0x8012;
constexpr uint32_t kBusyForever = 0xFFFFFFFF;
// Most polls a bench chip may stay busy after a start; the library gives up after ten.
constexpr uint32_t kMaxBusyPolls = 1000;

struct SIM_CHIP_CONFIG {
    uint16_t wChipId = kDefaultChipId;
    uint32_t dwEepromSize = kEeprom24C02Size;
    uint32_t dwWriteCycleUs = kDefaultWriteCycleUs;
    // Polls of 0x000B that read busy after each started transaction; a read's
    // byte reaches 0x0009/0x000A only once they are over.
    uint32_t dwBusyPolls = 0;
    // Seeded faults of the master and the EEPROM cells (null: none).
    std::shared_ptr<CSimFaults> pFaults;
};

// How the next answer of the chip is garbled.
enum class SIM_GARBLE : uint8_t {
    kNone,
    kValue,     // the value bytes changed
    kRegister,  // the value of a neighbouring register instead, without the asked one's side effects
};

class CSimChip {
public:
    CSimChip(VTQ_COMMON::IClock& clock, const SIM_CHIP_CONFIG& config, EepromStorage storage = nullptr);

    // Report side. reportType and reportId are those of the interface the report
    // travels on (the ID is not looked at for type 0). false: the frame is refused
    // and the chip state is unchanged.
    bool HandleOutputReport(uint8_t reportType, uint8_t reportId, const uint8_t* data, size_t length);
    // Fills the reply of the pending read; false when no read is pending, the
    // length is not the type's or byte 0 is not the interface's report ID. garble:
    // a fault of the answer, salt the number that picks the wrong value or register.
    bool HandleInputReport(uint8_t reportType, uint8_t reportId, uint8_t* data, size_t length,
                           SIM_GARBLE garble = SIM_GARBLE::kNone, uint32_t salt = 0);

    // Register side, as the frames use it: reads have the side effects of the
    // hardware (a poll of 0x000B counts down the busy bit, the last one hands a
    // read's byte to the data registers), writes of 0x000B with bit 7 start a
    // transaction unless the master is busy.
    uint8_t ReadRegister(uint16_t address);
    void WriteRegister(uint16_t address, uint8_t value);

    // Test side, no side effects. Poking 0x000B does not start a transaction.
    uint8_t PeekRegister(uint16_t address) const { return m_btRegs[address]; }
    void PokeRegister(uint16_t address, uint8_t value) { m_btRegs[address] = value; }

    CSimEeprom& Eeprom() { return m_Eeprom; }
    const CSimEeprom& Eeprom() const { return m_Eeprom; }
    uint16_t ChipId() const;
    void SetChipId(uint16_t chipId);
    void SetBusyPolls(uint32_t polls) { m_dwBusyPolls = polls; }
    // Fault: the next polls reads of 0x000B show busy whatever the master does
    // (kBusyForever: it never clears). 0 lifts it.
    void ForceBusy(uint32_t polls) { m_dwForcedBusy = polls; }
    // Transactions the master ran (started with the enable bit set, while idle).
    uint32_t TransactionCount() const { return m_dwTransactions; }
    // Starts not run: master disabled or still busy.
    uint32_t IgnoredStarts() const { return m_dwIgnoredStarts; }

private:
    enum class PENDING : uint8_t { kNone, kAddress, kRead4 };

    // poll false: 0x000B shows its busy bit without counting as a poll (it is only
    // a neighbour of the register a type 2 read asked for).
    uint8_t ReadRegisterAs(uint16_t address, bool poll);
    bool IsMasterBusy() const { return m_dwForcedBusy != 0 || m_dwBusyLeft != 0; }
    void RunTransaction(uint8_t control);
    void LatchReadData();
    bool DecodeType0(const uint8_t* data);
    bool DecodeType1(uint8_t reportId, const uint8_t* data);
    bool DecodeType2(uint8_t reportId, const uint8_t* data);

    std::array<uint8_t, 0x10000> m_btRegs{};
    CSimEeprom m_Eeprom;
    uint32_t m_dwBusyPolls;
    std::shared_ptr<CSimFaults> m_pFaults;
    uint32_t m_dwBusyLeft = 0;
    uint32_t m_dwForcedBusy = 0;
    uint32_t m_dwTransactions = 0;
    uint32_t m_dwIgnoredStarts = 0;
    // A read's bytes on their way to 0x0009/0x000A while the master is busy.
    std::array<uint8_t, 2> m_btLatch{};
    uint8_t m_nLatchCount = 0;
    PENDING m_nPending = PENDING::kNone;
    uint8_t m_btPendingType = 0;
    uint16_t m_wPendingAddress = 0;
};

}  // namespace VTQ_SIM
