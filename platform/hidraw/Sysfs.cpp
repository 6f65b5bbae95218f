/*
 * Reads small attribute files below a caller-given sysfs root and turns their text into IDs,
 * report lengths, quirks and endpoint counts. ReadSmallFile serves all of these and gives an empty
 * string on failure, so a missing attribute and an empty one are treated alike. The two list
 * functions collect directory entries, read the attributes of each and sort, because a directory
 * has no dependable order. A hidraw node with unreadable attributes stays in its list with its
 * flags unset, while a USB device without valid IDs is left out.
 */
#include "platform/hidraw/Sysfs.h"

#include "platform/hidraw/ReportDescriptor.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace VTQ_PLATFORM {
namespace {

constexpr size_t kMaxSmallFile = 64 * 1024;

bool ParseHex(const std::string& text, uint32_t& value)
{
    // Eight hexadecimal digits are the most that fit in the 32-bit result, and HID_ID pads its
    // vendor and product to that width. The text must also be used up to its end, so "12g" fails.
    if (text.empty() || text.size() > 8)
        return false;
    char* pEnd = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &pEnd, 16);
    if (pEnd == nullptr || *pEnd != '\0')
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// Attribute files usually end in a newline, which ParseHex and the comparisons with whole words
// would not accept.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // The buffer starts at the full limit and shrinks to what was read, because the size sysfs
    // reports for a file does not tell the length of its content. Anything beyond the limit is cut
    // off.
    std::string text(kMaxSmallFile, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string UeventValue(const std::string& text, const std::string& key)
{
    const std::string prefix = key + "=";
    size_t pos = 0;
    while (pos < text.size()) {
        // The length is given explicitly because the NUL would otherwise end the separator set
        // after the newline. One search so handles both uevent lines and netlink messages.
        size_t end = text.find_first_of(std::string("\n\0", 2), pos);
        if (end == std::string::npos)
            end = text.size();
        // The comparison is made only at the start of an entry, so looking for "ID" does not hit
        // "HID_ID=". The first matching entry wins.
        if (text.compare(pos, prefix.size(), prefix) == 0)
            return text.substr(pos + prefix.size(), end - pos - prefix.size());
        pos = end + 1;
    }
    return {};
}

bool ParseHidId(const std::string& ueventText, uint16_t& vid, uint16_t& pid)
{
    // HID_ID=<bus>:<vendor>:<product>, each in hexadecimal.
    const std::string id = UeventValue(ueventText, "HID_ID");
    const size_t first = id.find(':');
    // In "0003:00001234:00005678" the colons are at 4 and 13, so the vendor is the eight
    // characters from 5 and the product everything from 14.
    const size_t second = first == std::string::npos ? std::string::npos : id.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    uint32_t vendor = 0;
    uint32_t product = 0;
    if (!ParseHex(id.substr(first + 1, second - first - 1), vendor) || !ParseHex(id.substr(second + 1), product))
        return false;
    // The fields are wider than the IDs, so a value above 16 bits is refused instead of cut down
    // to another device's ID. The outputs are written only after every check has passed.
    if (vendor > 0xFFFF || product > 0xFFFF)
        return false;
    vid = static_cast<uint16_t>(vendor);
    pid = static_cast<uint16_t>(product);
    return true;
}

bool ListHidrawNodes(const std::string& sysRoot, std::vector<HIDRAW_NODE>& out)
{
    out.clear();
    const std::string dir = sysRoot + "/class/hidraw";
    DIR* pDir = opendir(dir.c_str());
    if (pDir == nullptr)
        return true;  // no HID interface at all is not a failure
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string name = pEntry->d_name;
        unsigned index = 0;
        char extra = 0;
        // The extra %c detects trailing text: "hidraw3" converts one value and passes, "hidraw3x"
        // converts two, and "." converts none.
        if (std::sscanf(name.c_str(), "hidraw%u%c", &index, &extra) != 1)
            continue;
        HIDRAW_NODE node;
        node.strName = name;
        node.nIndex = index;
        node.bHasIds = ParseHidId(ReadSmallFile(dir + "/" + name + "/device/uevent"), node.wVID, node.wPID);
        const std::string descriptor = ReadSmallFile(dir + "/" + name + "/device/report_descriptor");
        REPORT_LENGTHS lengths;
        // An empty text has to be stopped here, because ParseReportLengths accepts zero bytes and
        // the node would then claim to have known lengths of 0.
        if (!descriptor.empty() &&
            ParseReportLengths(reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size(), lengths)) {
            node.bHasLengths = true;
            node.dwInputLength = lengths.dwInputLength;
            node.dwOutputLength = lengths.dwOutputLength;
        }
        out.push_back(node);
    }
    closedir(pDir);
    // Sorting by number puts hidraw2 before hidraw10, which sorting by name would not.
    std::sort(out.begin(), out.end(), [](const HIDRAW_NODE& a, const HIDRAW_NODE& b) { return a.nIndex < b.nIndex; });
    return true;
}

bool ListUsbDevices(const std::string& sysRoot, std::vector<std::string>& out)
{
    out.clear();
    const std::string dir = sysRoot + "/bus/usb/devices";
    DIR* pDir = opendir(dir.c_str());
    if (pDir == nullptr)
        return errno == ENOENT;  // a system without a USB bus has no USB device
    std::vector<std::string> names;
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string name = pEntry->d_name;
        // Interfaces ("1-2:1.0") carry no idVendor; devices and root hubs do.
        if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos)
            continue;
        names.push_back(name);
    }
    closedir(pDir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        uint32_t vendor = 0;
        uint32_t product = 0;
        // A device can vanish between the listing and these reads; its attributes then come back
        // empty, ParseHex fails and the entry is skipped.
        if (!ParseHex(Trimmed(ReadSmallFile(dir + "/" + name + "/idVendor")), vendor) ||
            !ParseHex(Trimmed(ReadSmallFile(dir + "/" + name + "/idProduct")), product) || vendor > 0xFFFF ||
            product > 0xFFFF)
            continue;
        char szName[128];
        std::snprintf(szName, sizeof szName, "USB#VID_%04X&PID_%04X#%s", vendor, product, name.c_str());
        out.emplace_back(szName);
    }
    return true;
}

