// The backend as the device library sees it: enumeration, opens, report
// lengths, the report path, the record and the injected faults.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimTestUtil.h"

namespace {

using namespace VTQ_SIM;
using namespace SIM_TEST;
using Bytes = std::vector<uint8_t>;
using USBHID_MGR::HidHandle;
using USBHID_MGR::kInvalidHidHandle;

// A backend on a fake clock, to which each test adds its own devices. OpenIf returns a new handle
// at each call and the tests mostly leave it open.
class SimBackend : public ::testing::Test {
protected:
    HidHandle OpenIf(SimDeviceId dev, uint32_t itf) { return m_Backend.Open(m_Backend.InterfacePath(dev, itf)); }
    bool Out(HidHandle h, Bytes b) { return m_Backend.SetOutputReport(h, b.data(), b.size()); }
    // The caller sizes the buffer and puts the report ID in its first byte beforehand; the size is
    // passed on as the report length.
    bool In(HidHandle h, Bytes& b) { return m_Backend.GetInputReport(h, b.data(), b.size()); }
    // A type 2 register read of the chip ID; true when 0x80 0x12 came back.
    bool ReadsChipId(HidHandle h)
    {
        // The frame asks for 0x7FF2, low byte first, with 0x80 last to mark a read. The register
        // bytes start at reply[3], so the ID 0x8012 arrives as 0x80 then 0x12.
        Bytes reply(8, 0);
        reply[0] = 1;
        return Out(h, {1, 0xF2, 0x7F, 0, 0, 0, 0, 0x80}) && In(h, reply) && reply[3] == 0x80 && reply[4] == 0x12;
    }

    // Must stay ahead of m_Backend, whose initialiser uses it.
    VTQ_COMMON::CFakeClock m_Clock;
    CSimHidBackend m_Backend{m_Clock};
};

TEST_F(SimBackend, EnumeratesInterfacesInAddOrderWithLengthsAndIds)
{
    const SimDeviceId a = m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(0), ChipInterface(2)}, "A1"));
    const SimDeviceId b =
        m_Backend.AddDevice(Device(0x046D, 0xC31C, {OtherInterface(SIM_IF_KIND::kKeyboard), ChipInterface(1)}, "B2"));

    std::vector<USBHID_MGR::HID_INTERFACE_INFO> list;
    ASSERT_TRUE(m_Backend.EnumerateHidInterfaces(list));
    ASSERT_EQ(list.size(), 4u);
    // Two devices with two interfaces each, in the order they were added. The lengths depend on
    // the interface: 5 bytes for type 0, 4 for type 1, 8 for type 2, and 8 in with 2 out for the
    // keyboard.
    const struct {
        SimDeviceId nDev;
        uint32_t nItf;
        uint16_t wVID;
        uint32_t dwIn, dwOut;
    } expected[] = {{a, 0, 0x3A70, 5, 5}, {a, 1, 0x3A70, 8, 8}, {b, 0, 0x046D, 8, 2}, {b, 1, 0x046D, 4, 4}};
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].strPath, m_Backend.InterfacePath(expected[i].nDev, expected[i].nItf));
        EXPECT_TRUE(list[i].bHasIds);
        EXPECT_EQ(list[i].wVID, expected[i].wVID);
        const HidHandle h = m_Backend.Open(list[i].strPath);
        ASSERT_NE(h, kInvalidHidHandle);
        uint16_t vid = 0, pid = 0;
        uint32_t in = 0, out = 0;
        EXPECT_TRUE(m_Backend.GetAttributes(h, vid, pid));
        EXPECT_EQ(vid, expected[i].wVID);
        EXPECT_TRUE(m_Backend.HasReportParser(h));
        ASSERT_TRUE(m_Backend.GetReportLengths(h, in, out));
        EXPECT_EQ(in, expected[i].dwIn);
        EXPECT_EQ(out, expected[i].dwOut);
        m_Backend.Close(h);
    }
    // Each handle was closed in the loop and the count is still 4: it tells how many opens were
    // made, not how many handles are open.
    EXPECT_EQ(m_Backend.OpenCount(), 4u);

    std::vector<std::string> names;
    m_Backend.AddExtraUsbName("USB#");
    ASSERT_TRUE(m_Backend.ListUsbDeviceNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"USB#VID_3A70&PID_4620#A1", "USB#VID_046D&PID_C31C#B2", "USB#"}));

    // The list still holds the IDs of the first enumeration, so the 0 below shows that the second
    // one replaced the entries.
    m_Backend.SetEnumerationHasIds(false);
    ASSERT_TRUE(m_Backend.EnumerateHidInterfaces(list));
    EXPECT_FALSE(list[0].bHasIds);
    EXPECT_EQ(list[0].wVID, 0);
}

