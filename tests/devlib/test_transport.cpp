// The report transport: exact report bytes, opening by report type, the format
// probe and the input report length.
#include "DevlibTestSupport.h"

namespace DEVLIB_TEST {
namespace {

using USBHID_MGR::kInvalidHidHandle;
using VTQ_SIM::SIM_DIRECTION;

enum class OP { kWrite, kRead, kChipId };

// One register operation with the traffic it must cause. The output reports are compared byte by
// byte, the input reports only by their length.
struct FRAME_CASE {
    const char* szName;
    uint8_t btReportType;
    OP nOp;
    uint16_t wAddress;
    Bytes vData;  // write: the source bytes
    uint8_t btCount;
    std::vector<Bytes> vOut;           // output reports, in order
    std::vector<uint32_t> vInLengths;  // lengths of the input reports fetched
};

// The address travels low byte first, so 0x1234 becomes 34 12. Types 0 and 1 write with two
// reports, address and then data, while type 2 packs both into one. Its last byte is 0x80 plus the
// count on a write: a count of 6 gives 0x86, although only the first four data bytes fit. On a
// read it stays 0x80 whatever the count. Types 0 and 1 fetch the chip ID in two reads, from 0x7FF2
// and 0x7FF3, and type 2 in one.
const FRAME_CASE kFrameCases[] = {
    {"type0_write",
     0,
     OP::kWrite,
     0x1234,
     {0x5A},
     1,
     {{0x00, 0x60, 0x34, 0x12, 0x10}, {0x00, 0x60, 0x5A, 0x01, 0x20}},
     {}},
    {"type1_write", 1, OP::kWrite, 0x1234, {0x5A}, 1, {{0x01, 0x34, 0x12, 0x90}, {0x01, 0x5A, 0x01, 0xA0}}, {}},
    {"type2_write_count1", 2, OP::kWrite, 0x1234, {0x5A}, 1, {{0x01, 0x34, 0x12, 0x5A, 0x00, 0x00, 0x00, 0x81}}, {}},
    {"type2_write_count6",
     2,
     OP::kWrite,
     0x0111,
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
     6,
     {{0x01, 0x11, 0x01, 0x11, 0x22, 0x33, 0x44, 0x86}},
     {}},
    {"type0_read", 0, OP::kRead, 0x1234, {}, 1, {{0x00, 0x60, 0x34, 0x12, 0x10}}, {5}},
    {"type1_read", 1, OP::kRead, 0x1234, {}, 1, {{0x01, 0x34, 0x12, 0x90}}, {4}},
    {"type2_read", 2, OP::kRead, 0x1234, {}, 2, {{0x01, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x80}}, {8}},
    {"type0_chip_id",
     0,
     OP::kChipId,
     0,
     {},
     0,
     {{0x00, 0x60, 0xF2, 0x7F, 0x10}, {0x00, 0x60, 0xF3, 0x7F, 0x10}},
     {5, 5}},
    {"type1_chip_id", 1, OP::kChipId, 0, {}, 0, {{0x01, 0xF2, 0x7F, 0x90}, {0x01, 0xF3, 0x7F, 0x90}}, {4, 4}},
    {"type2_chip_id", 2, OP::kChipId, 0, {}, 0, {{0x01, 0xF2, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x80}}, {8}},
};

class TransportFrames : public CSimRig, public ::testing::WithParamInterface<FRAME_CASE> {};

TEST_P(TransportFrames, SendsExactReportsAndAllAreAccepted)
{
    const FRAME_CASE& c = GetParam();
    const auto dev = m_Backend.AddDevice(ChipDevice(c.btReportType));
    // Two neighbouring registers with different values show how many bytes a read moved: got[1]
    // becomes 0xC3 only if the second one came along.
    m_Backend.Chip(dev)->PokeRegister(0x1234, 0x5A);
    m_Backend.Chip(dev)->PokeRegister(0x1235, 0xC3);
    const auto h = m_Hid.OpenHidDevice(kChipVid, kChipPid, c.btReportType);
    ASSERT_NE(h, kInvalidHidHandle);
    // Leaves out whatever opening the device may have recorded, so the lists below hold the
    // traffic of one operation.
    m_Backend.ClearRecords();

    // Larger than any count in the table, so a byte stored past the count turns up as a value
    // other than 0.
    uint8_t got[4] = {0, 0, 0, 0};
    uint16_t chipId = 0;
    int r = -1;
    // kReportId is passed for type 0 as well, yet its expected reports start with 0x00: that
    // format does not use the argument.
    switch (c.nOp) {
    case OP::kWrite:
        r = m_Hid.WriteRegister(h, c.wAddress, c.vData.data(), c.btCount, c.btReportType, kReportId);
        break;
    case OP::kRead:
        r = m_Hid.ReadRegister(h, c.wAddress, got, c.btCount, c.btReportType, kReportId);
        break;
    case OP::kChipId:
        r = m_Hid.ReadChipId(h, chipId, c.btReportType, kReportId);
        break;
    }
    m_Hid.CloseHidDevice(h);
    EXPECT_EQ(r, 0);

    std::vector<Bytes> out;
    std::vector<uint32_t> inLengths;
    // The records of both directions are split into two lists. The order within each is checked,
    // but not how outputs and inputs alternate.
    for (const auto& rec : m_Backend.Records()) {
        EXPECT_TRUE(rec.bAccepted) << "a report was refused by the chip";
        if (rec.nDirection == SIM_DIRECTION::kOut)
            out.push_back(rec.Bytes());
        else
            inLengths.push_back(rec.dwLength);
    }
    EXPECT_EQ(out, c.vOut);
    EXPECT_EQ(inLengths, c.vInLengths);
    if (c.nOp == OP::kRead) {
        EXPECT_EQ(got[0], 0x5A);
        // Only type 2 moves more than one byte, and never more than the count.
        EXPECT_EQ(got[1], c.btReportType == 2 ? 0xC3 : 0);
        EXPECT_EQ(got[2], 0);
    }
    if (c.nOp == OP::kChipId) {
        EXPECT_EQ(chipId, VTQ_SIM::kDefaultChipId);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, TransportFrames, ::testing::ValuesIn(kFrameCases),
                         [](const auto& tpi) { return std::string(tpi.param.szName); });

TEST_F(CSimRig, ReportIdZeroWithNumberedReportsSendsNothing)
{
    m_Backend.AddDevice(ChipDevice(1));
    // The second chip has its own product ID, so each open can only find the chip meant for it.
    m_Backend.AddDevice(ChipDevice(2, kChipVid, 0x4621));
    const auto h1 = m_Hid.OpenHidDevice(kChipVid, kChipPid, 1);
    const auto h2 = m_Hid.OpenHidDevice(kChipVid, 0x4621, 2);
    ASSERT_NE(h1, kInvalidHidHandle);
    ASSERT_NE(h2, kInvalidHidHandle);
    m_Backend.ClearRecords();
    uint8_t b = 7;
    uint16_t chipId = 0x1111;
    // The result names the format that lacks its report ID, 1 for type 1 and 2 for type 2. The
    // check comes before any traffic, which is why the records stay empty.
    EXPECT_EQ(m_Hid.WriteRegister(h1, 0x10, &b, 1, 1, 0), 1);
    EXPECT_EQ(m_Hid.ReadRegister(h1, 0x10, &b, 1, 1, 0), 1);
    EXPECT_EQ(m_Hid.WriteRegister(h2, 0x10, &b, 1, 2, 0), 2);
    EXPECT_EQ(m_Hid.ReadRegister(h2, 0x10, &b, 1, 2, 0), 2);
    // 1002 is the first read step, 1000, plus the register code 2. The chip ID is set to 0 on this
    // failure and does not keep the 0x1111 from before.
    EXPECT_EQ(m_Hid.ReadChipId(h2, chipId, 2, 0), 1002);
    EXPECT_EQ(chipId, 0);
    EXPECT_TRUE(m_Backend.Records().empty());
    m_Hid.CloseHidDevice(h1);
    m_Hid.CloseHidDevice(h2);
}

TEST_F(CSimRig, RefusedReportsGiveTheirStepCodes)
{
    const auto dev = m_Backend.AddDevice(ChipDevice(0));
    const auto h = m_Hid.OpenHidDevice(kChipVid, kChipPid, 0);
    uint8_t b = 1;
    uint16_t chipId = 0;
    // The position counts from this call, not from the opening of the device: each refusal below
    // hits the first or second report of the operation that follows it.
    m_Backend.RefuseReportAt(dev, SIM_DIRECTION::kOut, 1);
    EXPECT_EQ(m_Hid.WriteRegister(h, 0x10, &b, 1, 0, 0), 3);
    m_Backend.RefuseReportAt(dev, SIM_DIRECTION::kOut, 2);
    // In a type 0 write the address report is the first step (3) and the data report the second
    // (4). A read sends one output report, so there the refused input report is what gives 4.
    EXPECT_EQ(m_Hid.WriteRegister(h, 0x10, &b, 1, 0, 0), 4);
    m_Backend.RefuseReportAt(dev, SIM_DIRECTION::kOut, 1);
    EXPECT_EQ(m_Hid.ReadRegister(h, 0x10, &b, 1, 0, 0), 3);
    m_Backend.RefuseReportAt(dev, SIM_DIRECTION::kIn, 1);
    EXPECT_EQ(m_Hid.ReadRegister(h, 0x10, &b, 1, 0, 0), 4);
    m_Backend.RefuseReportAt(dev, SIM_DIRECTION::kIn, 1);
    // The chip ID is read in two halves, and each adds its own step to the register code: 1000 + 4
    // for the first and 2000 + 4 for the second.
    EXPECT_EQ(m_Hid.ReadChipId(h, chipId, 0, 0), 1004);
    m_Backend.RefuseReportAt(dev, SIM_DIRECTION::kIn, 2);
    EXPECT_EQ(m_Hid.ReadChipId(h, chipId, 0, 0), 2004);
    // The first half was read before the second failed, and it must not be left behind as a
    // partial ID.
    EXPECT_EQ(chipId, 0);
    m_Hid.CloseHidDevice(h);
}

TEST_F(CSimRig, OpenTakesTheInterfaceOfTheWantedLengthWhateverTheOrder)
{
    for (bool bShortFirst : {true, false}) {
        // The device of the first round stays plugged in, so the second round needs another
        // product ID to be sure of opening its own interfaces.
        auto cfg = ChipDevice(0, kChipVid, bShortFirst ? 0x4620 : 0x4621);
        cfg.vInterfaces = bShortFirst ? std::vector{ChipInterface(0), ChipInterface(2)}
                                      : std::vector{ChipInterface(2), ChipInterface(0)};
        m_Backend.AddDevice(cfg);
        for (uint8_t type : {uint8_t(0), uint8_t(2)}) {
            const auto h = m_Hid.OpenHidDevice(kChipVid, cfg.wPID, type);
            ASSERT_NE(h, kInvalidHidHandle);
            uint32_t in = 0;
            uint32_t out = 0;
            ASSERT_TRUE(m_Backend.GetReportLengths(h, in, out));
            // The output length is what tells the formats apart: 5 bytes for type 0 and 8 for type
            // 2.
            EXPECT_EQ(out, type == 0 ? 5u : 8u);
            m_Hid.CloseHidDevice(h);
        }
        // No 4-byte interface exists, and the open must fail instead of settling for another
        // length.
        EXPECT_EQ(m_Hid.OpenHidDevice(kChipVid, cfg.wPID, 1), kInvalidHidHandle);
    }
}

TEST_F(CSimRig, OpenSkipsInterfacesThatCannotBeDescribed)
{
    auto cfg = ChipDevice(0);
    // The first three interfaces would fit by their length, but each fails at a different step of
    // its description: parser, capabilities or attributes. The open has to go on to the next one
    // each time instead of giving up.
    auto noParser = ChipInterface(0);
    noParser.bHasParser = false;
    auto noCaps = ChipInterface(0);
    noCaps.bCapsReadable = false;
    auto noAttrs = ChipInterface(0);
    noAttrs.bAttributesReadable = false;
    cfg.vInterfaces = {noParser, noCaps, noAttrs, ChipInterface(0)};
    const auto dev = m_Backend.AddDevice(cfg);
    const auto h = m_Hid.OpenHidDevice(kChipVid, kChipPid, 0);
    ASSERT_NE(h, kInvalidHidHandle);
    uint8_t b = 0;
    m_Backend.ClearRecords();
    ASSERT_EQ(m_Hid.ReadRegister(h, 0x7FF2, &b, 1, 0, 0), 0);
    // The record shows which interface the handle really belongs to: index 3, the only one without
    // a defect.
    EXPECT_EQ(m_Backend.Records().front().nInterface, 3u);
    m_Hid.CloseHidDevice(h);
    (void)dev;
}

TEST_F(CSimRig, ProbeFindsAnEightByteChipOnTheSecondAttempt)
{
    auto cfg = ChipDevice(2);
    // The keyboard comes first, so finding the chip also means passing over an interface that is
    // not its own.
    cfg.vInterfaces = {KeyboardInterface(), ChipInterface(2)};
    m_Backend.AddDevice(cfg);
    uint16_t chipId = 0;
    // Starts at a value the probe does not return, so the 1 below was written by it. In this test
    // and the next, 1 goes with the numbered formats of 8 and 4 bytes, while a type 0 chip gives
    // 0.
    uint8_t flag = 9;
    uint32_t length = 0;
    EXPECT_EQ(m_Hid.GetChipInformation(kChipVid, kChipPid, chipId, flag, length), 0);
    EXPECT_EQ(chipId, 0x8012);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(length, 8u);
    // Attempt 1 found no 5-byte interface and sent nothing.
    const auto out = OutReports(m_Backend.Records());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Bytes{0x01, 0xF2, 0x7F, 0, 0, 0, 0, 0x80}));
}

TEST_F(CSimRig, ProbeTriesTheFourByteFormatLast)
{
    m_Backend.AddDevice(ChipDevice(1));
    uint16_t chipId = 0;
    uint8_t flag = 0;
    uint32_t length = 0;
    EXPECT_EQ(m_Hid.GetChipInformation(kChipVid, kChipPid, chipId, flag, length), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(length, 4u);
    // ProbeChip must agree with GetChipInformation for the last format tried too, otherwise type 1
    // chips would be lost in a search.
    EXPECT_TRUE(m_Hid.ProbeChip(kChipVid, kChipPid));
}

struct CHIP_ID_CASE {
    uint16_t wChipId;
    bool bRecognised;
};

class ChipIdRecognition : public CSimRig, public ::testing::WithParamInterface<CHIP_ID_CASE> {};

TEST_P(ChipIdRecognition, OnlyTheHighByte0x80Counts)
{
    // The values are chosen around the high byte. 0x80FF passes whatever its low byte, while
    // 0x7F80 and 0x0080 carry the 0x80 in the low byte only and would pass if the two halves were
    // swapped.
    auto cfg = ChipDevice(0);
    cfg.Chip.wChipId = GetParam().wChipId;
    m_Backend.AddDevice(cfg);
    uint16_t chipId = 0xAAAA;
    uint8_t flag = 0xAA;
    uint32_t length = 0xAAAA;
    const int r = m_Hid.GetChipInformation(kChipVid, kChipPid, chipId, flag, length);
    EXPECT_EQ(m_Hid.ProbeChip(kChipVid, kChipPid), GetParam().bRecognised);
    if (GetParam().bRecognised) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(chipId, GetParam().wChipId);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(length, 5u);
    } else {
        // Outputs untouched on failure.
        EXPECT_EQ(r, 1);
        EXPECT_EQ(chipId, 0xAAAA);
        EXPECT_EQ(flag, 0xAA);
        EXPECT_EQ(length, 0xAAAAu);
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, ChipIdRecognition,
                         ::testing::Values(CHIP_ID_CASE{0x8000, true}, CHIP_ID_CASE{0x80FF, true},
                                           CHIP_ID_CASE{0x7F80, false}, CHIP_ID_CASE{0x0080, false}));

TEST_F(CSimRig, InputReportLength)
{
    m_Backend.AddDevice(ChipDevice(0, 0x1111, 0x2222));
    uint32_t length = 77;
    m_Backend.ResetOpenCount();
    // With no interface for the pair the result is -1 and the caller's value stays as it was.
    EXPECT_EQ(m_Hid.GetInputReportLength(kChipVid, kChipPid, length), -1);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(m_Backend.OpenCount(), 0u) << "an interface of another device was opened";

    auto cfg = ChipDevice(2);
    auto noParser = ChipInterface(2);
    noParser.bHasParser = false;
    auto noCaps = ChipInterface(2);
    noCaps.bCapsReadable = false;
    for (const auto& [itf, expected] : {std::pair{ChipInterface(0), 0}, std::pair{noParser, 1}, std::pair{noCaps, 2}}) {
        // The earlier devices remain plugged in, so each case moves to a new product ID and the
        // lookup can only meet the interface under test.
        cfg.wPID = static_cast<uint16_t>(cfg.wPID + 1);
        cfg.vInterfaces = {itf};
        m_Backend.AddDevice(cfg);
        EXPECT_EQ(m_Hid.GetInputReportLength(kChipVid, cfg.wPID, length), expected);
    }
    // The 5 was stored by the first case, the only successful one. The failures with 1 and 2 that
    // followed did not overwrite it.
    EXPECT_EQ(length, 5u);
}

TEST_F(CSimRig, OpenOfAMissingPairOpensNothingWhenTheEnumerationCarriesIds)
{
    // The other devices are added first, so the search has to pass them before it gets to the
    // chip. That makes the two open counts differ: 1 when the IDs are known beforehand, 4 + 1 = 5
    // when they are not.
    for (int i = 0; i < 4; ++i)
        m_Backend.AddDevice(ChipDevice(0, 0x1000, static_cast<uint16_t>(0x2000 + i)));
    m_Backend.AddDevice(ChipDevice(0));
    m_Backend.ResetOpenCount();
    const auto h = m_Hid.OpenHidDevice(kChipVid, kChipPid, 0);
    EXPECT_NE(h, kInvalidHidHandle);
    m_Hid.CloseHidDevice(h);
    EXPECT_EQ(m_Backend.OpenCount(), 1u);

    // Without IDs in the enumeration every interface has to be opened to be known.
    m_Backend.SetEnumerationHasIds(false);
    m_Backend.ResetOpenCount();
    const auto h2 = m_Hid.OpenHidDevice(kChipVid, kChipPid, 0);
    EXPECT_NE(h2, kInvalidHidHandle);
    m_Hid.CloseHidDevice(h2);
    EXPECT_EQ(m_Backend.OpenCount(), 5u);
}

TEST_F(CSimRig, SearchOpensDoNotGrowWithTheDevicesThatAreNoChips)
{
    // Keyboards under their own IDs, and one beside the chip's report-type-2
    // interface under the chip's IDs: the lengths in the enumeration tell them apart
    // before any open, so only the chip's interface is opened, whatever the count.
    VTQ_SIM::SIM_INTERFACE keyboard;
    keyboard.nKind = VTQ_SIM::SIM_IF_KIND::kKeyboard;
    for (int nOthers : {4, 40}) {
        // Each count gets its own backend and manager, so the devices of the first round do not
        // add to the second. The keyboard interfaces come to 4 * 3 + 2 = 14 and then 40 * 3 + 2 =
        // 122, with a single open both times.
        VTQ_SIM::CSimHidBackend backend(m_Clock);
        for (int i = 0; i < nOthers; ++i) {
            auto cfg = ChipDevice(0, 0x1000, static_cast<uint16_t>(0x2000 + i));
            cfg.vInterfaces = {keyboard, keyboard, keyboard};
            backend.AddDevice(cfg);
        }
        auto chip = ChipDevice(2);
        chip.vInterfaces = {keyboard, ChipInterface(2), keyboard};
        backend.AddDevice(chip);
        USBHID_MGR::CUsbHidMgr hid(&backend, &m_Clock);
        USBHID_MGR::_DEVICE_LIST list{};
        backend.ResetOpenCount();
        ASSERT_EQ(hid.SearchByChipProbe(list), 0);
        ASSERT_EQ(list.Number, 1);
        EXPECT_EQ(list.VID[0], kChipVid);
        EXPECT_EQ(backend.OpenCount(), 1u) << nOthers << " devices that are no chips";
    }
}

TEST_F(CSimRig, EnumerationFailureOpensNothing)
{
    m_Backend.AddDevice(ChipDevice(0));
    m_Backend.SetEnumerationFails(true);
    EXPECT_EQ(m_Hid.OpenHidDevice(kChipVid, kChipPid, 0), kInvalidHidHandle);
    EXPECT_EQ(m_Hid.OpenAnyHidInterface(kChipVid, kChipPid), kInvalidHidHandle);
    EXPECT_FALSE(m_Hid.ProbeChip(kChipVid, kChipPid));
    // The names are there, but no chip can be opened: a search that finds nothing.
    USBHID_MGR::_DEVICE_LIST list{};
    // A failing name list would give 1 and leave the list as it was. Here just the opening of
    // interfaces fails, which a search treats like devices that are no chips.
    EXPECT_EQ(m_Hid.SearchByChipProbe(list), 0);
    EXPECT_EQ(list.Number, 0);
}

TEST(UsbHidMgrAlone, NullBackendAndDelayOnTheInjectedClock)
{
    VTQ_COMMON::CFakeClock clock;
    USBHID_MGR::CUsbHidMgr hid(nullptr, &clock);
    USBHID_MGR::_DEVICE_LIST list{};
    // Without a backend there are no names to read, so this is reported like a failed name list,
    // and an open gives the invalid handle.
    EXPECT_EQ(hid.SearchByChipProbe(list), 1);
    EXPECT_EQ(hid.OpenHidDevice(kChipVid, kChipPid, 0), kInvalidHidHandle);
    hid.Delay(0);
    EXPECT_EQ(clock.NowMs(), 0u);
    // The wait moves the injected clock by exactly 25 ms, which lets tests with long pauses run
    // without real waiting.
    hid.Delay(25);
    EXPECT_EQ(clock.NowMs(), 25u);
    EXPECT_EQ(hid.NotifyFd(), -1);
}

}  // namespace
}  // namespace DEVLIB_TEST
