/*
 * Finds HID devices through libudev, exchanges reports with them through hidraw ioctls and turns
 * udev events into plug notices. Enumeration yields a path per top-level collection; Open splits
 * that path, opens the node and remembers the collection under the descriptor, which
 * GetReportLengths later uses to pick the right lengths. The constructor sets up the udev context
 * and the monitor, whose descriptor a caller polls before DispatchNotices hands queued events to
 * the sink. Descriptors and open failures are recorded under one mutex, while the report ioctls
 * run outside it.
 */
#include "platform/hidraw/HidrawBackend.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "common/Trace.h"
#include "platform/FlockMutex.h"
#include "platform/hidraw/Places.h"
#include "platform/hidraw/ReportDescriptor.h"
#include "platform/hidraw/Sysfs.h"

// Kernels before 5.11 lack these two; the numbers are fixed by the kernel ABI.
#ifndef HIDIOCSOUTPUT
#define HIDIOCSOUTPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0B, len)
#endif
#ifndef HIDIOCGINPUT
// The length is encoded in the request number itself, which is how the kernel learns the size of
// the buffer.
#define HIDIOCGINPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0A, len)
#endif

namespace VTQ_PLATFORM {
namespace {

using USBHID_MGR::HID_INTERFACE_INFO;
using USBHID_MGR::HID_NOTICE;

// Bounds the stack buffers of SetOutputReport and GetInputReport; longer requests are refused
// before anything is copied.
constexpr size_t kMaxReportLength = 64;
// A collection past the first is reached through "<node>#<index>"; no node name holds '#'.
constexpr char kCollectionMark = '#';
// This socket exists while the udev daemon runs; the constructor tests for it to choose the event
// source.
constexpr const char* kUdevControl = "/run/udev/control";

// libudev returns null for an absent property or attribute, and a std::string must not be built
// from null.
std::string Text(const char* p) { return p != nullptr ? p : ""; }

// "<node>" or "<node>#<n>" into the node and the collection index.
bool SplitPath(const std::string& path, std::string& node, uint32_t& collection)
{
    // "/dev/hidraw3" gives that node and collection 0; "/dev/hidraw3#1" gives the same node and
    // collection 1.
    const size_t mark = path.rfind(kCollectionMark);
    collection = 0;
    node = path;
    if (mark == std::string::npos)
        return true;
    node = path.substr(0, mark);
    const char* first = path.data() + mark + 1;
    const char* last = path.data() + path.size();
    const auto r = std::from_chars(first, last, collection);
    // The number must fill the whole rest of the path: "#", "#x" and "#1x" are refused, as is a
    // value too large for 32 bits.
    return r.ec == std::errc() && r.ptr == last && first != last;
}

// Takes the trailing digits as a number for sorting: "/dev/hidraw12" gives 12. A name without
// trailing digits gives 0, because from_chars leaves the index alone when there is nothing to
// convert.
unsigned NodeIndex(const std::string& node)
{
    unsigned index = 0;
    const size_t digits = node.find_last_not_of("0123456789");
    std::from_chars(node.data() + (digits == std::string::npos ? 0 : digits + 1), node.data() + node.size(), index);
    return index;
}

bool ReadDescriptor(int fd, hidraw_report_descriptor& descriptor)
{
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) != 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return false;
    // The kernel reads this field to know how many descriptor bytes to copy, so it must be set
    // before HIDIOCGRDESC. The size check above keeps it within the fixed array of the structure.
    descriptor.size = static_cast<uint32_t>(size);
    return ioctl(fd, HIDIOCGRDESC, &descriptor) == 0;
}

// The hidraw node's HID parent: its IDs, phys, uniq and report descriptor.
struct HID_PARENT {
    // Stays false when HID_ID is absent or does not parse; wVID and wPID mean something only when
    // it is true.
    bool bHasIds = false;
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    std::string strDevpath;
    std::string strPhys;
    std::string strUniq;
    std::string strSyspath;
};

bool ReadHidParent(udev_device* hidraw, HID_PARENT& out)
{
    // The parent belongs to the child device and is released with it, so it must not be
    // unreferenced here. The strings are copied out and outlive both.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (hid == nullptr)
        return false;
    // hidraw's own events carry no HID_ID: it is the HID device's.
    out.bHasIds = ParseHidId("HID_ID=" + Text(udev_device_get_property_value(hid, "HID_ID")), out.wVID, out.wPID);
    out.strDevpath = Text(udev_device_get_devpath(hid));
    out.strPhys = Text(udev_device_get_property_value(hid, "HID_PHYS"));
    out.strUniq = Text(udev_device_get_property_value(hid, "HID_UNIQ"));
    out.strSyspath = Text(udev_device_get_syspath(hid));
    return true;
}

// The serial number of the USB device above, else the HID device's uniq.
std::string SerialOf(udev_device* hidraw, const HID_PARENT& parent)
{
    // Searches upwards through all ancestors, so the HID device's own interface in between is
    // passed over. A device that is not on USB has no such ancestor and falls back to the uniq
    // string.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    const std::string serial = usb != nullptr ? Text(udev_device_get_sysattr_value(usb, "serial")) : "";
    return serial.empty() ? parent.strUniq : serial;
}

}  // namespace

