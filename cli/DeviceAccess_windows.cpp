// Access to the boards' HID interfaces on Windows: every user may open a device
// of the HID class (no rule to install), and an open that fails is named with the
// system's words and what usually causes it.
#include <winerror.h>

#include "cli/DeviceAccess.h"

namespace VTQ_CLI {

bool InstalledRuleCovers(uint16_t, uint16_t, std::string* pWhere)
{
    if (pWhere != nullptr)
        *pWhere = "Windows (every user may open a HID interface)";
    return true;
}

std::string OpenFailureText(const USBHID_MGR::HID_OPEN_FAILURE& f)
{
    std::string text = "cannot open " + f.strNode + ": " + f.strReason;
    if (f.nError == ERROR_SHARING_VIOLATION || f.nError == ERROR_ACCESS_DENIED)
        text += "; another program holds the interface for itself: close it, or unplug and replug the board";
    return text;
}

}  // namespace VTQ_CLI
