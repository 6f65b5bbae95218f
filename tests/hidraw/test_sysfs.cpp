/*
 * Checks how a sysfs tree and uevent text turn into HID nodes, USB device names and board places.
 * The parsing and place tests pass strings straight in, while the listing tests use a fixture that
 * writes small attribute files under a temporary root and hands that root to the functions in
 * place of the real sysfs. Each fixture test starts with an empty tree, so it must write its
 * entries before it lists them.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hidraw/Places.h"
#include "platform/hidraw/Sysfs.h"
#include "tests/support/TempDir.h"

using namespace VTQ_PLATFORM;
namespace fs = std::filesystem;

namespace {

class FakeSysfs : public ::testing::Test {
protected:
    // Creates the missing parent directories first, because an ofstream does not create them.
    // Writing the same path again replaces the earlier text.
    void Write(const std::string& relative, const std::string& text)
    {
        const fs::path path = fs::path(m_strRoot) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    void AddHidraw(const std::string& name, const std::string& hidId)
    {
        Write("class/hidraw/" + name + "/device/uevent", "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=x\n");
    }
    // The string is built from an iterator range, so zero bytes in the descriptor reach the file
    // instead of ending the text.
    void AddDescriptor(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        Write("class/hidraw/" + name + "/device/report_descriptor", std::string(bytes.begin(), bytes.end()));
    }

    // Must stay declared above m_strRoot: members are initialised in declaration order, and the
    // root path is read from this directory.
    VTQ_TEST::CTempDir m_Dir{"vtq-sysfs"};
    const std::string m_strRoot = m_Dir.Path();
};

}  // namespace

TEST(Sysfs, UeventFieldsAndHidIds)
{
    uint16_t vid = 0;
    uint16_t pid = 0;
    EXPECT_TRUE(ParseHidId("DRIVER=hid-generic\nHID_ID=0003:00003A70:00004620\n", vid, pid));
    EXPECT_EQ(vid, 0x3A70);
    EXPECT_EQ(pid, 0x4620);
    EXPECT_FALSE(ParseHidId("HID_ID=0003:0000ZZ70:00004620\n", vid, pid));
    EXPECT_FALSE(ParseHidId("HID_ID=0003:00013A70:00004620\n", vid, pid));  // above 16 bits
    EXPECT_FALSE(ParseHidId("HID_NAME=none\n", vid, pid));
    using namespace std::string_literals;
    // Netlink fields are separated by NUL bytes. The s suffix keeps them in the string; converting
    // a plain literal would stop at the first one, after "remove@/devices/x".
    const std::string netlink = "remove@/devices/x\0ACTION=remove\0SUBSYSTEM=hid\0"s;
    EXPECT_EQ(UeventValue(netlink, "SUBSYSTEM"), "hid");
    EXPECT_EQ(UeventValue(netlink, "ACTION"), "remove");
    EXPECT_EQ(UeventValue(netlink, "DEVPATH"), "");
}

TEST_F(FakeSysfs, HidrawNodesInIndexOrderWithTheirIds)
{
    // Added out of order on purpose: the list must come back by number as 2, 3, 10, whereas a
    // plain string sort would put hidraw10 first.
    AddHidraw("hidraw10", "0003:00001234:00005678");
    AddHidraw("hidraw2", "0003:00003A70:00004620");
    // An 8-byte numbered vendor report: the chip's report type 2.
    AddDescriptor("hidraw2", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75,
                              0x08, 0x95, 0x07, 0x81, 0x02, 0x95, 0x07, 0x91, 0x02, 0xC0});
    AddDescriptor("hidraw10", {0x95});  // malformed: no lengths
    Write("class/hidraw/hidraw3/device/uevent", "HID_NAME=no ids\n");
    // Has valid ids but not a hidraw name, so it must not add a fourth entry.
    Write("class/hidraw/other/device/uevent", "HID_ID=0003:00000001:00000001\n");

    std::vector<HIDRAW_NODE> interfaces;
    ASSERT_TRUE(ListHidrawNodes(m_strRoot, interfaces));
    ASSERT_EQ(interfaces.size(), 3u);
    EXPECT_EQ(interfaces[0].strName, "hidraw2");
    EXPECT_TRUE(interfaces[0].bHasIds);
    EXPECT_EQ(interfaces[0].wVID, 0x3A70);
    EXPECT_TRUE(interfaces[0].bHasLengths);
    // Seven data bytes plus the report ID byte give 8.
    EXPECT_EQ(interfaces[0].dwOutputLength, 8u);
    EXPECT_EQ(interfaces[0].dwInputLength, 8u);
    EXPECT_FALSE(interfaces[1].bHasLengths);
    EXPECT_FALSE(interfaces[2].bHasLengths);
    EXPECT_EQ(interfaces[1].strName, "hidraw3");
    EXPECT_FALSE(interfaces[1].bHasIds);
    EXPECT_EQ(interfaces[2].strName, "hidraw10");
    EXPECT_EQ(interfaces[2].wPID, 0x5678);
}

TEST_F(FakeSysfs, UsbDeviceNamesSkipInterfacesAndBadIds)
{
    Write("bus/usb/devices/1-2/idVendor", "3a70\n");
    Write("bus/usb/devices/1-2/idProduct", "4620\n");
    // An interface directory has no idVendor or idProduct, so it yields no name.
    Write("bus/usb/devices/1-2:1.0/bInterfaceClass", "03\n");
    Write("bus/usb/devices/usb1/idVendor", "1d6b\n");
    Write("bus/usb/devices/usb1/idProduct", "0002\n");
    Write("bus/usb/devices/1-3/idVendor", "not hex\n");
    Write("bus/usb/devices/1-3/idProduct", "0001\n");

    std::vector<std::string> names;
    ASSERT_TRUE(ListUsbDevices(m_strRoot, names));
    ASSERT_EQ(names.size(), 2u);
    // The ids come out in upper-case hex although the files hold lower case.
    EXPECT_EQ(names[0], "USB#VID_3A70&PID_4620#1-2");
    EXPECT_EQ(names[1], "USB#VID_1D6B&PID_0002#usb1");
}

TEST_F(FakeSysfs, NoUsbBusMeansNoDeviceButAnUnreadableOneFails)
{
    // Filled beforehand to prove that the call empties the list even when there is nothing to
    // find.
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(ListUsbDevices(m_strRoot, names));
    EXPECT_TRUE(names.empty());
    // Now the path exists but is a regular file, which must count as an error and not as an absent
    // bus.
    Write("bus/usb/devices", "a file where the directory should be");
    EXPECT_FALSE(ListUsbDevices(m_strRoot, names));
}

TEST(Places, PortPathElsePhysElseNode)
{
    struct CASE {
        const char* pszDevpath;
        const char* pszPhys;
        const char* pszPlace;
    };
    // The deepest USB interface component decides: 3-1.4.2:1.0 gives port path 3-1.4.2, and in the
    // first row the path wins over a phys that is also set. Without one, a non-empty phys is used,
    // then the node. 1-2:1 does not qualify because it lacks the dot and number after the
    // configuration.
    const CASE cases[] = {
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.3/0003:3A70:4620.0005", "usb-0000:00:14.0-2/input3", "1-2"},
        {"/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4.2/3-1.4.2:1.0/0003:3A70:4620.0007", "", "3-1.4.2"},
        {"/devices/virtual/misc/uhid/0003:3A70:4620.0001", "vtq-test/a", "vtq-test/a"},
        {"/devices/virtual/misc/uhid/0003:3A70:4620.0001", "", "/dev/hidraw0"},
        // The PCI address and the HID device's own name are no USB interfaces.
        {"/devices/pci0000:00/0000:00:14.0/0003:3A70:4620.0002", "", "/dev/hidraw0"},
        {"/devices/x/1-2:1/0003:3A70:4620.0002", "", "/dev/hidraw0"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(BoardPlace(c.pszDevpath, c.pszPhys, "/dev/hidraw0"), c.pszPlace) << c.pszDevpath;
}
