// The hardware HID backend of this platform; the build picks the source file
// that implements it (HardwareLinux.cpp, HardwareNone.cpp).
#pragma once

#include <memory>
#include <string>

#include "devlib/IHidBackend.h"

namespace VTQ_WIRING {

// The backend that reaches real boards; null when this build reaches none.
std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend();
// Interrupt OUT endpoints of the USB interface behind a node of that backend; -1
// when it has none to tell of.
int InterruptOutEndpoints(const std::string& node);
// The directory of the machine-wide lock files.
std::string LockDirectory();

}  // namespace VTQ_WIRING
