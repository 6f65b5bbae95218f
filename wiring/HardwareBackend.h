// The hardware HID backend of this platform; the build picks the source file
// that implements it (HardwareLinux.cpp, HardwareNone.cpp).
#pragma once

#include <memory>

#include "devlib/IHidBackend.h"

namespace VTQ_WIRING {

// The backend that reaches real boards; null when this build reaches none.
std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend();

}  // namespace VTQ_WIRING
