// The board restart behind `--confirm` for a front end: the simulated bench's, or
// the one of this platform's real boards (none where the build reaches none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devlib/IBoardReplug.h"

namespace VTQ_WIRING {

// benchDir: the bench in use (with --simulate); empty for real boards.
std::unique_ptr<USBHID_MGR::IBoardReplug> MakeBoardReplug(bool bSimulate, const std::string& benchDir);

// The USB side of real boards on this platform (UsbLinux.cpp, UsbNone.cpp).
// Their restart; null when the build reaches no real board.
std::unique_ptr<USBHID_MGR::IBoardReplug> MakeHardwareReplug();
// Whether the USB HID driver was loaded with `quirk` for this pair (false where the
// platform has no such driver or does not tell).
bool UsbhidQuirkInForce(uint16_t vid, uint16_t pid, uint32_t quirk);
// The vendor and product ID of the HID device behind a node ("/dev/hidraw3") as the
// system publishes them; false when it does not tell.
bool HidNodeIds(const std::string& node, uint16_t& vid, uint16_t& pid);

}  // namespace VTQ_WIRING
