// What a front end's main() wires under the device facade: the simulated bench or
// the Linux hidraw backend, the machine-wide locks, the device-ID store and the
// clock. The window and the CLI take their devices from here alike.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devlib/Usb46xxMgr.h"

namespace VTQ_SIM {
class CSimBench;
class CSimHidBackend;
}  // namespace VTQ_SIM

namespace VTQ_WIRING {

// $XDG_DATA_HOME/vtq4620/bench, else ~/.local/share/vtq4620/bench; "" when the user
// has no data folder (VTQ_COMMON::UserDataDirectory says why).
std::string DefaultBenchDirectory();
// The simulated bench's own lock directory, inside the bench.
constexpr const char* kBenchLockDirName = "locks";
std::string BenchLockDirectory(const std::string& benchDir);

struct WIRING_OPTIONS {
    bool bSimulate = false;
    std::string strBenchDir;  // empty: the default bench
};

enum EWiringResult {
    WIRING_OK = 0,
    WIRING_BENCH_FAILED = 1,         // the simulated bench cannot be opened or attached
    WIRING_NO_HARDWARE_BACKEND = 2,  // this build talks to no real hardware
    WIRING_BENCH_MISSING = 3,        // the simulated bench's directory does not exist
};

class CDeviceWiring {
public:
    CDeviceWiring();
    ~CDeviceWiring();
    CDeviceWiring(const CDeviceWiring&) = delete;
    CDeviceWiring& operator=(const CDeviceWiring&) = delete;

    // Builds the backend and the platform pieces. An EWiringResult; on failure `error`
    // says why. `notes` gets what the user should hear besides (chip files that were
    // refused). A missing bench directory is never created here.
    int Open(const WIRING_OPTIONS& options, std::string& error, std::vector<std::string>& notes);

    // Valid after a successful Open, for as long as this object lives; the facade
    // built from them must be destroyed first.
    const USB46XX_MGR::USB46XX_DEPS& Deps() const { return m_Deps; }
    const std::string& BenchDirectory() const { return m_strBenchDir; }
    // The backend's failed opens since the last call, in the system's words.
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> TakeOpenFailures()
    {
        return m_Deps.pBackend != nullptr ? m_Deps.pBackend->TakeOpenFailures()
                                          : std::vector<USBHID_MGR::HID_OPEN_FAILURE>{};
    }

private:
    struct PLATFORM;
    std::unique_ptr<PLATFORM> m_pPlatform;
    std::unique_ptr<VTQ_SIM::CSimHidBackend> m_pSim;
    std::unique_ptr<VTQ_SIM::CSimBench> m_pBench;
    std::unique_ptr<USBHID_MGR::IHidBackend> m_pHardware;
    USB46XX_MGR::USB46XX_DEPS m_Deps;
    std::string m_strBenchDir;
};

}  // namespace VTQ_WIRING
