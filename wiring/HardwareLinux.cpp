// Linux: real boards through hidraw and udev.
#include "platform/hidraw/HidrawBackend.h"
#include "wiring/HardwareBackend.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend()
{
    return std::make_unique<VTQ_PLATFORM::CHidrawBackend>();
}

}  // namespace VTQ_WIRING