CHidrawBackend::CHidrawBackend() : m_pUdev(udev_new())
{
    if (m_pUdev == nullptr) {
        VTQ_COMMON::Trace("hidraw: no udev context (%s)", std::strerror(errno));
        return;
    }
    // With no udev daemon nobody would send "udev" events, so the monitor listens to the kernel's
    // own events instead.
    m_pszSource = access(kUdevControl, F_OK) == 0 ? "udev" : "kernel";
    m_pMonitor = udev_monitor_new_from_netlink(m_pUdev, m_pszSource);
    // The filters have to be added before receiving is enabled. Both subsystems are needed, since
    // NoticeFromDevice takes arrivals from hidraw and removals from hid.
    if (m_pMonitor != nullptr && udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "hidraw", nullptr) >= 0 &&
        udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "hid", nullptr) >= 0 &&
        udev_monitor_enable_receiving(m_pMonitor) >= 0) {
        m_nMonitorFd = udev_monitor_get_fd(m_pMonitor);
    } else {
        // A missing monitor is not fatal: the notice descriptor stays -1, while enumeration and
        // reports keep working.
        VTQ_COMMON::Trace("hidraw: no %s event monitor (%s); plug notices are off", m_pszSource, std::strerror(errno));
        m_pszSource = "none";
    }
}

CHidrawBackend::~CHidrawBackend()
{
    // Either pointer may be null after a failed construction. The monitor was made from the
    // context and is released before it.
    if (m_pMonitor != nullptr)
        udev_monitor_unref(m_pMonitor);
    if (m_pUdev != nullptr)
        udev_unref(m_pUdev);
}

// False means the scan itself failed; a machine without hidraw devices gives true and an empty
// list.
bool CHidrawBackend::EnumerateHidInterfaces(std::vector<HID_INTERFACE_INFO>& out)
{
    out.clear();
    if (m_pUdev == nullptr)
        return false;
    udev_enumerate* pEnum = udev_enumerate_new(m_pUdev);
    if (pEnum == nullptr || udev_enumerate_add_match_subsystem(pEnum, "hidraw") < 0 ||
        udev_enumerate_scan_devices(pEnum) < 0) {
        if (pEnum != nullptr)
            udev_enumerate_unref(pEnum);
        return false;
    }
    std::vector<std::pair<unsigned, HID_INTERFACE_INFO>> found;
    udev_list_entry* pEntry = nullptr;
    udev_list_entry_foreach(pEntry, udev_enumerate_get_list_entry(pEnum))
    {
        // A device unplugged since the scan can no longer be opened from its syspath and is
        // skipped, without failing the whole enumeration.
        udev_device* pDev = udev_device_new_from_syspath(m_pUdev, udev_list_entry_get_name(pEntry));
        if (pDev == nullptr)
            continue;
        const std::string node = Text(udev_device_get_devnode(pDev));
        HID_PARENT parent;
        if (!node.empty() && ReadHidParent(pDev, parent)) {
            HID_INTERFACE_INFO info;
            info.strPlace = BoardPlace(parent.strDevpath, parent.strPhys, node);
            info.strSerial = SerialOf(pDev, parent);
            info.bHasIds = parent.bHasIds;
            info.wVID = parent.wVID;
            info.wPID = parent.wPID;
            // The descriptor is read from sysfs rather than through the node, so interfaces are
            // listed with their lengths even when the user may not open the node.
            const std::string descriptor = ReadSmallFile(parent.strSyspath + "/report_descriptor");
            std::vector<REPORT_LENGTHS> collections;
            if (!descriptor.empty() &&
                ParseCollectionLengths(reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size(),
                                       collections) &&
                !collections.empty()) {
                // One interface per top-level collection, as one HID collection's caps tell.
                for (size_t i = 0; i < collections.size(); ++i) {
                    // The first collection keeps the plain node name. A node "/dev/hidraw3" with
                    // two collections is listed as "/dev/hidraw3" and "/dev/hidraw3#1", the form
                    // SplitPath takes apart.
                    info.strPath = i == 0 ? node : node + kCollectionMark + std::to_string(i);
                    info.bHasLengths = true;
                    info.dwInputLength = collections[i].dwInputLength;
                    info.dwOutputLength = collections[i].dwOutputLength;
                    found.emplace_back(NodeIndex(node), info);
                }
            } else {
                // Without a usable descriptor the node is still listed once, with no lengths
                // filled in.
                info.strPath = node;
                found.emplace_back(NodeIndex(node), info);
            }
        }
        udev_device_unref(pDev);
    }
    udev_enumerate_unref(pEnum);
    // Sorts by number, so hidraw2 comes before hidraw10, which a string comparison would reverse.
    // The sort must be stable because the collections of one node share a number and have to stay
    // in index order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : found)
        out.push_back(std::move(entry.second));
    return true;
}

