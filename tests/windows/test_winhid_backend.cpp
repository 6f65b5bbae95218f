// The Windows HID backend over a stand-in for the system's calls: what it lists,
// and the failures the system can show at each step (no interface list, an attribute
// read refused, an output report not accepted, an input report not fetched, a device
// gone between the listing and the open), through the device library's transport.
#include <gtest/gtest.h>

#include "FakeHidSystem.h"
#include "common/Clock.h"
#include "devlib/UsbHidMgr.h"
#include "platform/windows/WinHidBackend.h"

namespace {

using USBHID_MGR::CUsbHidMgr;
using USBHID_MGR::HID_INTERFACE_INFO;
using USBHID_MGR::kInvalidHidHandle;
using VTQ_PLATFORM::CWinHidBackend;
using VTQ_WIN_TEST::FAKE_INTERFACE;
using VTQ_WIN_TEST::FakeSystem;

class WinHidBackend : public ::testing::Test {
protected:
    // The shared state outlives a single test, so it is reset here; otherwise interfaces and flags
    // would carry over into the next one.
    void SetUp() override { FakeSystem() = {}; }
    // This runs before the fixture's members are destroyed, so a handle that only m_Backend's
    // destructor would close still counts as open. Tests that open a device therefore close it
    // themselves.
    void TearDown() override { EXPECT_EQ(FakeSystem().nOpenHandles, 0u) << "every handle is closed again"; }

    // The reference returned points into the shared list. Finish with it before the next Add,
    // which may move the elements.
    static FAKE_INTERFACE& Add(uint16_t outputLength = 8)
    {
        FAKE_INTERFACE itf;
        itf.wInputLength = itf.wOutputLength = outputLength;
        // The index keeps the paths apart: the first interface's path ends in "0", the second's in
        // "1".
        itf.strPath += std::to_wstring(FakeSystem().vInterfaces.size());
        FakeSystem().vInterfaces.push_back(itf);
        return FakeSystem().vInterfaces.back();
    }