uint32_t UsbhidQuirks(const std::string& sysRoot, uint16_t vid, uint16_t pid)
{
    const std::string text = Trimmed(ReadSmallFile(sysRoot + "/module/usbhid/parameters/quirks"));
    uint32_t quirks = 0;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(',', from);
        if (end == std::string::npos)
            end = text.size();
        // Three numbers joined by colons, each in C's notation (0x... as written).
        const std::string entry = text.substr(from, end - from);
        unsigned long value[3] = {};
        const char* p = entry.c_str();
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            char* next = nullptr;
            // Base 0 reads "0x10" as 16 and "10" as ten. An entry counts only if each number has
            // at least one digit, the first two end at a colon and the third ends the text. Once
            // that fails, the loop stops before the advanced pointer is read.
            value[i] = std::strtoul(p, &next, 0);
            ok = next != p && (i == 2 ? *next == '\0' : *next == ':');
            p = next + (i == 2 ? 0 : 1);
        }
        // The quirks of all entries for the same pair are combined: 0x4 and 0x40 give 0x44.
        if (ok && value[0] == vid && value[1] == pid)
            quirks |= static_cast<uint32_t>(value[2]);
        from = end + 1;
    }
    return quirks;
}

int InterruptOutEndpoints(const std::string& sysRoot, const std::string& node)
{
    const size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    // The name becomes part of a path, so one with ".." could lead out of the hidraw directory.
    if (name.empty() || name.find("..") != std::string::npos)
        return -1;
    // hidraw/<name>/device is the HID device; its parent is the USB interface.
    std::error_code error;
    // The links must be resolved first: the parent of the unresolved path would be the hidraw
    // class entry, not the device that carries the HID device.
    const std::filesystem::path hid = std::filesystem::canonical(sysRoot + "/class/hidraw/" + name + "/device", error);
    if (error)
        return -1;
    const std::filesystem::path usbInterface = hid.parent_path();
    // Only a USB interface has this attribute. A HID device on another bus therefore gives -1,
    // which differs from 0, a USB interface without an interrupt OUT endpoint.
    if (ReadSmallFile((usbInterface / "bInterfaceClass").string()).empty())
        return -1;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(usbInterface, error)) {
        const std::string ep = entry.path().filename().string();
        if (ep.rfind("ep_", 0) != 0)
            continue;
        if (Trimmed(ReadSmallFile((entry.path() / "type").string())) == "Interrupt" &&
            Trimmed(ReadSmallFile((entry.path() / "direction").string())) == "out")
            ++count;
    }
    return count;
}

}  // namespace VTQ_PLATFORM
