// The restart of a real board for --confirm, on a sysfs tree of the test's own: the
// identity read from the USB device's attributes, and the hub descriptor's word on
// power switching. The power cycle itself runs against the kernel in the kernel test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/hidraw/Sysfs.h"
#include "platform/hidraw/UsbReplug.h"
#include "tests/support/TempDir.h"

namespace {

using namespace VTQ_PLATFORM;
namespace fs = std::filesystem;

TEST(UsbReplug, OnlyAHubThatSwitchesEachPortCanRestartABoard)
{
    // bLength, type 0x29, ports, wHubCharacteristics (low byte first) ...
    const struct {
        uint8_t btCharacteristics;
        bool bEachPort;
    } cases[] = {{0x00, false}, {0x01, true}, {0x02, false}, {0x03, false}, {0x09, true}, {0x0A, false}};
    for (const auto& c : cases) {
        const uint8_t descriptor[9] = {9, 0x29, 4, c.btCharacteristics, 0, 50, 0, 0, 0xFF};
        EXPECT_EQ(HubSwitchesEachPort(descriptor, sizeof descriptor), c.bEachPort) << int(c.btCharacteristics);
    }
    const uint8_t shortOne[4] = {9, 0x29, 4, 0x01};
    EXPECT_FALSE(HubSwitchesEachPort(shortOne, sizeof shortOne));
}

TEST(UsbReplug, TheIdentityComesFromTheUsbDeviceAndAMissingStringIsAbsent)
{
    VTQ_TEST::CTempDir dir{"vtq-replug"};
    const fs::path device = fs::path(dir.Path()) / "bus/usb/devices/1-2.4";
    fs::create_directories(device);
    std::ofstream(device / "idVendor") << "3a70\n";
    std::ofstream(device / "idProduct") << "4621\n";
    std::ofstream(device / "product") << "Confirm Board\n";
    std::ofstream(device / "serial") << "00000000002A\n";
    CUsbReplug replug(dir.Path(), dir.Path());
    VTQ_COMMON::USB_IDENTITY id;
    ASSERT_EQ(replug.ReadIdentity("1-2.4", id), USBHID_MGR::REPLUG_OK);
    EXPECT_EQ(id.wVID, 0x3A70);
    EXPECT_EQ(id.wPID, 0x4621);
    EXPECT_TRUE(id.bHasProduct);
    EXPECT_EQ(id.strProduct, "Confirm Board");
    EXPECT_FALSE(id.bHasManufacturer);
    EXPECT_EQ(id.strSerial, "00000000002A");

    EXPECT_EQ(replug.ReadIdentity("1-3", id), USBHID_MGR::REPLUG_ABSENT);
    EXPECT_EQ(replug.ReadIdentity("vtq-test/left", id), USBHID_MGR::REPLUG_NOT_USB);
    std::string why;
    EXPECT_FALSE(replug.CanPowerCycle("vtq-test/left", why));
    // No port link: this kernel (or tree) offers no power switch, so the operator re-plugs.
    EXPECT_FALSE(replug.CanPowerCycle("1-2.4", why));
    EXPECT_NE(why.find("no power switch"), std::string::npos) << why;
}

}  // namespace

namespace {

TEST(UsbhidQuirks, ThePairsEntriesOfTheModuleParameter)
{
    VTQ_TEST::CTempDir dir{"vtq-quirks"};
    const fs::path params = fs::path(dir.Path()) / "module/usbhid/parameters";
    EXPECT_EQ(UsbhidQuirks(dir.Path(), 0x3A70, 0x4629), 0u);  // no usbhid at all
    fs::create_directories(params);
    std::ofstream(params / "quirks") << "0x1234:0x0001:0x4,0x3a70:0x4629:0x00040000,junk,0x3a70:0x4629:0x2x\n";
    EXPECT_EQ(UsbhidQuirks(dir.Path(), 0x3A70, 0x4629), 0x00040000u);
    EXPECT_EQ(UsbhidQuirks(dir.Path(), 0x1234, 0x0001), 0x4u);
    EXPECT_EQ(UsbhidQuirks(dir.Path(), 0x3A70, 0x4620), 0u);
}

}  // namespace
