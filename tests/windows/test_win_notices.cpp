// Plug notices on Windows: the message-only window on its own thread turns device
// interface arrivals and removals into notices with the interface's name, and the
// backend hands them to its sink when its owner dispatches. The system's own
// broadcasts are stood in for by the same message sent to the window.
#include <gtest/gtest.h>

#include <windows.h>
// dbt.h after windows.h
#include <dbt.h>

#include <cwchar>
#include <vector>

#include "FakeHidSystem.h"
#include "platform/windows/WinDeviceNotices.h"
#include "platform/windows/WinHidBackend.h"

namespace {

using USBHID_MGR::HID_NOTICE;
using VTQ_PLATFORM::CWinDeviceNotices;

const GUID kHid = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A device interface broadcast as the system sends it: the header, then the name.
struct BROADCAST {
    explicit BROADCAST(const std::wstring& name, DWORD type = DBT_DEVTYP_DEVICEINTERFACE)
    {
        const size_t bytes = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t);
        vBytes.assign(bytes, 0);
        auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(vBytes.data());
        b->dbcc_size = static_cast<DWORD>(bytes);
        b->dbcc_devicetype = type;
        b->dbcc_classguid = kHid;
        std::wmemcpy(b->dbcc_name, name.c_str(), name.size() + 1);
    }
    LPARAM Param() { return reinterpret_cast<LPARAM>(vBytes.data()); }
    std::vector<uint8_t> vBytes;
};

const std::wstring kName = L"\\\\?\\HID#VID_3A70&PID_4620&MI_03#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(WinDeviceNotices, AWindowOfItsOwnTurnsBroadcastsIntoNotices)
{
    CWinDeviceNotices notices(kHid);
    ASSERT_NE(notices.Window(), nullptr);
    EXPECT_NE(GetWindowThreadProcessId(notices.Window(), nullptr), GetCurrentThreadId()) << "a thread of its own";
    BROADCAST arrival(kName), removal(kName), volume(L"C:", DBT_DEVTYP_VOLUME);
    // SendMessage from another thread waits until the window's thread has handled it.
    SendMessageW(notices.Window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, arrival.Param());
    SendMessageW(notices.Window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, volume.Param());
    SendMessageW(notices.Window(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    SendMessageW(notices.Window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, removal.Param());
    const std::vector<HID_NOTICE> got = notices.Take();
    ASSERT_EQ(got.size(), 2u) << "only interface arrivals and removals";
    EXPECT_TRUE(got[0].bArrival);
    EXPECT_FALSE(got[1].bArrival);
    EXPECT_NE(got[0].strName.find("VID_3A70&PID_4620"), std::string::npos) << got[0].strName;
    EXPECT_TRUE(notices.Take().empty());
}

TEST(WinDeviceNotices, ANameIsReadNoFurtherThanItsRecordNorPast255Characters)
{
    BROADCAST longName(std::wstring(L"\\\\?\\HID#VID_3A70&PID_4620#") + std::wstring(400, L'x'));
    HID_NOTICE notice;
    ASSERT_TRUE(CWinDeviceNotices::NoticeFromMessage(DBT_DEVICEARRIVAL, longName.Param(), notice));
    EXPECT_EQ(notice.strName.size(), 255u);
    BROADCAST cut(kName);
    reinterpret_cast<DEV_BROADCAST_HDR*>(cut.vBytes.data())->dbch_size =
        static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + 8 * sizeof(wchar_t));
    ASSERT_TRUE(CWinDeviceNotices::NoticeFromMessage(DBT_DEVICEREMOVECOMPLETE, cut.Param(), notice));
    EXPECT_EQ(notice.strName, "\\\\?\\HID#") << "eight characters, as the record's size says";
    EXPECT_FALSE(CWinDeviceNotices::NoticeFromMessage(DBT_DEVICEARRIVAL, 0, notice));
}

TEST(WinDeviceNotices, TheBackendHandsThemToItsSinkWhenItsOwnerDispatches)
{
    VTQ_WIN_TEST::FakeSystem() = {};
    VTQ_PLATFORM::CWinHidBackend backend(VTQ_WIN_TEST::FakeHidCalls(), /*bNotices=*/true);
    ASSERT_NE(backend.Notices(), nullptr);
    EXPECT_EQ(backend.NotifyFd(), -1) << "no descriptor: the owner dispatches on its own schedule";
    std::vector<HID_NOTICE> seen;
    backend.SetNoticeSink([&](const HID_NOTICE& n) { seen.push_back(n); });
    BROADCAST arrival(kName);
    SendMessageW(backend.Notices()->Window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, arrival.Param());
    EXPECT_TRUE(seen.empty()) << "nothing reaches the sink between dispatches";
    backend.DispatchNotices();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].bArrival);
}

}  // namespace
