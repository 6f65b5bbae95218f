// Reading what the kernel publishes in sysfs about HID interfaces and USB
// devices. The root is a parameter so that tests run on a tree of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VTQ_PLATFORM {

struct HIDRAW_NODE {
    std::string strName;  // "hidraw3"
    unsigned nIndex = 0;  // 3
    bool bHasIds = false;
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    bool bHasLengths = false;  // from the report descriptor sysfs publishes
    uint32_t dwInputLength = 0;
    uint32_t dwOutputLength = 0;
};

// Parses "HID_ID=0003:00001234:00005678" out of a uevent text.
bool ParseHidId(const std::string& ueventText, uint16_t& vid, uint16_t& pid);
// The value of KEY=value in a uevent text (lines) or a netlink message (NUL-separated).
std::string UeventValue(const std::string& text, const std::string& key);

// The hidraw nodes under <sysRoot>/class/hidraw, in index order.
bool ListHidrawNodes(const std::string& sysRoot, std::vector<HIDRAW_NODE>& out);
// "USB#VID_xxxx&PID_xxxx#<port path>" for every USB device under <sysRoot>/bus/usb/devices;
// no USB bus at all is an empty list, an unreadable one a failure.
bool ListUsbDevices(const std::string& sysRoot, std::vector<std::string>& out);
// Interrupt OUT endpoints of the USB interface a hidraw node ("/dev/hidraw3") sits
// on: the kernel then sends output reports there, not as SET_REPORT on the control
// pipe. -1 when the node is on no USB interface (or sysfs does not tell).
int InterruptOutEndpoints(const std::string& sysRoot, const std::string& node);
// The quirks usbhid was loaded with for a pair (its "quirks" module parameter, entries
// "0xVVVV:0xPPPP:0xQQQQQQQQ" joined by commas); 0 when none or not told.
uint32_t UsbhidQuirks(const std::string& sysRoot, uint16_t vid, uint16_t pid);
// The whole content of a small text file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path);

}  // namespace VTQ_PLATFORM