// The handle is the file descriptor itself. Opening two collections of one node gives two
// independent descriptors, each with its own entry in the map.
USBHID_MGR::HidHandle CHidrawBackend::Open(const std::string& path)
{
    std::string node;
    uint32_t collection = 0;
    if (!SplitPath(path, node, collection))
        return USBHID_MGR::kInvalidHidHandle;
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (fd < 0) {
        const int error = errno;
        VTQ_COMMON::Trace("hidraw: cannot open %s: %s", node.c_str(), std::strerror(error));
        // Failures are collected with the node, not the collection path, until TakeOpenFailures
        // fetches them.
        m_vOpenFailures.push_back({node, error, std::strerror(error)});
        return USBHID_MGR::kInvalidHidHandle;
    }
    m_mapCollection[fd] = collection;
    return fd;
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CHidrawBackend::OpenBoardLock(const std::string& path,
                                                                        USB46XX_MGR::LOCK_ERROR& error)
{
    std::string node;
    uint32_t collection = 0;
    if (!SplitPath(path, node, collection)) {
        error.strLockFile = path;
        error.strReason = "no hidraw node";
        return nullptr;
    }
    // The collection index is dropped, so "/dev/hidraw3" and "/dev/hidraw3#1" contend for the same
    // lock.
    return OpenNodeLock(node, error);
}

void CHidrawBackend::Close(USBHID_MGR::HidHandle handle)
{
    if (handle < 0)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Forgetting the entry and closing happen under one lock. Once closed, the number may be given
    // to an Open on another thread, whose new entry must not be erased by this call.
    m_mapCollection.erase(static_cast<int>(handle));
    close(static_cast<int>(handle));
}

bool CHidrawBackend::GetAttributes(USBHID_MGR::HidHandle handle, uint16_t& vid, uint16_t& pid)
{
    hidraw_devinfo info{};
    if (ioctl(static_cast<int>(handle), HIDIOCGRAWINFO, &info) != 0)
        return false;
    // The kernel declares both IDs as signed 16-bit values; the cast restores the unsigned form,
    // so an ID such as 0x8001 does not come out negative.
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
    uint32_t collection = 0;
    {
        // The lock covers only the lookup, so the descriptor ioctls below do not hold up other
        // threads.
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_mapCollection.find(static_cast<int>(handle));
        if (it == m_mapCollection.end())
            return false;
        collection = it->second;
    }
    hidraw_report_descriptor descriptor{};
    std::vector<REPORT_LENGTHS> collections;
    // The descriptor is read afresh from the open node, so the stored index is checked against the
    // collections actually found. On failure both output lengths are left unchanged.
    if (!ReadDescriptor(static_cast<int>(handle), descriptor) ||
        !ParseCollectionLengths(descriptor.value, descriptor.size, collections) || collection >= collections.size())
        return false;
    inputLength = collections[collection].dwInputLength;
    outputLength = collections[collection].dwOutputLength;
    return true;
}

bool CHidrawBackend::SetOutputReport(USBHID_MGR::HidHandle handle, const uint8_t* data, size_t length)
{
    if (length == 0 || length > kMaxReportLength)
        return false;
    // The ioctl is declared as reading and writing its buffer, so it gets a copy and the caller's
    // const data stays untouched.
    uint8_t buffer[kMaxReportLength];
    std::memcpy(buffer, data, length);
    const int sent = ioctl(static_cast<int>(handle), HIDIOCSOUTPUT(length), buffer);
    if (sent < 0)
        VTQ_COMMON::Trace("hidraw: output report refused: %s", std::strerror(errno));
    return sent >= 0;
}

bool CHidrawBackend::GetInputReport(USBHID_MGR::HidHandle handle, uint8_t* data, size_t length)
{
    if (length == 0 || length > kMaxReportLength)
        return false;
    uint8_t buffer[kMaxReportLength] = {};
    // The first byte tells the kernel which report number is wanted, so the caller must set
    // data[0] before the call.
    buffer[0] = data[0];
    const int got = ioctl(static_cast<int>(handle), HIDIOCGINPUT(length), buffer);
    if (got < 0) {
        VTQ_COMMON::Trace("hidraw: input report not delivered: %s", std::strerror(errno));
        return false;
    }
    // A short report is no register data: the missing bytes would read as zeros.
    if (static_cast<size_t>(got) != length) {
        VTQ_COMMON::Trace("hidraw: input report of %d bytes, %zu wanted", got, length);
        return false;
    }
    // Copied only after a complete report has arrived; on any failure the caller's buffer keeps
    // its old content.
    std::memcpy(data, buffer, length);
    return true;
}

bool CHidrawBackend::ListUsbDeviceNames(std::vector<std::string>& out)
{
    // The devices behind the HID interfaces, named as USB devices are, one per board
    // and pair: a chip is found whichever bus driver serves it.
    out.clear();
    std::vector<HID_INTERFACE_INFO> interfaces;
    if (!EnumerateHidInterfaces(interfaces))
        return false;
    std::set<std::tuple<std::string, uint16_t, uint16_t>> seen;
    for (const HID_INTERFACE_INFO& info : interfaces) {
        // Collections and interfaces of one board with the same IDs collapse into one entry here;
        // interfaces without known IDs are left out, as no name could be formed for them.
        if (!info.bHasIds || !seen.insert({info.strPlace, info.wVID, info.wPID}).second)
            continue;
        char szIds[40];
        // IDs 0x1234 and 0x4620 give "USB#VID_1234&PID_4620#", followed by the board's place.
        std::snprintf(szIds, sizeof szIds, "USB#VID_%04X&PID_%04X#", info.wVID, info.wPID);
        out.push_back(szIds + info.strPlace);
    }
    return true;
}

std::vector<USBHID_MGR::HID_OPEN_FAILURE> CHidrawBackend::TakeOpenFailures()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> failures;
    // Swapping under the lock empties the list in the same step, so each failure is handed out
    // once and none added meanwhile is lost.
    failures.swap(m_vOpenFailures);
    return failures;
}

