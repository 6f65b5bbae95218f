/*
 * Picks one HID backend, simulated or real, and gathers it with matching locks, the device-ID
 * store and the system clock into the pointers that Deps() hands out. Open first brings up the
 * chosen backend, returning early with an error text if that fails, and only then creates the
 * platform pieces and fills m_Deps. Those pointers own nothing: the objects behind them belong to
 * this class, except the clock, which is a shared instance.
 */
#include "wiring/DeviceWiring.h"

#include <sys/stat.h>

#include <utility>

#include "common/Clock.h"
#include "common/Paths.h"
#include "common/UserData.h"
#include "sim/SimBench.h"
#include "sim/SimHidBackend.h"
#include "wiring/HardwareBackend.h"

namespace VTQ_WIRING {

struct CDeviceWiring::PLATFORM {
    std::unique_ptr<USB46XX_MGR::INamedMutexProvider> pMutexes;
    std::unique_ptr<DEVICEID_MGR::IDeviceIdStore> pIdStore;
};

std::string BenchLockDirectory(const std::string& benchDir)
{
    return VTQ_COMMON::JoinPath(benchDir, kBenchLockDirName);
}

std::string DefaultBenchDirectory() { return VTQ_COMMON::UserDataPath("bench"); }

// Constructor and destructor are defined here because the unique_ptr members need complete types
// to delete, and the header only forward-declares PLATFORM and the simulation classes.
CDeviceWiring::CDeviceWiring() = default;

CDeviceWiring::~CDeviceWiring()
{
    // Detaching in the body, before any member is destroyed, means the bench and the backend it
    // was attached to both still exist.
    if (m_pBench)
        m_pBench->Detach();
}

int CDeviceWiring::Open(const WIRING_OPTIONS& options, std::string& error, std::vector<std::string>& notes)
{
    USBHID_MGR::IHidBackend* pBackend = nullptr;
    if (options.bSimulate) {
        m_strBenchDir = options.strBenchDir.empty() ? DefaultBenchDirectory() : options.strBenchDir;
        if (m_strBenchDir.empty()) {
            std::string dir;
            // Called again only for its reason in `error`; the directory it yields is not used.
            VTQ_COMMON::UserDataDirectory(dir, error);
            error += "; name a bench with --simulate=DIR";
            return WIRING_BENCH_FAILED;
        }
        // Only `sim add` and scripts/run.sh make a bench: a mistyped directory is an
        // error, not a fresh bench whose default chip hides the typo.
        struct stat st {};
        // stat follows symbolic links, so a link to a bench directory is accepted, while a plain
        // file at that path is refused like a missing one.
        if (stat(m_strBenchDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = "no simulated bench at " + m_strBenchDir +
                    "; create one with: vtq4620 --simulate=" + m_strBenchDir + " sim add";
            return WIRING_BENCH_MISSING;
        }
        m_pBench = std::make_unique<VTQ_SIM::CSimBench>();
        if (m_pBench->Open(m_strBenchDir) != VTQ_SIM::kBenchOk) {
            error = "cannot open the simulated bench " + m_strBenchDir;
            for (const auto& why : m_pBench->LastErrors())
                error += ": " + why;
            return WIRING_BENCH_FAILED;
        }
        m_pSim = std::make_unique<VTQ_SIM::CSimHidBackend>(VTQ_COMMON::CSystemClock::Instance());
        m_pSim->SetRecording(false);
        // The backend receives its chip-file lock opener before Attach hands it to the bench.
        m_pSim->SetLockOpener(OpenChipFileLock);
        if (m_pBench->Attach(*m_pSim) != VTQ_SIM::kBenchOk) {
            error = "cannot attach the simulated bench " + m_strBenchDir;
            return WIRING_BENCH_FAILED;
        }
        // Attaching succeeded, so whatever the bench still reports goes to `notes` and does not
        // fail Open.
        for (const auto& why : m_pBench->LastErrors())
            notes.push_back(why);
        pBackend = m_pSim.get();
    } else {
        m_pHardware = MakeHardwareBackend();
        if (!m_pHardware) {
            error = "no hardware backend in this build; use --simulate";
            return WIRING_NO_HARDWARE_BACKEND;
        }
        pBackend = m_pHardware.get();
    }

    // A bench keeps its locks inside itself: it never waits for real hardware, nor
    // for another bench, and no demo or test run blocks a production transfer.
    m_pPlatform = std::make_unique<PLATFORM>();
    m_pPlatform->pMutexes = options.bSimulate ? MakeBenchLocks(BenchLockDirectory(m_strBenchDir)) : MakeMachineLocks();
    m_pPlatform->pIdStore = MakeDeviceIdStore();
    // Reached only with a working backend, so an early error return leaves m_Deps as it was.
    m_Deps.pBackend = pBackend;
    m_Deps.pMutexes = m_pPlatform->pMutexes.get();
    m_Deps.pIdStore = m_pPlatform->pIdStore.get();
    m_Deps.pClock = &VTQ_COMMON::CSystemClock::Instance();
    return WIRING_OK;
}

}  // namespace VTQ_WIRING
