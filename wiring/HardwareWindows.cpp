// Windows: real boards through the HID and device-setup calls.
#include "platform/windows/RegistryDeviceIdStore.h"
#include "platform/windows/WinFileLock.h"
#include "platform/windows/WinHidBackend.h"
#include "platform/windows/WinNamedMutex.h"
#include "wiring/HardwareBackend.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend()
{
    return std::make_unique<VTQ_PLATFORM::CWinHidBackend>();
}

// The HID class driver sends output reports of HidD_SetOutputReport on the control
// pipe whatever endpoints the interface has: nothing to tell.
int InterruptOutEndpoints(const std::string&) { return -1; }

// Named mutexes live in the system's namespace, not in a directory.
std::string LockDirectory() { return {}; }

std::unique_ptr<USB46XX_MGR::INamedMutexProvider> MakeMachineLocks()
{
    return std::make_unique<VTQ_PLATFORM::CWinNamedMutexProvider>();
}

std::unique_ptr<USB46XX_MGR::INamedMutexProvider> MakeBenchLocks(const std::string& dir)
{
    return std::make_unique<VTQ_PLATFORM::CWinFileLockProvider>(dir);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> OpenChipFileLock(const std::string& file, USB46XX_MGR::LOCK_ERROR& error)
{
    return VTQ_PLATFORM::OpenFileLock(file, false, error);
}

std::unique_ptr<DEVICEID_MGR::IDeviceIdStore> MakeDeviceIdStore()
{
    return std::make_unique<VTQ_PLATFORM::CRegistryDeviceIdStore>();
}

}  // namespace VTQ_WIRING
