#include "platform/hidraw/HidrawBackend.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/netlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Trace.h"
#include "platform/hidraw/ReportDescriptor.h"
#include "platform/hidraw/Sysfs.h"

// Kernels before 5.11 lack these two; the numbers are fixed by the kernel ABI.
#ifndef HIDIOCSOUTPUT
#define HIDIOCSOUTPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0B, len)
#endif
#ifndef HIDIOCGINPUT
#define HIDIOCGINPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0A, len)
#endif

namespace VTQ_PLATFORM {
namespace {

constexpr unsigned kKernelUeventGroup = 1;
constexpr size_t kUeventBufferSize = 8192;
constexpr size_t kMaxReportLength = 64;

int OpenUeventSocket()
{
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = kKernelUeventGroup;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadDescriptor(int fd, hidraw_report_descriptor& descriptor)
{
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) != 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return false;
    descriptor.size = static_cast<uint32_t>(size);
    return ioctl(fd, HIDIOCGRDESC, &descriptor) == 0;
}

}  // namespace

CHidrawBackend::CHidrawBackend(std::string sysRoot, std::string devRoot)
    : m_strSysRoot(std::move(sysRoot)), m_strDevRoot(std::move(devRoot)), m_nUeventFd(OpenUeventSocket())
{
    if (m_nUeventFd < 0)
        VTQ_COMMON::Trace("hidraw: no uevent socket (%s); plug notices are off", std::strerror(errno));
}

CHidrawBackend::~CHidrawBackend()
{
    if (m_nUeventFd >= 0)
        close(m_nUeventFd);
}

bool CHidrawBackend::EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out)
{
    out.clear();
    std::vector<HIDRAW_NODE> nodes;
    if (!ListHidrawNodes(m_strSysRoot, nodes))
        return false;
    for (const HIDRAW_NODE& node : nodes) {
        USBHID_MGR::HID_INTERFACE_INFO info;
        info.strPath = m_strDevRoot + "/" + node.strName;
        info.bHasIds = node.bHasIds;
        info.wVID = node.wVID;
        info.wPID = node.wPID;
        info.bHasLengths = node.bHasLengths;
        info.dwInputLength = node.dwInputLength;
        info.dwOutputLength = node.dwOutputLength;
        out.push_back(std::move(info));
    }
    return true;
}

USBHID_MGR::HidHandle CHidrawBackend::Open(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    return fd < 0 ? USBHID_MGR::kInvalidHidHandle : fd;
}

void CHidrawBackend::Close(USBHID_MGR::HidHandle handle)
{
    if (handle >= 0)
        close(static_cast<int>(handle));
}

bool CHidrawBackend::GetAttributes(USBHID_MGR::HidHandle handle, uint16_t& vid, uint16_t& pid)
{
    hidraw_devinfo info{};
    if (ioctl(static_cast<int>(handle), HIDIOCGRAWINFO, &info) != 0)
        return false;
    vid = static_cast<uint16_t>(info.vendor);
    pid = static_cast<uint16_t>(info.product);
    return true;
}

bool CHidrawBackend::HasReportParser(USBHID_MGR::HidHandle handle)
{
    int size = 0;
    return ioctl(static_cast<int>(handle), HIDIOCGRDESCSIZE, &size) == 0 && size > 0;
}

bool CHidrawBackend::GetReportLengths(USBHID_MGR::HidHandle handle, uint32_t& inputLength, uint32_t& outputLength)
{
    hidraw_report_descriptor descriptor{};
    REPORT_LENGTHS lengths;
    if (!ReadDescriptor(static_cast<int>(handle), descriptor) ||
        !ParseReportLengths(descriptor.value, descriptor.size, lengths))
        return false;
    inputLength = lengths.dwInputLength;
    outputLength = lengths.dwOutputLength;
    return true;
}

bool CHidrawBackend::SetOutputReport(USBHID_MGR::HidHandle handle, const uint8_t* data, size_t length)
{
    if (length == 0 || length > kMaxReportLength)
        return false;
    uint8_t buffer[kMaxReportLength];
    std::memcpy(buffer, data, length);
    return ioctl(static_cast<int>(handle), HIDIOCSOUTPUT(length), buffer) >= 0;
}

bool CHidrawBackend::GetInputReport(USBHID_MGR::HidHandle handle, uint8_t* data, size_t length)
{
    if (length == 0 || length > kMaxReportLength)
        return false;
    return ioctl(static_cast<int>(handle), HIDIOCGINPUT(length), data) >= 0;
}

bool CHidrawBackend::ListUsbDeviceNames(std::vector<std::string>& out)
{
    return ListUsbDevices(m_strSysRoot, out);
}

void CHidrawBackend::SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink)
{
    m_NoticeSink = std::move(sink);
}

bool CHidrawBackend::NoticeFromUevent(const std::string& message, USBHID_MGR::HID_NOTICE& out) const
{
    // An arrival is announced once the hidraw node exists, so that the probe can
    // open it; its HID parent in sysfs carries the IDs. A removal is taken from
    // the HID device's own event, which carries the IDs in the message itself.
    const std::string action = UeventValue(message, "ACTION");
    const std::string subsystem = UeventValue(message, "SUBSYSTEM");
    const std::string devpath = UeventValue(message, "DEVPATH");
    uint16_t vid = 0;
    uint16_t pid = 0;
    if (action == "add" && subsystem == "hidraw") {
        if (devpath.find("..") != std::string::npos)
            return false;
        if (!ParseHidId(ReadSmallFile(m_strSysRoot + devpath + "/device/uevent"), vid, pid))
            return false;
        out.bArrival = true;
    } else if (action == "remove" && subsystem == "hid") {
        if (!ParseHidId(message, vid, pid))
            return false;
        out.bArrival = false;
    } else {
        return false;
    }
    char szName[64];
    std::snprintf(szName, sizeof szName, "HID#VID_%04X&PID_%04X#", vid, pid);
    out.strName = szName + devpath;
    return true;
}

void CHidrawBackend::DispatchNotices()
{
    if (m_nUeventFd < 0)
        return;
    char buffer[kUeventBufferSize];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = recvfrom(m_nUeventFd, buffer, sizeof buffer, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received <= 0)
            return;
        // Only the kernel's own messages count; any process may send on netlink.
        if (senderLength != sizeof sender || sender.nl_pid != 0)
            continue;
        // The first field is "action@devpath"; the key=value fields follow, NUL-separated.
        const std::string message(buffer, static_cast<size_t>(received));
        USBHID_MGR::HID_NOTICE notice;
        if (NoticeFromUevent(message, notice) && m_NoticeSink)
            m_NoticeSink(notice);
    }
}

}  // namespace VTQ_PLATFORM