TEST_F(SimBackend, StepFailuresAndUnknownPaths)
{
    // Each interface lacks one step of what the library asks for. Without a parser the report
    // lengths can't be read either.
    SIM_INTERFACE noParser = ChipInterface(2);
    noParser.bHasParser = false;
    SIM_INTERFACE noAttr = ChipInterface(2);
    noAttr.bAttributesReadable = false;
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3A70, 0x4620, {noParser, noAttr}));
    uint16_t vid, pid;
    uint32_t in, out;
    const HidHandle h0 = OpenIf(d, 0), h1 = OpenIf(d, 1);
    EXPECT_FALSE(m_Backend.HasReportParser(h0));
    EXPECT_FALSE(m_Backend.GetReportLengths(h0, in, out));
    EXPECT_FALSE(m_Backend.GetAttributes(h1, vid, pid));
    EXPECT_EQ(m_Backend.Open("sim/99/nothing"), kInvalidHidHandle);
    EXPECT_FALSE(m_Backend.GetAttributes(12345, vid, pid));
    m_Backend.Close(h0);
    EXPECT_FALSE(Out(h0, {1, 0xF2, 0x7F, 0, 0, 0, 0, 0x80})) << "closed handle";
    // Opened after h0 was closed, so it may take over h0's slot. It must still get a different
    // number, or the old handle would reach the new interface.
    const HidHandle again = OpenIf(d, 1);
    EXPECT_NE(again, h0);
    EXPECT_FALSE(m_Backend.HasReportParser(h0)) << "a closed handle stays dead when its slot is reused";
    // A path has to match as a whole; one that merely begins with a known path opens nothing.
    EXPECT_EQ(m_Backend.Open(m_Backend.InterfacePath(d, 0) + "x"), kInvalidHidHandle);

    std::vector<USBHID_MGR::HID_INTERFACE_INFO> list;
    std::vector<std::string> names;
    m_Backend.SetEnumerationFails(true);
    m_Backend.SetDeviceNameListFails(true);
    EXPECT_FALSE(m_Backend.EnumerateHidInterfaces(list));
    EXPECT_FALSE(m_Backend.ListUsbDeviceNames(names));
}

TEST_F(SimBackend, RecordsEveryReportExactly)
{
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(0), ChipInterface(2)}));
    const HidHandle h = OpenIf(d, 1);
    ASSERT_TRUE(ReadsChipId(h));
    // A last byte of 0x00 in place of 0x80 makes the report unacceptable. It is recorded all the
    // same, as the third entry, with bAccepted false.
    EXPECT_FALSE(Out(h, {1, 0xF2, 0x7F, 0, 0, 0, 0, 0x00}));

    const auto rec = m_Backend.Records();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].nDevice, d);
    EXPECT_EQ(rec[0].nInterface, 1u);
    EXPECT_EQ(rec[0].nDirection, SIM_DIRECTION::kOut);
    EXPECT_EQ(rec[0].Bytes(), (Bytes{1, 0xF2, 0x7F, 0, 0, 0, 0, 0x80}));
    EXPECT_EQ(rec[1].nDirection, SIM_DIRECTION::kIn);
    // The buffer was zero apart from the ID, so the 0xEE bytes were put there by the simulated
    // chip around the four register bytes. Code that reads the wrong position gets 0xEE instead of
    // a harmless 0.
    EXPECT_EQ(rec[1].Bytes(), (Bytes{1, 0xEE, 0xEE, 0x80, 0x12, 0x00, 0x00, 0xEE}));
    EXPECT_FALSE(rec[2].bAccepted);

    m_Backend.ClearRecords();
    m_Backend.SetRecording(false);
    // Reports go on working while recording is off; only the list stays empty.
    ASSERT_TRUE(ReadsChipId(h));
    EXPECT_TRUE(m_Backend.Records().empty());
}