    CWinHidBackend m_Backend{VTQ_WIN_TEST::FakeHidCalls(), /*bNotices=*/false};
    VTQ_COMMON::CFakeClock m_Clock;
};

TEST_F(WinHidBackend, ListsEachInterfaceWithItsIdsLengthsAndBoard)
{
    Add();
    FAKE_INTERFACE& second = Add(5);
    second.strParentId = L"USB\\VID_3A70&PID_4620\\SN0042";
    // With no location path the backend has to fall back on the parent's instance ID, which is
    // what the second entry checks.
    second.strLocation.clear();
    std::vector<HID_INTERFACE_INFO> list;
    ASSERT_TRUE(m_Backend.EnumerateHidInterfaces(list));
    ASSERT_EQ(list.size(), 2u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // path is left open.
    EXPECT_EQ(list[0].strPath.rfind("\\\\?\\hid#vid_3a70&pid_4620#", 0), 0u) << list[0].strPath;
    EXPECT_TRUE(list[0].bHasIds);
    EXPECT_EQ(list[0].wVID, 0x3A70);
    EXPECT_EQ(list[0].wPID, 0x4620);
    EXPECT_TRUE(list[0].bHasLengths);
    EXPECT_EQ(list[0].dwOutputLength, 8u);
    // The port's location path is the board's place; a hub-made instance part is no serial.
    EXPECT_EQ(list[0].strPlace, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)");
    EXPECT_EQ(list[0].strSerial, "");
    // Without a location path the USB device's instance ID serves; its last part is the serial.
    EXPECT_EQ(list[1].strPlace, "USB\\VID_3A70&PID_4620\\SN0042");
    EXPECT_EQ(list[1].strSerial, "SN0042");
    EXPECT_EQ(list[1].dwOutputLength, 5u);
}

TEST_F(WinHidBackend, NoInterfaceListIsAFailureAndNoInterfaceIsAnEmptyList)
{
    std::vector<HID_INTERFACE_INFO> list;
    EXPECT_TRUE(m_Backend.EnumerateHidInterfaces(list));
    EXPECT_TRUE(list.empty());
    FakeSystem().bNoList = true;
    // An interface is present this time, so the failure can come only from the missing list and
    // not from having nothing to show.
    Add();
    EXPECT_FALSE(m_Backend.EnumerateHidInterfaces(list));
    CUsbHidMgr hid(&m_Backend, &m_Clock, false);
    EXPECT_EQ(hid.OpenHidDevice(0x3A70, 0x4620, 2), kInvalidHidHandle);
}

TEST_F(WinHidBackend, AnInterfaceWhoseDetailOrAttributesCannotBeReadIsPassedOver)
{
    // The two interfaces fail at different steps. Without its detail the first has no path and is
    // dropped; the second keeps its path and stays listed, but without IDs, so a search by VID and
    // PID cannot match it.
    Add().bDetailFails = true;
    Add().bAttributesFail = true;
    std::vector<HID_INTERFACE_INFO> list;
    ASSERT_TRUE(m_Backend.EnumerateHidInterfaces(list));
    ASSERT_EQ(list.size(), 1u) << "no detail, no path";
    EXPECT_FALSE(list[0].bHasIds);
    CUsbHidMgr hid(&m_Backend, &m_Clock, false);
    EXPECT_EQ(hid.OpenHidDevice(0x3A70, 0x4620, 2), kInvalidHidHandle);
    // With a good interface after it, that one is taken.
    Add();
    const auto handle = hid.OpenHidDevice(0x3A70, 0x4620, 2);
    ASSERT_NE(handle, kInvalidHidHandle);
    hid.CloseHidDevice(handle);
}

TEST_F(WinHidBackend, RegisterAccessesSendTheReportsOfTheirType)
{
    Add(5);
    CUsbHidMgr hid(&m_Backend, &m_Clock, false);
    const auto handle = hid.OpenHidDevice(0x3A70, 0x4620, 0);
    ASSERT_NE(handle, kInvalidHidHandle);
    const uint8_t data = 0xA5;
    EXPECT_EQ(hid.WriteRegister(handle, 0x0111, &data, 1, 0, 0), 0);
    uint8_t value = 0;
    EXPECT_EQ(hid.ReadRegister(handle, 0x7FF2, &value, 1, 0, 0), 0);
    EXPECT_EQ(value, 0x5A);
    hid.CloseHidDevice(handle);
    // The write made the first two reports and the read the last two. Address 0x0111 travels low
    // byte first as 0x11, 0x01, and 0x7FF2 as 0xF2, 0x7F. The read's second report is an input
    // report, hence bOutput is false.
    const auto& r = FakeSystem().vReports;
    // The size is asserted before indexing, since r[3] would be out of range with fewer reports.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].vBytes, (std::vector<uint8_t>{0x00, 0x60, 0x11, 0x01, 0x10}));
    EXPECT_EQ(r[1].vBytes, (std::vector<uint8_t>{0x00, 0x60, 0xA5, 0x01, 0x20}));
    EXPECT_EQ(r[2].vBytes, (std::vector<uint8_t>{0x00, 0x60, 0xF2, 0x7F, 0x10}));
    EXPECT_FALSE(r[3].bOutput);
}

TEST_F(WinHidBackend, ARefusedReportEndsTheAccessWithItsStep)
{
    Add();
    CUsbHidMgr hid(&m_Backend, &m_Clock, false);
    const auto handle = hid.OpenHidDevice(0x3A70, 0x4620, 2);
    ASSERT_NE(handle, kInvalidHidHandle);
    const uint8_t data[2] = {1, 2};
    uint8_t got[2] = {};
    FakeSystem().vInterfaces[0].bOutputRefused = true;
    EXPECT_EQ(hid.WriteRegister(handle, 0x0100, data, 2, 2, 1), 3) << "the output report was not accepted";
    // A read sends its address in an output report first, so it fails with the same step, 3, as
    // the write while output is refused.
    EXPECT_EQ(hid.ReadRegister(handle, 0x0100, got, 2, 2, 1), 3);
    FakeSystem().vInterfaces[0].bOutputRefused = false;
    // Output has to be accepted again before this flag can show, as the read would otherwise stop
    // at step 3 and never reach step 4.
    FakeSystem().vInterfaces[0].bInputRefused = true;
    EXPECT_EQ(hid.ReadRegister(handle, 0x0100, got, 2, 2, 1), 4) << "the input report was not delivered";
    FakeSystem().vInterfaces[0].bInputRefused = false;
    // The handle opened at the start still works, so a refused report does not spoil it for later
    // accesses.
    EXPECT_EQ(hid.ReadRegister(handle, 0x0100, got, 2, 2, 1), 0);
    EXPECT_EQ(got[0], 0x5A);
    hid.CloseHidDevice(handle);
}

TEST_F(WinHidBackend, ADeviceGoneBetweenTheListingAndTheOpenIsNamedWithTheSystemsReason)
{
    // The interface is still listed with its path; only the open fails, as when a board is
    // unplugged between the two calls.
    Add().bGoneAtOpen = true;
    std::vector<HID_INTERFACE_INFO> list;
    ASSERT_TRUE(m_Backend.EnumerateHidInterfaces(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(m_Backend.Open(list[0].strPath), kInvalidHidHandle);
    const auto failures = m_Backend.TakeOpenFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].strNode, list[0].strPath);
    EXPECT_EQ(failures[0].nError, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(failures[0].strReason.empty());
    // Taking the failures also empties the list, so each one is handed out once.
    EXPECT_TRUE(m_Backend.TakeOpenFailures().empty());
    CUsbHidMgr hid(&m_Backend, &m_Clock, false);
    EXPECT_EQ(hid.OpenHidDevice(0x3A70, 0x4620, 2), kInvalidHidHandle);
}

TEST_F(WinHidBackend, TheUsbDeviceNamesAreTheSystemsOwnInItsOrder)
{
    // Of the five names, the three that begin with "USB#" in either case are kept in their order;
    // "C:" and "COM1" are dropped.
    FakeSystem().vDosNames = {L"C:", L"USB#VID_3A70&PID_4620#5&2c5f1a7&0&3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                              L"COM1", L"usb#vid_12ab&pid_0001#x", L"USB#"};
    std::vector<std::string> names;
    ASSERT_TRUE(m_Backend.ListUsbDeviceNames(names));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].rfind("USB#VID_3A70&PID_4620#", 0), 0u);
    EXPECT_EQ(names[1], "usb#vid_12ab&pid_0001#x");
    EXPECT_EQ(names[2], "USB#") << "the search skips it, by its own rule";
    FakeSystem().bNoDosNames = true;
    EXPECT_FALSE(m_Backend.ListUsbDeviceNames(names));
}

}  // namespace
