// What this platform gives the device facade: the hardware HID backend, the
// locks and the store of the device-ID groups; the build picks the source file
// that implements it (HardwareLinux.cpp, HardwareWindows.cpp).
#pragma once

#include <memory>
#include <string>

#include "devlib/IHidBackend.h"
#include "devlib/INamedMutex.h"
#include "devlib/deviceid/IDeviceIdStore.h"

namespace VTQ_WIRING {

// The backend that reaches real boards; null when this build reaches none.
std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend();
// Interrupt OUT endpoints of the USB interface behind a node of that backend; -1
// when it has none to tell of.
int InterruptOutEndpoints(const std::string& node);
// The directory of the machine-wide lock files; empty where the locks are no files.
std::string LockDirectory();
// The machine-wide locks that real boards are reached under (lock files in
// LockDirectory(); named mutexes on Windows).
std::unique_ptr<USB46XX_MGR::INamedMutexProvider> MakeMachineLocks();
// A simulated bench's own locks, as lock files in `dir` (flock; LockFileEx).
std::unique_ptr<USB46XX_MGR::INamedMutexProvider> MakeBenchLocks(const std::string& dir);
// The board lock of a simulated chip: a lock on its chip file (flock; LockFileEx).
std::unique_ptr<USB46XX_MGR::INamedMutex> OpenChipFileLock(const std::string& file, USB46XX_MGR::LOCK_ERROR& error);
// The store of the device-ID groups (an INI file; the registry).
std::unique_ptr<DEVICEID_MGR::IDeviceIdStore> MakeDeviceIdStore();

}  // namespace VTQ_WIRING
