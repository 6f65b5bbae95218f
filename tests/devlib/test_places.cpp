// Boards told apart by their place: the board search, a facade that addresses one
// place only (searches, transfers, plug notices), and the report-ID flag taken
// from the interface that answers as the chip.
#include "FacadeRig.h"

namespace DEVLIB_TEST {
namespace {

using namespace USB46XX_MGR;
using USBHID_MGR::BOARD_INFO;

// The serial is what sets two boards of one VID and PID apart: the simulator's place is "sim:"
// plus the serial, so Board(2, "one") is found at "sim:one".
VTQ_SIM::SIM_DEVICE_CONFIG Board(uint8_t reportType, const char* serial)
{
    VTQ_SIM::SIM_DEVICE_CONFIG cfg = ChipDevice(reportType);
    cfg.strSerial = serial;
    return cfg;
}

TEST_F(CFacadeRig, BoardSearchListsTwoBoardsOfOnePairAtTheirPlaces)
{
    m_Backend.AddDevice(Board(2, "one"));
    // Plugged between the two chips, so a search that listed it would give three entries and push
    // "sim:two" out of boards[1].
    VTQ_SIM::SIM_DEVICE_CONFIG keyboard = Board(0, "kbd");
    keyboard.wPID = 0x1111;
    keyboard.vInterfaces = {KeyboardInterface()};
    m_Backend.AddDevice(keyboard);
    m_Backend.AddDevice(Board(0, "two"));
    Make();
    std::vector<BOARD_INFO> boards;
    ASSERT_EQ(m_pFacade->SearchBoards(boards), 0);
    ASSERT_EQ(boards.size(), 2u) << "the keyboard is no chip";
    EXPECT_EQ(boards[0].strPlace, "sim:one");
    EXPECT_EQ(boards[0].strNode, "sim/1/0");
    EXPECT_EQ(boards[0].btReportType, 2);
    // The report type decides both values: type 2 has 8-byte input reports with report ID 1, type
    // 0 has 5-byte reports with ID 0.
    EXPECT_EQ(boards[0].dwInputLength, 8u);
    EXPECT_EQ(boards[0].btReportId, 1);
    EXPECT_EQ(boards[1].strPlace, "sim:two");
    EXPECT_EQ(boards[1].btReportType, 0);
    EXPECT_EQ(boards[1].dwInputLength, 5u);
    EXPECT_EQ(boards[1].btReportId, 0);
    for (const BOARD_INFO& b : boards)
        EXPECT_EQ(Pair(b.wVID, b.wPID), Pair(kChipVid, kChipPid));

    m_pFacade->SetCheckDeviceId(0);
    _DEVICE_LIST list{};
    ASSERT_EQ(m_pFacade->Search_Present_Device(list), 0);
    EXPECT_EQ(list.Number, 1) << "the described list keeps one entry per pair";

    // The vector still holds the two boards of the first search, so the empty check shows that a
    // failed search clears its output rather than leaving old entries.
    m_Backend.SetEnumerationFails(true);
    EXPECT_EQ(m_pFacade->SearchBoards(boards), 1);
    EXPECT_TRUE(boards.empty());
}

TEST_F(CFacadeRig, FacadesAtTwoPlacesReachTheirOwnBoardOnly)
{
    // Both boards have the same VID and PID, and the one that is not wanted is added first. Their
    // report types differ, so GetReportType tells which board the facade reached.
    const auto one = m_Backend.AddDevice(Board(2, "one"));
    const auto two = m_Backend.AddDevice(Board(0, "two"));
    USB46XX_DEPS deps;
    deps.pBackend = &m_Backend;
    deps.pClock = &m_Clock;
    // The place is set before construction, so the facade is bound to it from its first search on.
    deps.strPlace = "sim:two";
    CUsb46xxMgr atTwo(deps);
    EXPECT_EQ(atTwo.GetPlace(), "sim:two");
    EXPECT_EQ(atTwo.SetCheckDeviceId(0), 0);
    EXPECT_EQ(atTwo.GetReportType(), 0) << "the type 0 board at sim:two, not the type 2 one listed first";
    const uint8_t value = 0x5A;
    ASSERT_EQ(atTwo.SetRegisterData(kChipVid, kChipPid, 0x0111, &value, 1, 0), 0);
    EXPECT_EQ(m_Backend.Chip(two)->PeekRegister(0x0111), 0x5A);
    // The pair passed to the write fits both boards, so only the place keeps the byte away from
    // this one.
    EXPECT_NE(m_Backend.Chip(one)->PeekRegister(0x0111), 0x5A);
    std::vector<BOARD_INFO> boards;
    ASSERT_EQ(atTwo.SearchBoards(boards), 0);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].strPlace, "sim:two");

