// Platforms without a HID backend of ours: only the simulated bench is reachable.
#include "wiring/HardwareBackend.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend() { return nullptr; }

int InterruptOutEndpoints(const std::string&) { return -1; }

std::string LockDirectory() { return {}; }

}  // namespace VTQ_WIRING
