// What doctor checks of Windows itself: its version, the HID interfaces it lists,
// and the named mutexes the device's programs share (whether they exist, whether
// another program holds one now: the system names no holder). Kept apart from the
// device library's headers, whose names of the plug message are the system's macros.
#pragma once

#include <string>
#include <vector>

namespace VTQ_PLATFORM {

struct WIN_CHECK {
    std::string strVerdict;  // "ok", "warn", "FAIL"
    std::string strWhat;
    std::string strDetail;
};

std::vector<WIN_CHECK> WindowsSystemChecks(const std::vector<std::string>& mutexNames);

}  // namespace VTQ_PLATFORM
