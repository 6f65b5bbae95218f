// Platforms without a HID backend of ours: no real board to restart.
#include "wiring/ReplugWiring.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IBoardReplug> MakeHardwareReplug() { return nullptr; }

}  // namespace VTQ_WIRING
