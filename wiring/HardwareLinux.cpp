// Linux: real boards through hidraw and udev.
#include "platform/FlockMutexProvider.h"
#include "platform/IniDeviceIdStore.h"
#include "platform/hidraw/HidrawBackend.h"
#include "platform/hidraw/Sysfs.h"
#include "wiring/HardwareBackend.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend()
{
    return std::make_unique<VTQ_PLATFORM::CHidrawBackend>();
}

// "/sys" is the usual sysfs mount point, passed as the root of the lookup.
int InterruptOutEndpoints(const std::string& node) { return VTQ_PLATFORM::InterruptOutEndpoints("/sys", node); }

std::string LockDirectory() { return VTQ_PLATFORM::kDefaultLockDir; }

std::unique_ptr<USB46XX_MGR::INamedMutexProvider> MakeMachineLocks()
{
    // Uses the same constant that LockDirectory() returns, so the directory reported is the one
    // the locks use; change both together.
    return std::make_unique<VTQ_PLATFORM::CFlockMutexProvider>(VTQ_PLATFORM::kDefaultLockDir);
}

std::unique_ptr<USB46XX_MGR::INamedMutexProvider> MakeBenchLocks(const std::string& dir)
{
    // The caller's directory separates one bench's locks from another's and from the machine-wide
    // ones.
    return std::make_unique<VTQ_PLATFORM::CFlockMutexProvider>(dir);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> OpenChipFileLock(const std::string& file, USB46XX_MGR::LOCK_ERROR& error)
{
    // The chip file takes the place of a device node here, so a simulated chip is locked through
    // the platform's node-lock function.
    return VTQ_PLATFORM::OpenNodeLock(file, error);
}

std::unique_ptr<DEVICEID_MGR::IDeviceIdStore> MakeDeviceIdStore()
{
    return std::make_unique<VTQ_PLATFORM::CIniDeviceIdStore>();
}

}  // namespace VTQ_WIRING
