// Shared rig of the device library tests: a simulated bus on a fake clock, chip
// devices of each report type, and a decoder that turns the recorded reports back
// into register reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "devlib/INamedMutex.h"
#include "devlib/UsbHidMgr.h"
#include "devlib/deviceid/IDeviceIdStore.h"
#include "sim/SimHidBackend.h"

namespace DEVLIB_TEST {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kChipVid = 0x3A70;
constexpr uint16_t kChipPid = 0x4620;
constexpr uint8_t kReportId = 1;

inline VTQ_SIM::SIM_INTERFACE ChipInterface(uint8_t reportType, uint8_t reportId = kReportId)
{
    VTQ_SIM::SIM_INTERFACE itf;
    itf.nKind = VTQ_SIM::SIM_IF_KIND::kChip;
    itf.btReportType = reportType;
    itf.btReportId = reportId;
    return itf;
}

inline VTQ_SIM::SIM_INTERFACE KeyboardInterface()
{
    VTQ_SIM::SIM_INTERFACE itf;
    itf.nKind = VTQ_SIM::SIM_IF_KIND::kKeyboard;
    return itf;
}

inline VTQ_SIM::SIM_DEVICE_CONFIG ChipDevice(uint8_t reportType, uint16_t vid = kChipVid, uint16_t pid = kChipPid,
                                             uint32_t eepromSize = VTQ_SIM::kEeprom24C02Size)
{
    VTQ_SIM::SIM_DEVICE_CONFIG cfg;
    cfg.wVID = vid;
    cfg.wPID = pid;
    cfg.Chip.dwEepromSize = eepromSize;
    cfg.vInterfaces = {ChipInterface(reportType)};
    return cfg;
}

// One register access as the chip saw it, decoded from the recorded reports.
struct REG_OP {
    bool bWrite;
    uint16_t wAddress;
    uint8_t btValue;
    bool operator==(const REG_OP& o) const
    {
        return bWrite == o.bWrite && wAddress == o.wAddress && btValue == o.btValue;
    }
};

inline std::ostream& operator<<(std::ostream& os, const REG_OP& op)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %04X=%02X", op.bWrite ? "W" : "R", op.wAddress, op.btValue);
    return os << buf;
}

inline REG_OP W(uint16_t a, uint8_t v) { return {true, a, v}; }
inline REG_OP R(uint16_t a, uint8_t v) { return {false, a, v}; }

// Accepted reports of one report type back to register accesses; type 2 reads
// report the first of the four bytes, multi-byte writes one op per byte.
std::vector<REG_OP> DecodeOps(const std::vector<VTQ_SIM::SIM_REPORT_RECORD>& records, uint8_t reportType);

// Only the ops on one register.
std::vector<REG_OP> OpsOn(const std::vector<REG_OP>& ops, uint16_t address);

std::vector<Bytes> OutReports(const std::vector<VTQ_SIM::SIM_REPORT_RECORD>& records);

// A simulated bus on a fake clock with the transport over it.
class CSimRig : public ::testing::Test {
protected:
    VTQ_COMMON::CFakeClock m_Clock;
    VTQ_SIM::CSimHidBackend m_Backend{m_Clock};
    USBHID_MGR::CUsbHidMgr m_Hid{&m_Backend, &m_Clock};

    std::vector<REG_OP> Ops(uint8_t reportType) const { return DecodeOps(m_Backend.Records(), reportType); }
};

// A recursive lock that records every lock and unlock, by name.
class CRecordingMutexes final : public USB46XX_MGR::INamedMutexProvider {
public:
    struct STATS {
        int nLocks = 0;
        int nUnlocks = 0;
        int nDepth = 0;
        int nMaxDepth = 0;
    };

    std::unique_ptr<USB46XX_MGR::INamedMutex> Open(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;
    std::unique_ptr<USB46XX_MGR::INamedMutex> Create(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;

    bool m_bExisting = false;  // Open finds the locks
    bool m_bCreateFails = false;
    int m_nLockResult = USB46XX_MGR::kLockOk;  // what every Lock gives (not kLockOk: refused)
    std::vector<std::string> m_vCalls;         // "open <name>", "create <name>"
    std::map<std::string, STATS> m_mapStats;
};

// A store of device-ID groups held in memory, enciphered with kGroupKey.
class CMemoryIdStore final : public DEVICEID_MGR::IDeviceIdStore {
public:
    bool OpenGroup(const std::string& group) override { return m_mapGroups.count(group) != 0; }
    bool QueryValue(const std::string& group, const std::string& name, std::string& value) override;
    bool GetGroupKey(std::string& passphrase) override
    {
        passphrase = kGroupKey;
        return true;
    }

    static constexpr const char* kGroupKey = "VTQ4620T";
    // Adds "identity,cipher" for one of the identities below.
    void AddEntry(const std::string& group, const std::string& identity);

    std::map<std::string, std::vector<std::string>> m_mapGroups;
};

}  // namespace DEVLIB_TEST