TEST_F(SimBackend, InterfacesOfOneDeviceShareItsChip)
{
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(0), ChipInterface(2)}));
    // The address and the data go through two separate handles. The write lands only because the
    // address is held by the chip and not by the handle.
    ASSERT_TRUE(Out(OpenIf(d, 0), {0x00, 0x60, 0x11, 0x01, 0x10}));
    ASSERT_TRUE(Out(OpenIf(d, 0), {0x00, 0x60, 0x07, 0x01, 0x20}));
    EXPECT_EQ(m_Backend.Chip(d)->PeekRegister(0x0111), 0x07);
    // A type 0 frame on the type 2 interface is the wrong length.
    EXPECT_FALSE(Out(OpenIf(d, 1), {0x00, 0x60, 0x11, 0x01, 0x10}));
}

TEST_F(SimBackend, InterfacesThatAreNotChips)
{
    SIM_DEVICE_CONFIG foreign = Device(0x1111, 0x2222, {ChipInterface(2)});
    // Same interface and same frames as a real chip, but another ID, so only the value read can
    // tell it apart.
    foreign.Chip.wChipId = 0x1234;
    const SimDeviceId kb = m_Backend.AddDevice(Device(0x046D, 0xC31C, {OtherInterface(SIM_IF_KIND::kKeyboard)}));
    const SimDeviceId mute = m_Backend.AddDevice(Device(0x2222, 0x3333, {OtherInterface(SIM_IF_KIND::kRefuseAll)}));
    const SimDeviceId other = m_Backend.AddDevice(foreign);

    const HidHandle hk = OpenIf(kb, 0);
    EXPECT_TRUE(Out(hk, {0x00, 0x02}));
    EXPECT_FALSE(Out(hk, {1, 0xF2, 0x7F, 0, 0, 0, 0, 0x80}));
    EXPECT_FALSE(ReadsChipId(OpenIf(mute, 0)));
    uint32_t in = 0, out = 0;
    ASSERT_TRUE(m_Backend.GetReportLengths(OpenIf(mute, 0), in, out));
    EXPECT_EQ(out, 8u) << "looks like a chip until it is spoken to";

    const HidHandle ho = OpenIf(other, 0);
    Bytes reply(8, 0);
    reply[0] = 1;
    // ReadsChipId would return false here both for a refusal and for another ID, so the exchange
    // is done by hand to show that the reports succeed.
    ASSERT_TRUE(Out(ho, {1, 0xF2, 0x7F, 0, 0, 0, 0, 0x80}));
    ASSERT_TRUE(In(ho, reply));
    EXPECT_EQ(reply[3], 0x12);
    EXPECT_EQ(reply[4], 0x34);
}

TEST_F(SimBackend, RefusesTheNthReportOfADirection)
{
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(2)}));
    const HidHandle h = OpenIf(d, 0);
    ASSERT_TRUE(ReadsChipId(h));  // before the fault: not counted

    // Counting starts with this call. The first in report passes, the second is refused, and then
    // the fault is used up.
    m_Backend.RefuseReportAt(d, SIM_DIRECTION::kIn, 2);
    EXPECT_TRUE(ReadsChipId(h));
    EXPECT_FALSE(ReadsChipId(h));
    EXPECT_TRUE(ReadsChipId(h)) << "a one-off refusal";

    // With the last argument true the refusal begins at the first out report and stays, until a
    // count of 0 takes it away.
    m_Backend.RefuseReportAt(d, SIM_DIRECTION::kOut, 1, true);
    EXPECT_FALSE(ReadsChipId(h));
    EXPECT_FALSE(ReadsChipId(h));
    m_Backend.RefuseReportAt(d, SIM_DIRECTION::kOut, 0);
    EXPECT_TRUE(ReadsChipId(h));
}

TEST_F(SimBackend, MasterBusyFault)
{
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(1)}));
    const HidHandle h = OpenIf(d, 0);
    m_Backend.SetMasterBusy(d, kBusyForever);
    // No start was written, so the busy bit comes from the fault alone. Each poll is a type 1 read
    // of 0x000B with a fresh reply, so an old busy bit can't be left in the buffer.
    for (int i = 0; i < 12; ++i) {
        Bytes reply{1, 0, 0, 0};
        ASSERT_TRUE(Out(h, {1, 0x0B, 0x00, 0x90}));
        ASSERT_TRUE(In(h, reply));
        ASSERT_NE(reply[1] & 0x80, 0) << "poll " << i;
    }
}

