// Plug notices through the transport and the facade's follow and restore rules.
#include "FacadeRig.h"

namespace DEVLIB_TEST {
namespace {

using namespace USB46XX_MGR;

constexpr uint16_t kPidB = 0x4621;

// One record for each run of the callback. ActiveInside and btTypeInside are sampled while the
// callback is still running, so a test can compare what the callback saw with what is left once
// its answer has been applied.
struct CALL {
    uint16_t wVid;
    uint16_t wPid;
    uint32_t dwMessage;
    uint32_t dwEventCode;
    bool bHasEventData;
    Pair ActiveInside;
    uint8_t btTypeInside;
};

class PlugRig : public CFacadeRig {
protected:
    // Chip A (report type 0) present and active, filter off.
    void SetUp() override
    {
        m_DevA = m_Backend.AddDevice(ChipDevice(0));
        Make();
        ASSERT_EQ(m_pFacade->SetCheckDeviceId(0), 0);
        ASSERT_EQ(Active(), Pair(kChipVid, kChipPid));
        m_pFacade->DispatchDeviceNotices();  // A's own arrival, before any callback
    }
    // The callback gives every notice the same answer: in these tests 0 declines the change and 1
    // accepts it. m_vCalls is not cleared here, so a second install in one test goes on appending
    // to the same records.
    void InstallCallback(int result)
    {
        m_pFacade->SetDeviceChange(
            [this, result](uint16_t vid, uint16_t pid, void*, uint32_t message, uint32_t code, const void* data) {
                // Active() and GetReportType() go back into the facade from inside its own
                // dispatch, so the facade has to answer queries at this point. Only the presence
                // of the event data is kept, not the pointer.
                m_vCalls.push_back({vid, pid, message, code, data != nullptr, Active(), m_pFacade->GetReportType()});
                return result;
            });
    }
    // The arrival is delivered by the dispatch, so the callback has already run when this returns.
    // B differs from A in both the ID pair and the report type (2 against 0), which makes a switch
    // or a restore visible in either.
    VTQ_SIM::SimDeviceId PlugB()
    {
        const auto dev = m_Backend.AddDevice(ChipDevice(2, 0x12AB, kPidB));
        m_pFacade->DispatchDeviceNotices();
        return dev;
    }

    VTQ_SIM::SimDeviceId m_DevA = 0;
    std::vector<CALL> m_vCalls;
};

TEST_F(PlugRig, ArrivalFollowedOnlyWhenTheCallbackSaysSo)
{
    InstallCallback(0);
    const auto devB = PlugB();
    ASSERT_EQ(m_vCalls.size(), 1u);
    // This reference points into the vector, so it must not be used after the second PlugB()
    // below, which appends another record.
    const CALL& c = m_vCalls[0];
    EXPECT_EQ(Pair(c.wVid, c.wPid), Pair(0x12AB, kPidB));
    EXPECT_EQ(c.dwMessage, WM_DEVICECHANGE);
    EXPECT_EQ(c.dwEventCode, DBT_DEVICEARRIVAL);
    EXPECT_TRUE(c.bHasEventData);
    EXPECT_EQ(c.ActiveInside, Pair(0x12AB, kPidB)) << "the callback can query the arrived chip";
    EXPECT_EQ(c.btTypeInside, 2);
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid)) << "callback 0: the previous chip is back";
    EXPECT_EQ(m_pFacade->GetReportType(), 0);

    // B goes away while the declining callback is still installed, so the accepting one only meets
    // the second arrival.
    m_Backend.RemoveDevice(devB);
    m_pFacade->DispatchDeviceNotices();
    InstallCallback(1);
    PlugB();
    EXPECT_EQ(Active(), Pair(0x12AB, kPidB)) << "callback 1: the arrived chip stays";
    EXPECT_EQ(m_pFacade->GetReportType(), 2);
}

TEST_F(PlugRig, ArrivalWithoutCallbackAlwaysRestores)
{
    PlugB();
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
    EXPECT_EQ(m_pFacade->GetReportType(), 0);
}

