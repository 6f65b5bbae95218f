// Plug notices through NotifyFd and DispatchNotices.
#include <gtest/gtest.h>

#include <unistd.h>

#include "SimTestUtil.h"

namespace {

using namespace VTQ_SIM;
using namespace SIM_TEST;
using USBHID_MGR::HID_NOTICE;

class SimNotices : public ::testing::Test {
protected:
    // The sink stores every notice in m_vSeen, so a test sees what was delivered and in which
    // order.
    void SetUp() override
    {
        m_Backend.SetNoticeSink([this](const HID_NOTICE& n) { m_vSeen.push_back(n); });
    }

    // Declared before the backend, which is constructed from it: members are built in declaration
    // order.
    VTQ_COMMON::CFakeClock m_Clock;
    CSimHidBackend m_Backend{m_Clock};
    std::vector<HID_NOTICE> m_vSeen;
};

TEST_F(SimNotices, PlugAndUnplugQueueOneNoticePerInterface)
{
    const int fd = m_Backend.NotifyFd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Readable(fd));

    // Two interfaces on one device, so the single plug has to give two notices.
    const SimDeviceId d = m_Backend.AddDevice(Device(0x3a70, 0x4620, {ChipInterface(0), ChipInterface(2)}));
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(m_vSeen.empty()) << "nothing is delivered before the dispatch";
    m_Backend.DispatchNotices();
    EXPECT_FALSE(Readable(fd));
    ASSERT_EQ(m_vSeen.size(), 2u);
    for (const auto& n : m_vSeen) {
        EXPECT_TRUE(n.bArrival);
        EXPECT_NE(n.strName.find("VID_3A70&PID_4620"), std::string::npos) << n.strName;
    }
    // Both names carry the same VID and PID, so something else in them has to tell the interfaces
    // apart.
    EXPECT_NE(m_vSeen[0].strName, m_vSeen[1].strName);

    m_vSeen.clear();
    ASSERT_TRUE(m_Backend.RemoveDevice(d));
    EXPECT_TRUE(Readable(fd));
    m_Backend.DispatchNotices();
    ASSERT_EQ(m_vSeen.size(), 2u);
    EXPECT_FALSE(m_vSeen[0].bArrival);
    EXPECT_FALSE(Readable(fd));
}

TEST_F(SimNotices, TheSinkMayCallBackIntoTheBackend)
{
    // A sink searches on every notice, as the library does; removing a device
    // from inside queues a further notice for the next round.
    SimDeviceId other = m_Backend.AddDevice(Device(0x1111, 0x2222, {ChipInterface(2)}));
    // Delivers the first device's arrival to the old sink and forgets it, so that the counts below
    // start from zero.
    m_Backend.DispatchNotices();
    m_vSeen.clear();
    size_t listed = 0;
    // The sink lists the interfaces before it removes anything: the arrival sees both devices, the
    // later removal notice sees one.
    m_Backend.SetNoticeSink([&](const HID_NOTICE& n) {
        std::vector<USBHID_MGR::HID_INTERFACE_INFO> list;
        m_Backend.EnumerateHidInterfaces(list);
        listed = list.size();
        m_vSeen.push_back(n);
        if (n.bArrival)
            m_Backend.RemoveDevice(other);
    });
    m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(2)}));
    m_Backend.DispatchNotices();
    EXPECT_EQ(listed, 2u);
    ASSERT_EQ(m_vSeen.size(), 1u);
    // The removal made inside the sink was queued but not delivered by the running dispatch, so
    // the descriptor is readable again.
    EXPECT_TRUE(Readable(m_Backend.NotifyFd()));
    m_Backend.DispatchNotices();
    // This notice is a removal, so the sink removes nothing more and the exchange ends here.
    EXPECT_EQ(listed, 1u);
    ASSERT_EQ(m_vSeen.size(), 2u);
    EXPECT_NE(m_vSeen[1].strName.find("VID_1111&PID_2222"), std::string::npos);
}

TEST_F(SimNotices, AnExtraSourceIsServedThroughTheSameDescriptor)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int calls = 0;
    m_Backend.SetNoticeSource(pipeFds[0], [&] {
        char c;
        // Empties the pipe, or the descriptor would stay readable after the dispatch. Readable is
        // asked first because a read on an empty pipe would block.
        while (Readable(pipeFds[0]) && read(pipeFds[0], &c, 1) == 1) {}
        ++calls;
        m_Backend.AddDevice(Device(0x3A70, 0x4620, {ChipInterface(2)}));
    });
    const int fd = m_Backend.NotifyFd();
    EXPECT_FALSE(Readable(fd));
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(Readable(fd));
    m_Backend.DispatchNotices();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(m_vSeen.size(), 1u) << "the source's plug is delivered in the same dispatch";
    EXPECT_FALSE(Readable(fd));

    // With the source taken out, a byte waiting in the pipe must no longer show on the descriptor.
    m_Backend.SetNoticeSource(-1, nullptr);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    EXPECT_FALSE(Readable(fd));
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
