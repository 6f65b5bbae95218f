// Where a HID interface sits: the place that tells two boards of one vendor and
// product ID apart. Pure text work on what the kernel publishes.
#pragma once

#include <string>

namespace VTQ_PLATFORM {

// The USB port path ("1-2.4") of the device a sysfs device path lies under (its
// interface component "1-2.4:1.3"); empty when the path crosses no USB interface.
std::string UsbPortFromDevpath(const std::string& devpath);
// The board's place: the USB port path, else the HID device's phys, else the node.
std::string BoardPlace(const std::string& devpath, const std::string& phys, const std::string& node);

}  // namespace VTQ_PLATFORM
