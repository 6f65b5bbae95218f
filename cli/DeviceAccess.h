// Access to the boards' nodes: the udev rule that gives the logged-in user a pair's
// hidraw nodes, whether one is installed, and the words for a node that cannot be opened.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/IHidBackend.h"

namespace VTQ_CLI {

// The vendor ID of the built-in default image.
uint16_t DefaultBoardVid();
// The rule line that gives the logged-in user the pair's hidraw nodes.
std::string UdevRuleLine(uint16_t vid, uint16_t pid);
// Whether an installed udev rule names the pair's hidraw nodes; pWhere: its file.
bool InstalledRuleCovers(uint16_t vid, uint16_t pid, std::string* pWhere = nullptr);
// "cannot open /dev/hidraw3: Permission denied; ..." with the way to access.
std::string OpenFailureText(const USBHID_MGR::HID_OPEN_FAILURE& failure);

}  // namespace VTQ_CLI
