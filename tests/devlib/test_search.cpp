// The present-device search: device-name parsing, the probe and group variants,
// group patterns with wildcards, and the bounds of the device list.
#include "DevlibTestSupport.h"
#include "devlib/deviceid/DeviceIdMgr.h"

namespace DEVLIB_TEST {
namespace {

using USBHID_MGR::_DEVICE_LIST;
using USBHID_MGR::CUsbHidMgr;

// nResult is 0 when both IDs are found, 1 without a VID_ and 2 without a PID_. A missing VID_ also
// leaves the product ID at 0, even if the name has one, while a missing PID_ keeps the vendor ID
// already read.
struct PARSE_CASE {
    std::string strName;
    int nResult;
    uint16_t wVid;
    uint16_t wPid;
};

TEST(ParseDeviceIds, Table)
{
    // Longer than the 255 characters that are read. Behind the 13 characters of "USB#VID_3A70&" it
    // pushes the PID_ to offset 313, while in the other case both IDs end within the first 21
    // characters.
    const std::string longTail(300, 'z');
    // Digits are read up to the first character that is not hexadecimal, so VID_12AG gives 0x12A
    // and PID_G000 gives 0, and the result is still 0. The order of the two IDs and the letter
    // case do not matter.
    const PARSE_CASE cases[] = {
        {"USB#VID_12ab&PID_4620&MI_03#7&1a2b3c", 0, 0x12AB, 0x4620},
        {"usb#vid_12AB&pid_4620&mi_03#7&1A2B3C", 0, 0x12AB, 0x4620},
        {"USB#VID_12AB#serial", 2, 0x12AB, 0},
        {"USB#PID_4620#serial", 1, 0, 0},
        {"USB#VID_12AG&PID_G000", 0, 0x12A, 0},
        {"USB#VID_1&PID_46", 0, 0x1, 0x46},
        {"USB#PID_4620&VID_3A70", 0, 0x3A70, 0x4620},
        {"USB#VID_3A70&PID_", 0, 0x3A70, 0},
        // Only the first 255 characters are read: a PID_ beyond them is not seen.
        {"USB#VID_3A70&" + longTail + "PID_4620", 2, 0x3A70, 0},
        {"USB#VID_3A70&PID_4620" + longTail, 0, 0x3A70, 0x4620},
        {"", 1, 0, 0},
    };
    for (const PARSE_CASE& c : cases) {
        // Preset to a value no case expects, so a 0 in the table proves that the output was
        // written, also when the parse fails.
        uint16_t vid = 0xFFFF;
        uint16_t pid = 0xFFFF;
        EXPECT_EQ(CUsbHidMgr::ParseDeviceIds(c.strName, vid, pid), c.nResult) << c.strName;
        EXPECT_EQ(vid, c.wVid) << c.strName;
        EXPECT_EQ(pid, c.wPid) << c.strName;
    }
}

// Patterns stay text because X is a wildcard and not a hexadecimal digit. The results 1 and 2 mean
// the same as in ParseDeviceIds.
TEST(ParseDeviceIdPatterns, KeepsTheCharactersInUpperCase)
{
    std::string vid;
    std::string pid;
    EXPECT_EQ(CUsbHidMgr::ParseDeviceIdPatterns("vid_12ax&pid_46xx", vid, pid), 0);
    EXPECT_EQ(vid, "12AX");
    EXPECT_EQ(pid, "46XX");
    EXPECT_EQ(CUsbHidMgr::ParseDeviceIdPatterns("VID_XXXX", vid, pid), 2);
    EXPECT_EQ(vid, "XXXX");
    EXPECT_EQ(CUsbHidMgr::ParseDeviceIdPatterns("PID_XXXX", vid, pid), 1);
}

TEST(DeviceList, NeverStoresPast128Entries)
{
    // The entries 0 to 127 go in and 128 and 129 are refused, so the last slot, index 127, holds
    // PID 127.
    _DEVICE_LIST list{};
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(CUsbHidMgr::DeviceListAppend(list, 0x1000, static_cast<uint16_t>(i)), i < 128) << i;
    EXPECT_EQ(list.Number, 128);
    EXPECT_EQ(list.PID[127], 127);
    // The pair 0x1000:5 is already listed, and a full list still answers false.
    EXPECT_FALSE(CUsbHidMgr::DeviceListAppend(list, 0x1000, 5));
    EXPECT_TRUE(CUsbHidMgr::DeviceListContains(list, 0x1000, 127));
    EXPECT_FALSE(CUsbHidMgr::DeviceListContains(list, 0x1000, 128));
    // A count out of range (a caller's garbage) is read as at most 128.
    list.Number = 0xFFFF;
    EXPECT_FALSE(CUsbHidMgr::DeviceListContains(list, 0x2000, 1));
    EXPECT_FALSE(CUsbHidMgr::DeviceListAppend(list, 0x2000, 1));
    // Only the first count entries count.
    _DEVICE_LIST small{};
    // The slot at index 3 lies just past a count of 3, so its matching pair is stale data and must
    // not be found.
    small.VID[3] = 0x1234;
    small.PID[3] = 0x5678;
    small.Number = 3;
    EXPECT_FALSE(CUsbHidMgr::DeviceListContains(small, 0x1234, 0x5678));
}

TEST_F(CSimRig, ChipProbeSearchKeepsChipsInNameOrderOnce)
{
    m_Backend.AddDevice(ChipDevice(0, 0x3A70, 0x4620));
    auto keyboard = ChipDevice(0, 0x046D, 0xC31C);
    keyboard.vInterfaces = {KeyboardInterface()};
    m_Backend.AddDevice(keyboard);
    auto notChip = ChipDevice(0, 0x1111, 0x2222);
    // The chip ID deliberately equals a listed product ID. Only its high byte matters, and 0x46 is
    // not 0x80.
    notChip.Chip.wChipId = 0x4620;
    m_Backend.AddDevice(notChip);
    m_Backend.AddDevice(ChipDevice(2, 0x12AB, 0x4621));
    // Each name must add nothing for a reason of its own: no IDs at all, one ID missing, a pair
    // already listed in another letter case, or a prefix other than USB#.
    for (const char* extra : {"USB#", "usb#x", "USB#VID_3A70#noPid", "USB#PID_4620#noVid",
                              "usb#vid_3a70&pid_4620&mi_01#duplicate", "HID#VID_5555&PID_4620#notUsb"})
        m_Backend.AddExtraUsbName(extra);
    _DEVICE_LIST list{};
    ASSERT_EQ(m_Hid.SearchByChipProbe(list), 0);
    ASSERT_EQ(list.Number, 2);
    EXPECT_EQ(list.VID[0], 0x3A70);
    EXPECT_EQ(list.PID[0], 0x4620);
    EXPECT_EQ(list.VID[1], 0x12AB);
    EXPECT_EQ(list.PID[1], 0x4621);
    // Nothing is written behind the two counted entries.
    EXPECT_EQ(list.VID[2], 0);
}

TEST_F(CSimRig, SearchWithoutNamesLeavesTheListAlone)
{
    _DEVICE_LIST list{};
    ASSERT_EQ(m_Hid.SearchByChipProbe(list), 0);
    EXPECT_EQ(list.Number, 0);
    m_Backend.AddDevice(ChipDevice(0));
    m_Backend.SetDeviceNameListFails(true);
    // A recognisable entry, to show that a failed search neither clears the list nor adds to it.
    // An empty set of names, as above, is a success with a count of 0.
    list.Number = 1;
    list.VID[0] = 0xBEEF;
    EXPECT_EQ(m_Hid.SearchByChipProbe(list), 1);
    EXPECT_EQ(list.Number, 1);
    EXPECT_EQ(list.VID[0], 0xBEEF);
    DEVICEID_MGR::CDeviceIdMgr empty;
    // The name list is still failing at this point, and the group search reports that with the
    // same 1.
    EXPECT_EQ(m_Hid.SearchByDeviceIdGroup(empty, list), 1);
}

// ---- Groups --------------------------------------------------------------------

class GroupRig : public CSimRig {
protected:
    void LoadGroup(std::initializer_list<const char*> identities)
    {
        for (const char* id : identities)
            m_Store.AddEntry("G", id);
        ASSERT_EQ(m_Group.Load("G", m_Store), 0);
        // A pattern that Load turned down would otherwise make the group smaller without notice,
        // and the cases expecting no match would pass for the wrong reason.
        ASSERT_EQ(m_Group.AcceptedEntries().size(), identities.size());
    }
    CMemoryIdStore m_Store;
    DEVICEID_MGR::CDeviceIdMgr m_Group;
};

TEST_F(GroupRig, PatternsWithWildcards)
{
    LoadGroup({"VID_12AX&PID_46XX", "VID_3A70&PID_4621"});
    struct CASE {
        uint16_t wVid;
        uint16_t wPid;
        bool bIn;
    };
    // 12AX takes 12AB and 12A0 but not 12BA, whose third digit differs. 0x3A70:0x4620 is out
    // although each half fits some entry: both IDs must match within the same one. 0x012A:0x0046
    // shows that all four digits are compared, leading zeros included.
    for (const CASE& c : {CASE{0x12AB, 0x4620, true}, CASE{0x12A0, 0x46FF, true}, CASE{0x12BA, 0x4620, false},
                          CASE{0x12AB, 0x4720, false}, CASE{0x3A70, 0x4621, true}, CASE{0x3A70, 0x4620, false},
                          CASE{0x012A, 0x0046, false}})
        EXPECT_EQ(CUsbHidMgr::IsDeviceInGroup(m_Group, c.wVid, c.wPid), c.bIn) << std::hex << c.wVid << ":" << c.wPid;
}

TEST_F(GroupRig, ExactPatternAndEverything)
{
    LoadGroup({"VID_12AB&PID_4621"});
    EXPECT_FALSE(CUsbHidMgr::IsDeviceInGroup(m_Group, 0x12AB, 0x4620));
    EXPECT_TRUE(CUsbHidMgr::IsDeviceInGroup(m_Group, 0x12AB, 0x4621));
    DEVICEID_MGR::CDeviceIdMgr all;
    m_Store.AddEntry("ALL", "VID_XXXX&PID_XXXX");
    ASSERT_EQ(all.Load("ALL", m_Store), 0);
    EXPECT_TRUE(CUsbHidMgr::IsDeviceInGroup(all, 0x0000, 0xFFFF));
    // An empty group holds no device, the opposite of a group made of wildcards.
    EXPECT_FALSE(CUsbHidMgr::IsDeviceInGroup(DEVICEID_MGR::CDeviceIdMgr{}, 0x12AB, 0x4621));
}

TEST_F(GroupRig, GroupSearchProbesNothingAndStopsAt128)
{
    LoadGroup({"VID_XXXX&PID_XXXX"});
    char name[64];
    // The names carry the PIDs 0x0000 to 0x0081. The first 128 fill the list and the last two are
    // dropped, yet the search still returns 0.
    for (int i = 0; i < 130; ++i) {
        std::snprintf(name, sizeof name, "USB#VID_1000&PID_%04X#%d", i, i);
        m_Backend.AddExtraUsbName(name);
    }
    m_Backend.AddExtraUsbName("USB#VID_1000&PID_0000#again");
    _DEVICE_LIST list{};
    ASSERT_EQ(m_Hid.SearchByDeviceIdGroup(m_Group, list), 0);
    EXPECT_EQ(list.Number, 128);
    EXPECT_EQ(list.PID[127], 127);
    // Membership is decided from the names alone, so no interface is opened and no report is sent.
    EXPECT_EQ(m_Backend.OpenCount(), 0u);
    EXPECT_TRUE(m_Backend.Records().empty());
}

}  // namespace
}  // namespace DEVLIB_TEST
