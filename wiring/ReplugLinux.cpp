// Linux: a real board restarts through its port's power switch in sysfs.
#include "platform/hidraw/UsbReplug.h"
#include "wiring/ReplugWiring.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IBoardReplug> MakeHardwareReplug() { return std::make_unique<VTQ_PLATFORM::CUsbReplug>(); }

}  // namespace VTQ_WIRING