    // Moved to the other board; a place where nothing is plugged finds nothing.
    EXPECT_EQ(atTwo.SetPlace("sim:one"), 0);
    EXPECT_EQ(atTwo.GetReportType(), 2);
    // SetPlace gives 0 for an empty place too; the absence shows only in the calls after it.
    EXPECT_EQ(atTwo.SetPlace("1-9.9"), 0);
    // Starting at 1 makes the zeros below prove that the call wrote them.
    uint16_t vid = 1, pid = 1;
    atTwo.GetActiveDevice(vid, pid);
    EXPECT_EQ(Pair(vid, pid), Pair(0, 0)) << "the other board's chip is not kept";
    _DEVICE_LIST list{};
    ASSERT_EQ(atTwo.Search_Present_Device(list), 0);
    EXPECT_EQ(list.Number, 0);
    // The pair is named outright and a board with it is plugged at "sim:one", yet the write does
    // not fall back to that board.
    EXPECT_EQ(atTwo.SetRegisterData(kChipVid, kChipPid, 0x0111, &value, 1, 0), kFacadeNoInterface);
}

TEST_F(CFacadeRig, PlugNoticesOfOtherPlacesDoNotReachTheCallback)
{
    USB46XX_DEPS deps;
    deps.pBackend = &m_Backend;
    deps.pClock = &m_Clock;
    deps.strPlace = "sim:two";
    CUsb46xxMgr atTwo(deps);
    atTwo.SetCheckDeviceId(0);
    std::vector<std::pair<uint32_t, Pair>> events;
    atTwo.SetDeviceChange([&](uint16_t vid, uint16_t pid, void*, uint32_t, uint32_t code, const void*) {
        events.push_back({code, Pair(vid, pid)});
        return 0;
    });
    // Same pair and report type as the board added next, so nothing but the place can hold this
    // notice back.
    const auto one = m_Backend.AddDevice(Board(2, "one"));
    atTwo.DispatchDeviceNotices();
    EXPECT_TRUE(events.empty()) << "the arrival at sim:one";
    m_Backend.AddDevice(Board(2, "two"));
    atTwo.DispatchDeviceNotices();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, DBT_DEVICEARRIVAL);
    m_Backend.RemoveDevice(one);
    atTwo.DispatchDeviceNotices();
    EXPECT_EQ(events.size(), 1u) << "the removal at sim:one";
}

TEST_F(CFacadeRig, ReportIdFlagComesFromTheInterfaceThatAnswersAsTheChip)
{
    // The board's first interface has 5-byte reports but no chip behind it; the
    // chip speaks report type 2 on the second.
    VTQ_SIM::SIM_DEVICE_CONFIG cfg = Board(2, "one");
    // Listed first and shaped as type 0, so a facade that took the first interface would report
    // length 5 and ID 0 instead of 8 and 1.
    VTQ_SIM::SIM_INTERFACE refusing = ChipInterface(0);
    refusing.nKind = VTQ_SIM::SIM_IF_KIND::kRefuseAll;
    cfg.vInterfaces = {refusing, ChipInterface(2)};
    m_Backend.AddDevice(cfg);
    Make();
    uint32_t length = 0;
    ASSERT_EQ(m_pFacade->GetInputReportLength(kChipVid, kChipPid, length), 0);
    EXPECT_EQ(length, 8u);
    std::vector<BOARD_INFO> boards;
    ASSERT_EQ(m_pFacade->SearchBoards(boards), 0);
    ASSERT_EQ(boards.size(), 1u);
    // The last number of the node is the interface index, here the second interface.
    EXPECT_EQ(boards[0].strNode, "sim/1/1");
    EXPECT_EQ(boards[0].btReportId, 1);
}

}  // namespace
}  // namespace DEVLIB_TEST