TEST_F(PlugRig, EveryNoticeOfAChipReachesTheCallback)
{
    InstallCallback(0);
    auto cfg = ChipDevice(2, 0x12AB, kPidB);
    // Two interfaces under one ID pair give two notices, and both are passed on: the calls are not
    // merged into one for each device.
    cfg.vInterfaces = {ChipInterface(2), KeyboardInterface()};
    m_Backend.AddDevice(cfg);
    m_pFacade->DispatchDeviceNotices();
    EXPECT_EQ(m_vCalls.size(), 2u);
}

TEST_F(PlugRig, RemovalWithoutCallbackClearsOnlyTheActiveChip)
{
    const auto devB = PlugB();
    m_Backend.RemoveDevice(devB);
    m_pFacade->DispatchDeviceNotices();
    // B was never kept as the active chip, so its removal must leave A alone.
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
    m_Backend.RemoveDevice(m_DevA);
    m_pFacade->DispatchDeviceNotices();
    // The zero pair is what tells that no chip is active. The report type falls to 0 as well, but
    // that was also A's type and proves little alone.
    EXPECT_EQ(Active(), Pair(0, 0));
    EXPECT_EQ(m_pFacade->GetReportType(), 0);
}

TEST_F(PlugRig, RemovalReachesTheCallbackWithoutAProbe)
{
    InstallCallback(1);
    m_Backend.RemoveDevice(m_DevA);
    // Cleared after the removal and before the dispatch, so the check for empty records covers the
    // handling of the notice alone.
    m_Backend.ClearRecords();
    m_pFacade->DispatchDeviceNotices();
    ASSERT_EQ(m_vCalls.size(), 1u);
    EXPECT_EQ(m_vCalls[0].dwEventCode, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_TRUE(m_Backend.Records().empty()) << "a removed device is not probed";
    EXPECT_EQ(Active(), Pair(0, 0)) << "callback 1: the removal is followed";
}

TEST_F(PlugRig, RemovalRefusedByTheCallbackKeepsTheChip)
{
    InstallCallback(0);
    m_Backend.RemoveDevice(m_DevA);
    m_pFacade->DispatchDeviceNotices();
    ASSERT_EQ(m_vCalls.size(), 1u);
    // A is already gone from the backend here. The active pair is state the facade keeps until a
    // change is accepted, not a test of presence.
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
}

TEST_F(PlugRig, RemovalOfAnotherDeviceIsNotPassedOnWithTheFilterOff)
{
    const auto devB = PlugB();
    // Installed after B's arrival, so any record found below could only come from the removal.
    InstallCallback(1);
    m_Backend.RemoveDevice(devB);
    m_pFacade->DispatchDeviceNotices();
    EXPECT_TRUE(m_vCalls.empty());
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
}

TEST_F(PlugRig, NoticesWithoutIdsOrFromNonChipsAreIgnored)
{
    InstallCallback(1);
    m_Backend.AddDevice(ChipDevice(2, 0x0000, kPidB));  // names carry VID_0000
    m_Backend.ClearRecords();
    m_pFacade->DispatchDeviceNotices();
    EXPECT_TRUE(m_vCalls.empty());
    EXPECT_TRUE(m_Backend.Records().empty()) << "no probe for a notice without a vendor ID";

    // This device has a usable vendor ID, so it gets past the check above and is turned down by
    // its chip ID instead: 0x1234 does not have the high byte 0x80.
    auto notChip = ChipDevice(0, 0x1111, 0x2222);
    notChip.Chip.wChipId = 0x1234;
    m_Backend.AddDevice(notChip);
    m_pFacade->DispatchDeviceNotices();
    EXPECT_TRUE(m_vCalls.empty());
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
}

TEST_F(PlugRig, WithTheFilterOnOnlyGroupMembersAreFollowed)
{
    AddToAudioGroup("VID_3A70&PID_4620");
    // SetUp switched the filter off after its own Make(). This one is not followed by
    // SetCheckDeviceId(0), so the test runs with the filter on and with the group entry already
    // stored.
    Make();
    InstallCallback(1);
    PlugB();
    EXPECT_TRUE(m_vCalls.empty());
    // A second device with A's ID pair, which is in the group, so this arrival is passed on while
    // B's was not.
    m_Backend.AddDevice(ChipDevice(0));
    m_pFacade->DispatchDeviceNotices();
    EXPECT_EQ(m_vCalls.size(), 1u);
}

TEST_F(PlugRig, WithTheFilterOnRemovalsOutsideTheGroupAreIgnoredAndMembersReachTheCallback)
{
    AddToAudioGroup("VID_3A70&PID_4620");
    const auto devB = PlugB();  // not in the group
    Make();
    // Anything still queued is delivered before the callback exists, so the counts below come from
    // the two removals.
    m_pFacade->DispatchDeviceNotices();
    InstallCallback(0);
    m_Backend.RemoveDevice(devB);
    m_pFacade->DispatchDeviceNotices();
    EXPECT_TRUE(m_vCalls.empty());
    // A member's removal is passed on even when the filter is on and the callback
    // declines: the active chip stays.
    m_Backend.RemoveDevice(m_DevA);
    m_pFacade->DispatchDeviceNotices();
    ASSERT_EQ(m_vCalls.size(), 1u);
    EXPECT_EQ(m_vCalls[0].dwEventCode, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
}

TEST_F(PlugRig, ArrivalWhoseSelectionFailsRestoresWithoutAskingTheCallback)
{
    InstallCallback(1);
    m_Backend.SetDeviceNameListFails(true);  // the arrival's selection cannot search
    // The callback would have accepted, so A can only still be active because the failed selection
    // was undone without asking it.
    PlugB();
    EXPECT_TRUE(m_vCalls.empty());
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
    EXPECT_EQ(m_pFacade->GetReportType(), 0);
}

TEST_F(PlugRig, PlugHandledInsideARunningTransfer)
{
    InstallCallback(0);
    for (uint32_t a = 0; a < 32; ++a)
        m_Backend.Chip(m_DevA)->Eeprom().Poke(a, static_cast<uint8_t>(0xC0 + a));
    uint8_t buf[32] = {};
    // In byte mode the progress value 10 comes up once, so B is plugged once in the middle of the
    // read. The nested dispatch switches to B with type 2, the callback declines, and A must be
    // back before the next byte is read, or the rest of the buffer would not match 0xC0 + a.
    auto progress = [&](uint16_t, uint16_t done) {
        if (done == 10)
            PlugB();  // the window pumps its messages here
        return 0;
    };
    ASSERT_EQ(m_pFacade->ReadI2C(kChipVid, kChipPid, 1, 0, buf, 32, 0xFFFFFFFF, progress, 0, 0), 0);
    for (uint32_t a = 0; a < 32; ++a)
        ASSERT_EQ(buf[a], 0xC0 + a) << a;
    ASSERT_EQ(m_vCalls.size(), 1u);
    EXPECT_EQ(m_vCalls[0].btTypeInside, 2);
    EXPECT_EQ(m_pFacade->GetReportType(), 0);
    // A lock left held or released twice by the nested dispatch would show in these two checks.
    EXPECT_EQ(HidLock().nDepth, 0);
    EXPECT_EQ(HidLock().nLocks, HidLock().nUnlocks);
}

TEST_F(PlugRig, NoticesAfterTheFacadeIsGoneReachNobody)
{
    EXPECT_EQ(m_pFacade->NotifyFd(), m_Backend.NotifyFd());
    InstallCallback(1);
    // The backend outlives the facade here, so a handler that stayed registered would be called on
    // a destroyed object at the next dispatch.
    m_pFacade.reset();
    m_Backend.AddDevice(ChipDevice(2, 0x12AB, kPidB));
    m_Backend.DispatchNotices();
    EXPECT_TRUE(m_vCalls.empty());
}

}  // namespace
}  // namespace DEVLIB_TEST
