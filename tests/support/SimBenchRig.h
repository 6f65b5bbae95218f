// A simulated bench as the tools run on one, for the tests: a bench directory of
// its own (chip files, CSimBench) attached to a simulated backend on a fake clock,
// the bench's own lock directory, and the device facade over them. Chips are added
// as chip files, so that the tests drive what --simulate drives; the transfer
// settings that address a chip come from here too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "devlib/Usb46xxMgr.h"
#include "sim/SimBench.h"
#include "sim/SimHidBackend.h"
#include "tests/support/TempDir.h"
#include "transfer/TransferSettings.h"

namespace VTQ_TEST {

constexpr uint16_t kRigVID = 0x3A70;
constexpr uint16_t kRigPID = 0x4620;

// One chip of the bench.
struct RIG_CHIP {
    uint16_t wVID = kRigVID;
    uint16_t wPID = kRigPID;
    uint8_t btReportType = VTQ_SIM::kReportType2;
    uint32_t dwEepromSize = VTQ_SIM::kEeprom24C02Size;
    std::vector<uint8_t> vContent;  // the EEPROM from address 0; the rest is erased (0xFF)
    std::string strName;            // the chip file's name; empty: the bench's chip-<VID>-<PID>
};

// The report ID the front ends take for a report type: none on the 5-byte reports of type 0.
uint8_t ReportIdFor(uint8_t reportType);

class CSimBenchRig {
public:
    CSimBenchRig();
    ~CSimBenchRig();
    CSimBenchRig(const CSimBenchRig&) = delete;
    CSimBenchRig& operator=(const CSimBenchRig&) = delete;

    // Puts the chip's file on the bench and plugs it in now; its device. A chip the
    // bench refuses fails the test and gives kNoSimDevice.
    VTQ_SIM::SimDeviceId AddChip(const RIG_CHIP& chip = {});
    VTQ_SIM::CSimEeprom& Eeprom(VTQ_SIM::SimDeviceId device);

    std::string BenchDir() const { return m_Dir.File("bench"); }
    // What the front ends' wiring gives the facade on a bench: its backend, the locks
    // inside the bench, the clock; no device-ID store.
    USB46XX_MGR::USB46XX_DEPS Deps();
    // The facade, built at the first call (its construction selects a first chip).
    USB46XX_MGR::CUsb46xxMgr& Facade();
    // The settings of a transfer to the chip, as the window derives them.
    static VTQ_TRANSFER::TRANSFER_SETTINGS SettingsFor(const RIG_CHIP& chip);

    // In this order: the facade goes first, the directory last.
    VTQ_COMMON::CFakeClock m_Clock;
    CTempDir m_Dir{"vtq-bench"};
    VTQ_SIM::CSimHidBackend m_Sim{m_Clock};
    VTQ_SIM::CSimBench m_Bench;
    std::unique_ptr<USB46XX_MGR::INamedMutexProvider> m_pLocks;
    std::unique_ptr<USB46XX_MGR::CUsb46xxMgr> m_pFacade;
};

}  // namespace VTQ_TEST
