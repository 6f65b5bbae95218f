// The sysfs and uevent text parsers of the hidraw backend: any bytes as a uevent
// text (lines or NUL-separated, as netlink sends it), and as the files of a small
// sysfs tree: a hidraw node's uevent and report descriptor, a USB device's IDs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "devlib/UsbHidMgr.h"
#include "platform/hidraw/Sysfs.h"

namespace VTQ_FUZZ {
namespace {

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    FUZZ_CHECK(out.good());
}

// The tree is made once; each input only rewrites its files.
const std::string& SysRoot()
{
    static const std::string s_Root = [] {
        const std::string root = std::string(ScratchDir()) + "/sys";
        std::filesystem::create_directories(root + "/class/hidraw/hidraw0/device");
        std::filesystem::create_directories(root + "/bus/usb/devices/1-1");
        return root;
    }();
    return s_Root;
}

void CheckValue(const std::string& text, const char* key)
{
    const std::string value = VTQ_PLATFORM::UeventValue(text, key);
    FUZZ_CHECK(value.find('\n') == std::string::npos && value.find('\0') == std::string::npos);
    if (!value.empty())
        FUZZ_CHECK(text.find(std::string(key) + "=" + value) != std::string::npos);
}

}  // namespace

int FuzzUeventText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* pszKey : {"HID_ID", "HID_NAME", "DEVNAME", "ACTION", ""})
        CheckValue(text, pszKey);
    uint16_t vid = 0, pid = 0;
    if (VTQ_PLATFORM::ParseHidId(text, vid, pid))
        FUZZ_CHECK(text.find("HID_ID=") != std::string::npos);

    const std::string& root = SysRoot();
    const size_t nHalf = size / 2;
    WriteFile(root + "/class/hidraw/hidraw0/device/uevent", text);
    WriteFile(root + "/class/hidraw/hidraw0/device/report_descriptor", text);
    WriteFile(root + "/bus/usb/devices/1-1/idVendor", text.substr(0, nHalf));
    WriteFile(root + "/bus/usb/devices/1-1/idProduct", text.substr(nHalf));

    std::vector<VTQ_PLATFORM::HIDRAW_NODE> nodes;
    FUZZ_CHECK(VTQ_PLATFORM::ListHidrawNodes(root, nodes));
    FUZZ_CHECK(nodes.size() == 1 && nodes[0].strName == "hidraw0" && nodes[0].nIndex == 0);
    FUZZ_CHECK(nodes[0].bHasIds == VTQ_PLATFORM::ParseHidId(text, vid, pid));

    std::vector<std::string> names;
    FUZZ_CHECK(VTQ_PLATFORM::ListUsbDevices(root, names));
    FUZZ_CHECK(names.size() <= 1);
    for (const std::string& name : names) {
        // The name the search parses again.
        uint16_t wVid = 0, wPid = 0;
        FUZZ_CHECK(USBHID_MGR::CUsbHidMgr::ParseDeviceIds(name, wVid, wPid) == USBHID_MGR::kParseOk);
        FUZZ_CHECK(name.size() == std::string("USB#VID_xxxx&PID_xxxx#1-1").size());
    }
    return 0;
}

}  // namespace VTQ_FUZZ
