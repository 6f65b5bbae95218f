// Seeded faults: the fault text, the same faults at the same events for a seed, each
// kind where a board or link fails it, and the bench: faults kept in the chip file,
// a replug, and a chip file cut short or rewritten in place as a board that has gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SimTestUtil.h"
#include "sim/SimBench.h"
#include "sim/SimFaults.h"

namespace {

using namespace VTQ_SIM;
using namespace SIM_TEST;

// The rate that makes a fault certain: half of it is written as 0.5 in the fault text, so the full
// scale is a probability of 1.
constexpr uint32_t kPpbOne = kFaultRateScale;

// Builds a spec with one kind set and the other rates left at their defaults, so a test meets that
// kind alone. The fixed default seed gives the same run each time.
SIM_FAULT_SPEC Spec(SIM_FAULT_KIND kind, uint32_t ppb, uint64_t seed = 7)
{
    SIM_FAULT_SPEC spec;
    spec.qwSeed = seed;
    spec.dwRatePpb[kind] = ppb;
    return spec;
}

// Each text is parsed and formatted, and the result is parsed again. The canonical text puts the
// seed first (0 when it was not given), orders the kinds, drops trailing zeros (0.0100 becomes
// 0.01) and leaves out kinds whose rate is 0. A delay given as 0 is kept, because replug-ms=0
// differs from the default delay.
TEST(SimFaultSpec, ParsesAndFormatsBackToTheSameText)
{
    const struct {
        const char* szText;
        const char* szCanonical;
    } kCases[] = {
        {"seed=5", "seed=5"},
        {"garble=0.001,seed=18446744073709551615", "seed=18446744073709551615,garble=0.001"},
        {"seed=1,refuse-out=1,drop-in=0.5,late-in=0.000000001,late-ms=40",
         "seed=1,refuse-out=1,drop-in=0.5,late-in=0.000000001,late-ms=40"},
        {"busy=0.25,lose-write=0.0100,flip=0,unplug=1.0,replug=0.3,replug-ms=0",
         "seed=0,busy=0.25,lose-write=0.01,unplug=1,replug=0.3,replug-ms=0"},
    };
    for (const auto& c : kCases) {
        SIM_FAULT_SPEC spec;
        std::string error;
        ASSERT_TRUE(ParseFaultSpec(c.szText, spec, error)) << c.szText << ": " << error;
        EXPECT_EQ(FormatFaultSpec(spec), c.szCanonical);
        // Comparing the specs as well as the texts catches a formatter that drops a field: the
        // text could look right and still parse into other faults.
        SIM_FAULT_SPEC again;
        ASSERT_TRUE(ParseFaultSpec(FormatFaultSpec(spec), again, error));
        EXPECT_EQ(again, spec);
    }
}

// The edges matter here: 0.0000000001 has ten decimals, one more than parts per billion can hold,
// and "garble=0,1" splits at the comma into a good item and a bare "1". Repeated keys, empty
// items, exponents and unknown kinds are refused rather than skipped, and a refusal comes with an
// error text.
TEST(SimFaultSpec, RefusesWhatItCannotTake)
{
    for (const char* text :
         {"", "seed", "seed=-1", "seed=1x", "garble=2", "garble=1.5", "garble=.5", "garble=0.", "garble=0.0000000001",
          "garble=1e-3", "noise=0.1", "seed=1,seed=2", "late-ms=60001", "seed=1,", ",seed=1", "garble=0,1"}) {
        SIM_FAULT_SPEC spec;
        std::string error;
        EXPECT_FALSE(ParseFaultSpec(text, spec, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A seed's faults are a function of the events' numbers alone: two generators (two
// processes) meet them at the same events; another seed meets others; the rates hold.
TEST(SimFaults, ASeedMeetsTheSameFaultsAtTheSameEvents)
{
    SIM_FAULT_SPEC spec;
    spec.qwSeed = 1234;
    for (uint32_t& rate : spec.dwRatePpb)
        rate = 10000000;  // 1 %
    // Two generators on one seed stand for two processes. The third seed is just one higher, so
    // even neighbouring seeds have to give unrelated faults.
    CSimFaults a(spec), b(spec);
    SIM_FAULT_SPEC other = spec;
    other.qwSeed = 1235;
    CSimFaults c(other);
    constexpr int kEvents = 200000;
    int differs = 0, faults = 0;
    for (int i = 0; i < kEvents; ++i) {
        uint32_t sa = 0, sb = 0, sc = 0;
        // Even events are out reports and odd ones in reports, so each direction gets 100000 of
        // the 200000.
        const bool out = (i % 2) == 0;
        const SIM_REPORT_FAULT fa = a.NextReport(out, sa);
        // A stop at the first mismatch gives the event number where the generators part. The value
        // filled in through the second argument has to agree too, not just the kind.
        ASSERT_EQ(fa, b.NextReport(out, sb)) << i;
        ASSERT_EQ(sa, sb) << i;
        differs += fa != c.NextReport(out, sc) ? 1 : 0;
        faults += fa != SIM_REPORT_FAULT::kNone ? 1 : 0;
        ASSERT_EQ(a.NextStart(), b.NextStart()) << i;
        // The byte goes in by reference and a flip may change it, so both the verdict and the
        // resulting byte are compared.
        uint8_t va = uint8_t(i), vb = uint8_t(i);
        ASSERT_EQ(a.NextCellWrite(va), b.NextCellWrite(vb)) << i;
        ASSERT_EQ(va, vb);
    }
    // About 8000 faults are expected per generator. Two unrelated sequences disagree at roughly
    // twice that many events, since their faults rarely fall on the same one, so half the fault
    // count is a generous lower bound.
    EXPECT_GT(differs, faults / 2) << "another seed, other faults";
    // Out reports meet 3 kinds, in reports 5: 4 % of the reports on average.
    EXPECT_NEAR(faults, kEvents * 0.04, kEvents * 0.004);
    // There is one start per pass, so 200000 at 1 % gives about 2000, with 400 allowed either way.
    // The two cell write kinds together give about 4000, with 600 allowed.
    EXPECT_NEAR(double(a.Count(kFaultBusy)), kEvents * 0.01, kEvents * 0.002);
    EXPECT_NEAR(double(a.Count(kFaultLoseWrite) + a.Count(kFaultFlip)), kEvents * 0.02, kEvents * 0.003);
}

// The backend with one type 0 chip whose faults are spec.
class FaultyChip : public ::testing::Test {
protected:
    // Each call adds another device with a new fault generator and moves m_nDevice and m_hHandle
    // to it, so a test that loops over kinds starts each case with fresh counts. The test shares
    // the generator with the chip's configuration and can read its counts.
    void Plug(const SIM_FAULT_SPEC& spec)
    {
        m_pFaults = std::make_shared<CSimFaults>(spec);
        SIM_DEVICE_CONFIG cfg = Device(0x3A70, 0x4620, {ChipInterface(kReportType0)});
        cfg.Chip.pFaults = m_pFaults;
        m_nDevice = m_Backend.AddDevice(cfg);
        m_hHandle = m_Backend.Open(m_Backend.InterfacePath(m_nDevice, 0));
    }
    // A type 0 register read: false when a report failed.
    bool ReadRegister(uint16_t address, uint8_t& value)
    {
        // The address goes low byte first: 0x7FF2 is sent as 00 60 F2 7F 10. The answer comes back
        // in byte 2 of the reply.
        const uint8_t frame[5] = {0x00, 0x60, uint8_t(address), uint8_t(address >> 8), 0x10};
        uint8_t reply[5] = {0};
        // When the out report fails, the in report is not asked for, so one failed read is one
        // failed report. The caller's value is left as it was.
        if (!m_Backend.SetOutputReport(m_hHandle, frame, sizeof frame) ||
            !m_Backend.GetInputReport(m_hHandle, reply, sizeof reply))
            return false;
        value = reply[2];
        return true;
    }
    // A write takes two out reports, the address frame ending in 0x10 and then the data frame
    // ending in 0x20. If the first is refused the second is not sent.
    bool WriteRegister(uint16_t address, uint8_t value)
    {
        const uint8_t a[5] = {0x00, 0x60, uint8_t(address), uint8_t(address >> 8), 0x10};
        const uint8_t d[5] = {0x00, 0x60, value, 0x01, 0x20};
        return m_Backend.SetOutputReport(m_hHandle, a, sizeof a) && m_Backend.SetOutputReport(m_hHandle, d, sizeof d);
    }

    // The clock is declared before the backend because the backend's initialiser takes it; members
    // are built in this order and destroyed in reverse.
    VTQ_COMMON::CFakeClock m_Clock;
    CSimHidBackend m_Backend{m_Clock};
    std::shared_ptr<CSimFaults> m_pFaults;
    SimDeviceId m_nDevice = kNoSimDevice;
    USBHID_MGR::HidHandle m_hHandle = USBHID_MGR::kInvalidHidHandle;
};

// At a rate of 1 a single register read is enough to meet each kind. Unplug and replug also take
// the device away, while a late answer only costs time and still carries the right value.
TEST_F(FaultyChip, EachReportFaultFailsWhereTheLinkWould)
{
    const struct {
        SIM_FAULT_KIND nKind;
        bool bReadFails;
        bool bStaysPlugged;
    } kCases[] = {
        {kFaultRefuseOut, true, true}, {kFaultDropIn, true, true},  {kFaultUnplug, true, false},
        {kFaultReplug, true, false},   {kFaultLateIn, false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(FaultKindName(c.nKind));
        Plug(Spec(c.nKind, kPpbOne));
        const uint64_t before = m_Clock.NowUs();
        uint8_t value = 0;
        EXPECT_EQ(ReadRegister(0x7FF2, value), !c.bReadFails);
        EXPECT_EQ(m_Backend.IsPresent(m_nDevice), c.bStaysPlugged);
        // Exactly one, because ReadRegister stops at the first report that fails and a read has
        // just one in report to be late.
        EXPECT_EQ(m_pFaults->Count(c.nKind), 1u);
        if (c.nKind == kFaultLateIn) {
            EXPECT_EQ(value, 0x80) << "a late answer is the right answer";
            EXPECT_GE(m_Clock.NowUs() - before, uint64_t(kDefaultLateMs) * 1000);
        }
        if (c.nKind == kFaultReplug) {
            // ReplugDue turns true once the delay has run out, and says so a single time. Whoever
            // asks must act on that answer, as the next call returns false again.
            EXPECT_FALSE(m_pFaults->ReplugDue(m_Clock.NowUs()));
            m_Clock.SleepUs(kDefaultReplugMs * 1000);
            EXPECT_TRUE(m_pFaults->ReplugDue(m_Clock.NowUs()));
            EXPECT_FALSE(m_pFaults->ReplugDue(m_Clock.NowUs())) << "once";
        }
    }
}

TEST_F(FaultyChip, AGarbledAnswerIsAWrongValueAnotherRegistersOrNone)
{
    Plug(Spec(kFaultGarble, kPpbOne));
    auto chip = m_Backend.Chip(m_nDevice);
    // The neighbouring registers get values other than 0x11, so an answer taken from one of them
    // counts as wrong and cannot pass for the right one.
    chip->PokeRegister(0x0200, 0x11);
    chip->PokeRegister(0x0201, 0x22);
    chip->PokeRegister(0x0202, 0x33);
    chip->PokeRegister(0x0203, 0x44);
    int wrong = 0, none = 0;
    for (int i = 0; i < 60; ++i) {
        uint8_t value = 0;
        if (!ReadRegister(0x0200, value))
            ++none;
        else if (value != 0x11)
            ++wrong;
        else
            ADD_FAILURE() << "answer " << i << " came through ungarbled";
    }
    // The seed is fixed, so these counts do not vary between runs. The bounds only ask that both
    // outcomes, a wrong value and no answer, turn up often.
    EXPECT_GT(wrong, 20);
    EXPECT_GT(none, 10);
    EXPECT_EQ(m_pFaults->Count(kFaultGarble), 60u);
    EXPECT_TRUE(m_Backend.IsPresent(m_nDevice));
}

TEST_F(FaultyChip, AStuckMasterOutlastsTheLibrarysPolls)
{
    Plug(Spec(kFaultBusy, kPpbOne));
    // The enable bit and the address width come first; writing 0x80 to 0x000B sets the start bit
    // and runs the transaction with whatever was set up before.
    ASSERT_TRUE(WriteRegister(0x0100, 0x01));
    ASSERT_TRUE(WriteRegister(0x0008, 0x04));
    ASSERT_TRUE(WriteRegister(0x000B, 0x80));
    int busy = 0;
    uint8_t control = 0;
    // The loop ends when a report fails, when the busy bit clears or after 100 polls. The cap
    // keeps the test from hanging on a master that stays busy.
    while (ReadRegister(0x000B, control) && (control & 0x80) && busy < 100)
        ++busy;
    // Busy has to last longer than the library is willing to poll, or the library would not
    // notice, yet it must end soon after so that a later attempt can work.
    EXPECT_GT(busy, int(kLibraryIdlePolls));
    EXPECT_LE(busy, int(kLibraryIdlePolls) + 10);
}

TEST_F(FaultyChip, AnEepromWriteIsLostOrStoredWithABitFlipped)
{
    for (SIM_FAULT_KIND kind : {kFaultLoseWrite, kFaultFlip}) {
        SCOPED_TRACE(FaultKindName(kind));
        // A new chip for each kind: its EEPROM is erased, so cell 3 holds 0xFF until the write
        // reaches it, and WritesDone starts at 0.
        Plug(Spec(kind, kPpbOne));
        auto chip = m_Backend.Chip(m_nDevice);
        ASSERT_TRUE(WriteRegister(0x0100, 0x01));
        ASSERT_TRUE(WriteRegister(0x0009, 0x5A));
        ASSERT_TRUE(WriteRegister(0x0008, 0x04));
        ASSERT_TRUE(WriteRegister(0x000B, 0xC3));  // write, address 3
        // Even a lost write counts as done, because it was acknowledged. Only reading the cell
        // back shows what happened.
        EXPECT_EQ(chip->Eeprom().WritesDone(), 1u) << "the part acknowledged it";
        const uint8_t stored = chip->Eeprom().Peek(3);
        if (kind == kFaultLoseWrite) {
            EXPECT_EQ(stored, 0xFF);
        } else {
            // The XOR leaves the changed bits, and diff & (diff - 1) removes the lowest of them,
            // so 0 means just one was set. A stored 0x5B gives 0x01 and passes; 0x59 gives 0x03,
            // leaves 0x02 and fails.
            const uint8_t diff = stored ^ 0x5A;
            EXPECT_TRUE(diff != 0 && (diff & (diff - 1)) == 0) << "one bit: " << int(stored);
        }
    }
}

class FaultyBench : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_Bench.Open(m_Dir.File("bench")), kBenchOk); }
    // Without an argument the chip has no faults, which also serves as the plain case for the
    // header check.
    SIM_CHIP_FILE Chip(const SIM_FAULT_SPEC& faults = {})
    {
        SIM_CHIP_FILE c;
        c.strName = "one";
        c.wVID = 0x3A70;
        c.btReportType = kReportType0;
        c.Faults = faults;
        return c;
    }
    // A failed report and a wrong value both come out as false, so callers can't tell them apart
    // here.
    bool ReadChipId(CSimHidBackend& backend, USBHID_MGR::HidHandle h)
    {
        const uint8_t frame[5] = {0x00, 0x60, 0xF2, 0x7F, 0x10};
        uint8_t reply[5] = {0};
        return backend.SetOutputReport(h, frame, sizeof frame) && backend.GetInputReport(h, reply, sizeof reply) &&
               reply[2] == 0x80;
    }
    // Starts an EEPROM read of address 0 (type 0 frames); false when a report failed.
    bool StartEepromRead(CSimHidBackend& backend, USBHID_MGR::HidHandle h)
    {
        // The order is fixed: enable, address width, then control, whose 0x80 starts the read.
        // Each register takes an address frame and a data frame.
        for (const auto& [address, value] :
             {std::pair<uint16_t, uint8_t>{0x0100, 0x01}, {0x0008, 0x04}, {0x000B, 0x80}}) {
            const uint8_t a[5] = {0x00, 0x60, uint8_t(address), uint8_t(address >> 8), 0x10};
            const uint8_t d[5] = {0x00, 0x60, value, 0x01, 0x20};
            if (!backend.SetOutputReport(h, a, sizeof a) || !backend.SetOutputReport(h, d, sizeof d))
                return false;
        }
        return true;
    }
    std::string File() const { return m_Dir.File("bench/one.chip"); }

    // Declared first, so the directory object outlives the bench that was opened inside it.
    CTempDir m_Dir{"vtq-sim-faults"};
    CSimBench m_Bench;
    VTQ_COMMON::CFakeClock m_Clock;
};

// Faults go into the chip file as a line of their own, only when there are any;
// each bench that plugs the chip meets them, and lists them in the journal beside it.
TEST_F(FaultyBench, FaultsAreKeptInTheChipFileAndJournalled)
{
    SIM_FAULT_SPEC spec = Spec(kFaultDropIn, kPpbOne / 2, 99);
    ASSERT_EQ(m_Bench.AddChip(Chip(spec), nullptr, 0), kBenchOk);
    // Every file read here is closed again before the chip is removed: Windows keeps
    // a file that a stream has open from being renamed away.
    const std::vector<uint8_t> bytes = VTQ_TEST::ReadBytes(File());
    const std::string text(bytes.begin(), bytes.end());
    // The search includes the line breaks and the content marker, so the faults must be a line of
    // their own and the last one of the header.
    EXPECT_NE(text.find("\nfaults seed=99,drop-in=0.5\ncontent\n"), std::string::npos);
    EXPECT_EQ(FormatChipHeader(Chip()).find("faults"), std::string::npos);

    std::vector<bool> first;
    // Each pass has its own backend and bench, like a new process. Both are gone at the end of the
    // pass, before the chip is removed below.
    for (int process = 0; process < 2; ++process) {
        CSimHidBackend backend(m_Clock);
        CSimBench bench;
        ASSERT_EQ(bench.Open(m_Dir.File("bench")), kBenchOk);
        ASSERT_EQ(bench.Attach(backend), kBenchOk);
        const auto h = backend.Open(backend.InterfacePath(bench.DeviceOf("one"), 0));
        std::vector<bool> answers;
        for (int i = 0; i < 40; ++i)
            answers.push_back(ReadChipId(backend, h));
        if (process == 0)
            first = answers;
        else
            EXPECT_EQ(answers, first) << "the same faults at the same reports";
    }
    // Without at least one failed read, two equal lists would prove nothing about the faults.
    EXPECT_NE(std::count(first.begin(), first.end(), false), 0);
    int lines = 0;
    for (const std::string& line : VTQ_TEST::ReadLines(m_Dir.File("bench/one.faults"))) {
        // Searching backwards from position 0 can only match at the start, so this checks the
        // line's prefix.
        EXPECT_EQ(line.rfind("report ", 0), 0u) << line;
        EXPECT_NE(line.find(" drop-in"), std::string::npos) << line;
        ++lines;
    }
    // Both passes write to the same journal, and the only fault is a dropped in report, so each
    // failed read left one line per pass: 18 failures would make 36 lines.
    EXPECT_EQ(lines, 2 * std::count(first.begin(), first.end(), false));
    ASSERT_EQ(m_Bench.RemoveChip("one"), kBenchOk);
    EXPECT_FALSE(std::filesystem::exists(m_Dir.File("bench/one.faults"))) << "the journal goes with its chip";
}

TEST_F(FaultyBench, AReplugBringsTheChipBackAsANewDevice)
{
    ASSERT_EQ(m_Bench.AddChip(Chip(Spec(kFaultReplug, kPpbOne / 4, 3)), nullptr, 0), kBenchOk);
    CSimHidBackend backend(m_Clock);
    ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
    const SimDeviceId first = m_Bench.DeviceOf("one");
    const auto h = backend.Open(backend.InterfacePath(first, 0));
    int reports = 0;
    // At a rate of one in four the chip goes within a few reads; the cap of 1000 only stops a run
    // in which it stays.
    while (backend.IsPresent(first) && reports < 1000) {
        ReadChipId(backend, h);
        ++reports;
    }
    ASSERT_FALSE(backend.IsPresent(first));
    // The bench replugs while notices are dispatched, not when the clock moves. This first call
    // comes before the delay is over and must change nothing.
    backend.DispatchNotices();
    EXPECT_EQ(m_Bench.DeviceOf("one"), first) << "not back before its time";
    m_Clock.SleepUs(kDefaultReplugMs * 1000);
    backend.DispatchNotices();
    const SimDeviceId back = m_Bench.DeviceOf("one");
    // The chip returns under a new device id, so anything that kept the old id, path or handle has
    // to ask DeviceOf and open it again.
    ASSERT_NE(back, first);
    EXPECT_TRUE(backend.IsPresent(back));
    EXPECT_FALSE(ReadChipId(backend, h)) << "the old handle stays dead";
}

// `: > one.chip`, a shorter file, and `cp other.chip one.chip` under a running tool:
// the board is gone from its next reach into the EEPROM on, with no signal and no
// bytes no chip held.
TEST_F(FaultyBench, AChipFileChangedInPlaceIsAnUnplug)
{
    const struct {
        const char* szName;
        size_t nKeep;           // bytes left by the cut
        const char* szRewrite;  // then written over it
    } kCases[] = {
        {"emptied", 0, ""},
        {"cut short", 150, ""},
        {"rewritten", 0,
         "vtq4620-sim-chip 1\nvid 3A70\npid 4621\nreport-type 0\neeprom 24C02\nchip-id 8012\ncontent\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        // The previous case left its file behind, and the same name is added again. On the first
        // pass there is no file, and remove just returns false.
        std::filesystem::remove(File());
        ASSERT_EQ(m_Bench.AddChip(Chip(), nullptr, 0), kBenchOk);
        CSimHidBackend backend(m_Clock);
        ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
        const SimDeviceId d = m_Bench.DeviceOf("one");
        const auto h = backend.Open(backend.InterfacePath(d, 0));
        // The chip has to answer before the file changes, or the failures below would prove
        // nothing.
        ASSERT_TRUE(ReadChipId(backend, h));
        ASSERT_TRUE(StartEepromRead(backend, h));
        // Taken before the cut, so the rewritten case can pad its file back to the old length. A
        // check of the size alone would then find no change.
        const auto size = std::filesystem::file_size(File());
        std::filesystem::resize_file(File(), c.nKeep);
        if (*c.szRewrite != '\0') {
            std::string bytes = c.szRewrite;
            bytes.resize(size, '\0');
            // Opening with in as well as binary writes into the existing file and would fail if it
            // were missing, instead of creating one. The temporary stream closes at the end of the
            // statement, so the size below includes all the bytes.
            std::ofstream(File(), std::ios::binary | std::ios::in) << bytes;
            ASSERT_EQ(std::filesystem::file_size(File()), size);
        }
        // The EEPROM start comes first because it reaches into the file and finds the change. The
        // chip ID read after it needs no EEPROM, and fails because the device has already gone.
        EXPECT_FALSE(StartEepromRead(backend, h));
        EXPECT_FALSE(ReadChipId(backend, h));
        EXPECT_FALSE(backend.IsPresent(d));
        // The backend dies at the end of this pass while m_Bench lives on, so the bench has to let
        // go of it first.
        m_Bench.Detach();
    }
}

// The EEPROM's own reach into a cut file fails instead of reading zeros.
TEST_F(FaultyBench, CellsOfACutFileAnswerNothing)
{
    ASSERT_EQ(m_Bench.AddChip(Chip(), nullptr, 0), kBenchOk);
    SIM_CHIP_FILE chip;
    SIM_FILE_ID id;
    std::shared_ptr<CChipFileCells> cells;
    std::string error;
    CSimBenchDir dir;
    ASSERT_TRUE(dir.Open(m_Dir.File("bench"), error)) << error;
    ASSERT_EQ(ReadChipFile(dir, "one", chip, id, &cells, error), kBenchOk) << error;
    uint8_t byte = 0;
    ASSERT_TRUE(cells->Load(255, &byte, 1));
    EXPECT_EQ(byte, 0xFF);
    ASSERT_TRUE(cells->Intact());
    // 150 bytes leave cell 200 outside the file wherever the content begins, so a load from there
    // has nothing to return.
    std::filesystem::resize_file(File(), 150);
    EXPECT_FALSE(cells->Intact());
    EXPECT_FALSE(cells->Load(200, &byte, 1));
    EXPECT_FALSE(cells->Store(10, &byte, 1));
    // A plain write past the end would extend the file and make it look whole again, so a store
    // has to notice the cut before it writes.
    EXPECT_EQ(std::filesystem::file_size(File()), 150u) << "a store never grows a cut file again";
}

}  // namespace
