// Linux: a real board restarts through its port's power switch in sysfs; usbhid
// tells its quirks in its module parameters.
#include "platform/hidraw/Sysfs.h"
#include "platform/hidraw/UsbReplug.h"
#include "wiring/ReplugWiring.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IBoardReplug> MakeHardwareReplug() { return std::make_unique<VTQ_PLATFORM::CUsbReplug>(); }

bool UsbhidQuirkInForce(uint16_t vid, uint16_t pid, uint32_t quirk)
{
    return (VTQ_PLATFORM::UsbhidQuirks("/sys", vid, pid) & quirk) == quirk;
}

}  // namespace VTQ_WIRING
