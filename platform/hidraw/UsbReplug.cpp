/*
 * Restarts a board by writing to the "disable" file of its USB port, and reads the board's
 * identity from its sysfs directory. CanPowerCycle is the check to make first: it tests the form
 * of the place, access to the switch and the hub's descriptor. PowerCycle looks only for the
 * switch file again and relies on the rest. The presence of the device directory tells whether the
 * board is on the bus.
 */
#include "platform/hidraw/UsbReplug.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/hidraw/Places.h"
#include "platform/hidraw/Sysfs.h"

namespace VTQ_PLATFORM {

namespace {

constexpr uint8_t kHubCharLpsmMask = 0x03;
constexpr uint8_t kHubCharLpsmEachPort = 0x01;
constexpr uint8_t kGetDescriptor = 0x06;
// The request type combines device-to-host, class and device recipient, as a hub requires for
// reading its hub descriptor.
constexpr uint8_t kClassDeviceIn = 0xA0;
constexpr uint16_t kHubDescriptor = 0x29;
constexpr uint16_t kSuperSpeedHubDescriptor = 0x2A;
constexpr int kControlTimeoutMs = 1000;
constexpr int kLeaveTimeoutMs = 5000;

// Only line ends are removed, so spaces at the end of a product or serial string remain part of
// the identity.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// "1-2.4" and the like: a bus, a dash, ports joined by dots.
bool IsUsbPortPath(const std::string& place)
{
    // Makes an interface name out of the place and expects the parser to return exactly the same
    // text. "1-2.4" passes; "usb1" and "../1-2" do not, which keeps slashes out of the paths built
    // from an accepted place.
    return !place.empty() && UsbPortFromDevpath("/" + place + ":1.0") == place;
}

bool WriteFile(const std::string& path, const char* text, std::string& why)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // The error text is taken before close, which may change errno. The write has to be checked as
    // well as the open, because sysfs reports a refused value there.
    if (fd < 0 || write(fd, text, std::strlen(text)) < 0) {
        why = path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

// Five bytes reach to the end of wHubCharacteristics, and both the bytes received and the
// descriptor's own length must cover them. A low byte of 0x09 masks to 1 and is accepted; 0x00
// (ganged) and 0x02 (no switching) are not.
bool HubSwitchesEachPort(const uint8_t* descriptor, size_t length)
{
    // bLength, bDescriptorType, bNbrPorts, then wHubCharacteristics, low byte first.
    return length >= 5 && descriptor[0] >= 5 && (descriptor[3] & kHubCharLpsmMask) == kHubCharLpsmEachPort;
}

CUsbReplug::CUsbReplug(std::string sysRoot, std::string devRoot)
    : m_strSys(std::move(sysRoot)), m_strDev(std::move(devRoot))
{
}

std::string CUsbReplug::DeviceDir(const std::string& place) const { return m_strSys + "/bus/usb/devices/" + place; }

std::string CUsbReplug::DisableFile(const std::string& place) const
{
    // The device's "port" link leads to the directory of the port it is plugged into. The link
    // disappears with the device, so the result has to be fetched while the board is still there.
    // realpath allocates the text, and it is freed here.
    char* port = realpath((DeviceDir(place) + "/port").c_str(), nullptr);
    if (port == nullptr)
        return "";
    std::string file = std::string(port) + "/disable";
    std::free(port);
    return Exists(file) ? file : "";
}

bool CUsbReplug::CanPowerCycle(const std::string& place, std::string& why)
{
    if (!IsUsbPortPath(place) || !Exists(DeviceDir(place))) {
        why = "the board at " + place + " is on no USB port this system tells of";
        return false;
    }
    const std::string disable = DisableFile(place);
    if (disable.empty()) {
        why = "the kernel offers no power switch for the port of " + place + " (Linux 6.0 or later has one)";
        return false;
    }
    // Finding the file is not enough, since the switch is normally writable only by a privileged
    // user. Testing it now gives a clear reason before any power is cut.
    if (access(disable.c_str(), W_OK) != 0) {
        why = "the port's power switch " + disable + " may not be used by this user (" + std::strerror(errno) + ")";
        return false;
    }
    // The hub above the board, and its descriptor through usbfs.
    char* hub = realpath((DeviceDir(place) + "/..").c_str(), nullptr);
    if (hub == nullptr) {
        why = "the hub of " + place + " is not found";
        return false;
    }
    // realpath follows the device's link before it applies "..", so this is the parent in the real
    // device tree and not the directory of links.
    const std::string hubDir = hub;
    std::free(hub);
    const int bus = std::atoi(Trimmed(ReadSmallFile(hubDir + "/busnum")).c_str());
    const int dev = std::atoi(Trimmed(ReadSmallFile(hubDir + "/devnum")).c_str());
    // The speed is in Mbit/s. From 5000 on the hub is SuperSpeed and answers to a different
    // descriptor type.
    const bool superSpeed = std::atoi(Trimmed(ReadSmallFile(hubDir + "/speed")).c_str()) >= 5000;
    char node[64];
    // usbfs names its nodes with three digits each: bus 1, device 5 is /bus/usb/001/005.
    std::snprintf(node, sizeof node, "/bus/usb/%03d/%03d", bus, dev);
    // Nothing is changed on the hub, but usbfs accepts a control transfer only on a descriptor
    // opened for writing.
    const int fd = open((m_strDev + node).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "the hub's descriptor cannot be read (" + m_strDev + node + ": " + std::strerror(errno) + ")";
        return false;
    }
    uint8_t descriptor[16] = {};
    usbdevfs_ctrltransfer ctrl{};
    ctrl.bRequestType = kClassDeviceIn;
    ctrl.bRequest = kGetDescriptor;
    // The descriptor type goes in the high byte and the index 0 in the low one, so 0x29 becomes
    // 0x2900.
    ctrl.wValue = static_cast<uint16_t>((superSpeed ? kSuperSpeedHubDescriptor : kHubDescriptor) << 8);
    ctrl.wLength = sizeof descriptor;
    ctrl.timeout = kControlTimeoutMs;
    ctrl.data = descriptor;
    const int got = ioctl(fd, USBDEVFS_CONTROL, &ctrl);
    // close may overwrite errno, so the value from the ioctl is kept for the message.
    const int saved = errno;
    close(fd);
    if (got < 0) {
        why = std::string("the hub's descriptor cannot be read (") + std::strerror(saved) + ")";
        return false;
    }
    // The ioctl returns the number of bytes received, so a short answer is refused by the length
    // check.
    if (!HubSwitchesEachPort(descriptor, static_cast<size_t>(got))) {
        why = "the hub of " + place + " does not switch the power of each port on its own";
        return false;
    }
    return true;
}

int CUsbReplug::PowerCycle(const std::string& place, uint32_t dwOffMs, std::string& why)
{
    // The path is looked up once and used for both writes; with the board gone, a second lookup
    // would find no link to follow.
    const std::string disable = DisableFile(place);
    if (disable.empty()) {
        why = "no power switch for the port of " + place;
        return USBHID_MGR::REPLUG_CANNOT;
    }
    if (!WriteFile(disable, "1", why))
        return USBHID_MGR::REPLUG_CANNOT;
    int waited = 0;
    // Looks every 20 ms, at most 250 times. The sleeps are added up instead of reading a clock, so
    // the real wait can be somewhat longer.
    for (; Exists(DeviceDir(place)) && waited < kLeaveTimeoutMs; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The off time starts when the board has left or the wait has run out, not at the write that
    // cut the power.
    std::this_thread::sleep_for(std::chrono::milliseconds(dwOffMs));
    // The power comes back whatever happened, so that no port is left dead.
    std::string onWhy;
    const bool on = WriteFile(disable, "0", onWhy);
    if (waited >= kLeaveTimeoutMs) {
        why = "the board at " + place + " was still there " + std::to_string(kLeaveTimeoutMs / 1000) +
              " s after its port's power was cut";
        return USBHID_MGR::REPLUG_TIMED_OUT;
    }
    if (!on) {
        why = onWhy;
        return USBHID_MGR::REPLUG_CANNOT;
    }
    // This says that the power is back on, not that the board has been recognised again; the
    // caller has to wait for that.
    return USBHID_MGR::REPLUG_OK;
}

int CUsbReplug::ReadIdentity(const std::string& place, VTQ_COMMON::USB_IDENTITY& out)
{
    if (!IsUsbPortPath(place))
        return USBHID_MGR::REPLUG_NOT_USB;
    const std::string dir = DeviceDir(place);
    const std::string vid = Trimmed(ReadSmallFile(dir + "/idVendor"));
    const std::string pid = Trimmed(ReadSmallFile(dir + "/idProduct"));
    // Both IDs exist for every USB device, so a missing one means that no device is at this port
    // now. The output has not been touched up to here.
    if (vid.empty() || pid.empty())
        return USBHID_MGR::REPLUG_ABSENT;
    out = VTQ_COMMON::USB_IDENTITY{};
    // The files hold hexadecimal digits without a prefix, so the base is given: "1a2b" is 0x1A2B.
    out.wVID = static_cast<uint16_t>(std::strtoul(vid.c_str(), nullptr, 16));
    out.wPID = static_cast<uint16_t>(std::strtoul(pid.c_str(), nullptr, 16));
    // A string the device does not have is no file at all.
    out.bHasProduct = Exists(dir + "/product");
    out.strProduct = Trimmed(ReadSmallFile(dir + "/product"));
    out.bHasManufacturer = Exists(dir + "/manufacturer");
    out.strManufacturer = Trimmed(ReadSmallFile(dir + "/manufacturer"));
    out.bHasSerial = Exists(dir + "/serial");
    out.strSerial = Trimmed(ReadSmallFile(dir + "/serial"));
    return USBHID_MGR::REPLUG_OK;
}

}  // namespace VTQ_PLATFORM
