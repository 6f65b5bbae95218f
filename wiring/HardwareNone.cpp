// Platforms without a HID backend of ours: only the simulated bench is reachable.
#include "wiring/HardwareBackend.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend() { return nullptr; }

}  // namespace VTQ_WIRING
