// doctor on Windows: the system's version, the HID interfaces it lists, and the
// three named mutexes the device's programs share (WindowsSystemChecks).
#include "cli/DoctorChecks.h"
#include "devlib/Usb46xxNames.h"
#include "platform/windows/WinSystemChecks.h"

namespace VTQ_CLI {

void CheckSystem(DOCTOR& doc, const DEVICE_OPTIONS&)
{
    const auto checks = VTQ_PLATFORM::WindowsSystemChecks(
        {USB46XX_MGR::kAudioMutexName, USB46XX_MGR::kHidMutexName, USB46XX_MGR::kSpeakerMutexName});
    for (const VTQ_PLATFORM::WIN_CHECK& check : checks)
        doc.Line(check.strVerdict.c_str(), check.strWhat, check.strDetail);
}

void CheckChip(DOCTOR&, const CHIP_INFO&, const DEVICE_OPTIONS&) {}

void CheckAccessFor(DOCTOR& doc, uint16_t vid, uint16_t pid, const std::string& whose)
{
    doc.Line("ok", "access to " + Hex4(vid) + ":" + Hex4(pid), whose + "; every user may open a HID interface");
}

}  // namespace VTQ_CLI