void CHidrawBackend::SetNoticeSink(std::function<void(const HID_NOTICE&)> sink) { m_NoticeSink = std::move(sink); }

// Fills the notice and returns true for the two accepted events. Other combinations, such as the
// add of the hid device or the remove of the hidraw node, return false, so one plug or unplug of
// an interface is not announced twice.
bool CHidrawBackend::NoticeFromDevice(udev_device* device, HID_NOTICE& out) const
{
    // An arrival is announced once the hidraw node exists (and, from udev, once its
    // access rights are set), so that the probe can open it; its HID parent carries
    // the IDs. A removal is taken from the HID device's own event, whose properties
    // carry the IDs while sysfs no longer does.
    const std::string action = Text(udev_device_get_action(device));
    const std::string subsystem = Text(udev_device_get_subsystem(device));
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string devpath;
    if (action == "add" && subsystem == "hidraw") {
        HID_PARENT parent;
        if (!ReadHidParent(device, parent) || !parent.bHasIds)
            return false;
        vid = parent.wVID;
        pid = parent.wPID;
        devpath = parent.strDevpath;
        out.strPlace = BoardPlace(parent.strDevpath, parent.strPhys, Text(udev_device_get_devnode(device)));
        out.bArrival = true;
    } else if (action == "remove" && subsystem == "hid") {
        if (!ParseHidId("HID_ID=" + Text(udev_device_get_property_value(device, "HID_ID")), vid, pid))
            return false;
        devpath = Text(udev_device_get_devpath(device));
        // No node name is passed, since this event belongs to the HID device and not to its hidraw
        // node.
        out.strPlace = BoardPlace(devpath, Text(udev_device_get_property_value(device, "HID_PHYS")), "");
        out.bArrival = false;
    } else {
        return false;
    }
    char szName[64];
    std::snprintf(szName, sizeof szName, "HID#VID_%04X&PID_%04X#", vid, pid);
    // Both branches use the HID device's devpath, so an arrival and the later removal of the same
    // device carry the same name.
    out.strName = szName + devpath;
    return true;
}

void CHidrawBackend::DispatchNotices()
{
    if (m_pMonitor == nullptr)
        return;
    // The monitor's socket does not block: this drains what is queued.
    while (udev_device* pDev = udev_monitor_receive_device(m_pMonitor)) {
        HID_NOTICE notice;
        const bool bNotice = NoticeFromDevice(pDev, notice);
        // The notice holds its own strings, so the device can be released before the sink runs.
        // The sink is called on the thread that called DispatchNotices.
        udev_device_unref(pDev);
        if (bNotice && m_NoticeSink)
            m_NoticeSink(notice);
    }
}

}  // namespace VTQ_PLATFORM
