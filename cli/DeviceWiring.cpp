// Which real HID backend this build talks to chips through. The build defines
// VTQ_HAVE_HIDRAW when the Linux hidraw backend is part of it.
#include "cli/DeviceCommands.h"

#ifdef VTQ_HAVE_HIDRAW
#include "platform/hidraw/HidrawBackend.h"
#endif

namespace VTQ_CLI {

std::unique_ptr<USBHID_MGR::IHidBackend> MakeHardwareBackend() {
#ifdef VTQ_HAVE_HIDRAW
    return std::make_unique<VTQ_PLATFORM::CHidrawBackend>();
#else
    return nullptr;
#endif
}

}  // namespace VTQ_CLI
