// Platforms without a HID backend of ours: no real board to restart.
#include "wiring/ReplugWiring.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IBoardReplug> MakeHardwareReplug() { return nullptr; }

bool UsbhidQuirkInForce(uint16_t, uint16_t, uint32_t) { return false; }

bool HidNodeIds(const std::string&, uint16_t&, uint16_t&) { return false; }

}  // namespace VTQ_WIRING
