// Linux: a real board restarts through its port's power switch in sysfs; usbhid
// tells its quirks in its module parameters.
#include "platform/hidraw/Sysfs.h"
#include "platform/hidraw/UsbReplug.h"
#include "wiring/ReplugWiring.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IBoardReplug> MakeHardwareReplug() { return std::make_unique<VTQ_PLATFORM::CUsbReplug>(); }

bool HidNodeIds(const std::string& node, uint16_t& vid, uint16_t& pid)
{
    const size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    return VTQ_PLATFORM::ParseHidId(VTQ_PLATFORM::ReadSmallFile("/sys/class/hidraw/" + name + "/device/uevent"), vid,
                                    pid);
}

bool UsbhidQuirkInForce(uint16_t vid, uint16_t pid, uint32_t quirk)
{
    return (VTQ_PLATFORM::UsbhidQuirks("/sys", vid, pid) & quirk) == quirk;
}

}  // namespace VTQ_WIRING
