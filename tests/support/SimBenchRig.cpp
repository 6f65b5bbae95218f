/*
 * Builds a simulated bench in a temporary directory and hands out what tests need to work on it.
 * The constructor opens the bench, attaches it to the simulated backend and makes the locks;
 * AddChip then brings in chips through the bench, and Facade puts the device manager on top of the
 * same backend, clock and locks. Chips are best added before the first call of Facade, which is
 * when the manager is constructed.
 */
#include "tests/support/SimBenchRig.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "wiring/DeviceWiring.h"
#include "wiring/HardwareBackend.h"

namespace VTQ_TEST {

uint8_t ReportIdFor(uint8_t reportType) { return reportType == VTQ_SIM::kReportType0 ? 0 : 1; }

CSimBenchRig::CSimBenchRig()
{
    // Attach is tried only after Open has succeeded.
    if (m_Bench.Open(BenchDir()) != VTQ_SIM::kBenchOk || m_Bench.Attach(m_Sim) != VTQ_SIM::kBenchOk) {
        ADD_FAILURE() << "cannot open the bench " << BenchDir();
        throw std::runtime_error("cannot open the bench " + BenchDir());
    }
    // A bench switches the report record off for the hours a tool runs; tests read it.
    m_Sim.SetRecording(true);
    m_pLocks = VTQ_WIRING::MakeBenchLocks(VTQ_WIRING::BenchLockDirectory(BenchDir()));
}

CSimBenchRig::~CSimBenchRig()
{
    // The facade works on the backend, so it has to go before the bench is detached from it.
    m_pFacade.reset();
    m_Bench.Detach();
}

VTQ_SIM::SimDeviceId CSimBenchRig::AddChip(const RIG_CHIP& chip)
{
    VTQ_SIM::SIM_CHIP_FILE file;
    file.strName = chip.strName;
    file.wVID = chip.wVID;
    file.wPID = chip.wPID;
    file.btReportType = chip.btReportType;
    file.dwEepromSize = chip.dwEepromSize;
    std::string name;
    // The bench reports in `name` what the chip is called, which is needed below when chip.strName
    // is empty.
    if (m_Bench.AddChip(file, chip.vContent.data(), chip.vContent.size(), &name) != VTQ_SIM::kBenchOk) {
        std::string why;
        for (const auto& line : m_Bench.LastErrors())
            why += " " + line;
        ADD_FAILURE() << "the bench refuses the chip:" << why;
        return VTQ_SIM::kNoSimDevice;
    }
    // The rescan plugs the new file in; only then can DeviceOf find its device.
    m_Bench.Rescan();
    const VTQ_SIM::SimDeviceId device = m_Bench.DeviceOf(name);
    EXPECT_NE(device, VTQ_SIM::kNoSimDevice) << "chip " << name << " not plugged in";
    return device;
}

VTQ_SIM::CSimEeprom& CSimBenchRig::Eeprom(VTQ_SIM::SimDeviceId device)
{
    // The backend keeps every chip it had, unplugged or not.
    const std::shared_ptr<VTQ_SIM::CSimChip> chip = m_Sim.Chip(device);
    // The reference returned below stays valid after this local pointer has gone, because the
    // backend holds the chip too.
    if (!chip)
        throw std::runtime_error("no chip at device " + std::to_string(device));
    return chip->Eeprom();
}

// The pointers are borrowed from the rig, which must outlive whatever is built on them.
USB46XX_MGR::USB46XX_DEPS CSimBenchRig::Deps()
{
    USB46XX_MGR::USB46XX_DEPS deps;
    deps.pBackend = &m_Sim;
    deps.pClock = &m_Clock;
    deps.pMutexes = m_pLocks.get();
    return deps;
}

USB46XX_MGR::CUsb46xxMgr& CSimBenchRig::Facade()
{
    if (!m_pFacade)
        m_pFacade = std::make_unique<USB46XX_MGR::CUsb46xxMgr>(Deps());
    return *m_pFacade;
}

VTQ_TRANSFER::TRANSFER_SETTINGS CSimBenchRig::SettingsFor(const RIG_CHIP& chip)
{
    VTQ_TRANSFER::TRANSFER_SETTINGS settings;
    settings.wSelVID = chip.wVID;
    settings.wSelPID = chip.wPID;
    settings.btReportId = ReportIdFor(chip.btReportType);
    return settings;
}

}  // namespace VTQ_TEST