TEST_F(SimBackend, RemovalAtTheNthExchange)
{
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(0), ChipInterface(2)}));
    const SimDeviceId keep = m_Backend.AddDevice(Device(0x3A70, 0x4621, {ChipInterface(2)}));
    std::vector<USBHID_MGR::HID_NOTICE> notices;
    m_Backend.SetNoticeSink([&](const USBHID_MGR::HID_NOTICE& n) { notices.push_back(n); });
    // Delivers and drops what adding the two devices queued, so that the notices counted below
    // belong to the removal.
    m_Backend.DispatchNotices();
    notices.clear();

    const HidHandle h = OpenIf(d, 1);
    const std::string path = m_Backend.InterfacePath(d, 1);
    // Out and in reports both count as exchanges, from this call on: one chip ID read uses 1 and
    // 2, and the next out report is the third.
    m_Backend.RemoveAtExchange(d, 3);
    ASSERT_TRUE(ReadsChipId(h));  // exchanges 1 and 2
    EXPECT_FALSE(Out(h, {1, 0xF2, 0x7F, 0, 0, 0, 0, 0x80})) << "the third one meets no device";
    EXPECT_FALSE(ReadsChipId(h));
    EXPECT_FALSE(m_Backend.IsPresent(d));
    EXPECT_EQ(m_Backend.Open(path), kInvalidHidHandle);
    uint16_t vid, pid;
    EXPECT_FALSE(m_Backend.GetAttributes(h, vid, pid));

    std::vector<USBHID_MGR::HID_INTERFACE_INFO> list;
    // Only the second device is left in both lists; the removed one disappears with both of its
    // interfaces.
    ASSERT_TRUE(m_Backend.EnumerateHidInterfaces(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].strPath, m_Backend.InterfacePath(keep, 0));
    std::vector<std::string> names;
    ASSERT_TRUE(m_Backend.ListUsbDeviceNames(names));
    EXPECT_EQ(names, std::vector<std::string>{m_Backend.DeviceName(keep)});

    m_Backend.DispatchNotices();
    // The notices waited for DispatchNotices, and there are two because the device had two
    // interfaces.
    ASSERT_EQ(notices.size(), 2u) << "one per HID interface";
    for (const auto& n : notices) {
        EXPECT_FALSE(n.bArrival);
        EXPECT_NE(n.strName.find("VID_3A70&PID_4620"), std::string::npos) << n.strName;
    }
    EXPECT_FALSE(m_Backend.RemoveDevice(d)) << "already gone";
    ASSERT_NE(m_Backend.Chip(d), nullptr) << "the chip stays inspectable";
}

TEST_F(SimBackend, LatencyIsSpentOnTheClockPerReport)
{
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(2)}));
    m_Backend.SetLatencyUs(125);
    const uint64_t before = m_Clock.NowUs();
    ASSERT_TRUE(ReadsChipId(OpenIf(d, 0)));
    // One out and one in report at 125 us each make 250. Opening the handle spends no time.
    EXPECT_EQ(m_Clock.NowUs() - before, 250u);
}

TEST(SimBackendThreads, PluggingFromAnotherThreadWhileReportsRun)
{
    // The backend runs on the system clock here, as two threads use it at once.
    VTQ_COMMON::CSystemClock& clock = VTQ_COMMON::CSystemClock::Instance();
    CSimHidBackend backend(clock);
    const SimDeviceId d = backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(2)}));
    const HidHandle h = backend.Open(backend.InterfacePath(d, 0));
    std::atomic<bool> stop{false};
    // The thread holds references to locals of this test, so it has to be joined before they go
    // out of scope.
    std::thread plugger([&] {
        while (!stop) {
            const SimDeviceId x = backend.AddDevice(Device(0x1234, 0x5678, {ChipInterface(0)}));
            std::vector<USBHID_MGR::HID_INTERFACE_INFO> list;
            backend.EnumerateHidInterfaces(list);
            backend.RemoveDevice(x);
        }
    });
    int good = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint8_t out[8] = {1, 0xF2, 0x7F, 0, 0, 0, 0, 0x80};
        uint8_t in[8] = {1};
        if (backend.SetOutputReport(h, out, 8) && backend.GetInputReport(h, in, 8) && in[3] == 0x80)
            ++good;
        // Recording is on unless it is switched off, so the list is emptied every 100 rounds to
        // keep it from growing; this also clears it while the other thread is plugging.
        if (i % 100 == 0)
            backend.ClearRecords();
    }
    // Set before the join, as the other thread loops until it sees it.
    stop = true;
    plugger.join();
    // Not a single exchange may fail because another device came or went at the same moment.
    EXPECT_EQ(good, 2000);
}

}  // namespace
