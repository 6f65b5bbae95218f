// The persistent bench: chip files, their sharing between benches, malformed
// files, and directory changes turned into plug notices.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>

#include "SimTestUtil.h"
#include "common/Paths.h"
#include "sim/SimBench.h"

namespace {

using namespace VTQ_SIM;
using namespace SIM_TEST;
using USBHID_MGR::HID_NOTICE;

// The same vendor ID stands as text in ValidFile, in the bad headers and in expected names such as
// "chip-3A70-4620", so a change here must be made there too.
constexpr uint16_t kVid = 0x3A70;

// Binary mode keeps each '\n' a single byte, as the tests for content length need. The stream
// closes on return, so the file is complete before the next bench call looks at it.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The defaults fit each other: a 24C02 holds 256 bytes. Callers break that pairing on purpose to
// get a file with a sound header and the wrong amount of content. The report type is 1 while
// Chip() defaults to type 2, so a listed chip shows which way it was made.
std::string ValidFile(const char* eeprom = "24C02", size_t contentBytes = 256)
{
    return "vtq4620-sim-chip 1\nvid 3A70\npid 4620\nreport-type 1\neeprom " + std::string(eeprom) +
           "\nchip-id 8012\ncontent\n" + std::string(contentBytes, '\x5A');
}

class SimBenchTest : public ::testing::Test {
protected:
    // The bench is a subdirectory, so a test can put files next to it in m_Dir that are not on the
    // bench. A failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(m_Bench.Open(m_Dir.File("bench")), kBenchOk); }

    // Leaves the product ID and the busy polls at the defaults of SIM_CHIP_FILE; AddListRemove
    // checks the former against kDefaultBenchPid. An empty name asks AddChip to choose one.
    SIM_CHIP_FILE Chip(const char* name, uint32_t size = kEeprom24C02Size, uint8_t type = kReportType2)
    {
        SIM_CHIP_FILE c;
        c.strName = name;
        c.wVID = kVid;
        c.dwEepromSize = size;
        c.btReportType = type;
        return c;
    }

    // Declared before m_Bench and so destroyed after it: the directory outlives the bench that is
    // open on it.
    CTempDir m_Dir{"vtq-sim"};
    CSimBench m_Bench;
    VTQ_COMMON::CFakeClock m_Clock;
};

// Reads one chip file three ways: through the bench that made it, through a second bench attached
// at the same time, and through a later one after both of those backends are gone.
TEST_F(SimBenchTest, ContentPersistsAndIsSharedBetweenBenches)
{
    const uint8_t image[3] = {0xA5, 0x01, 0x02};
    // Three bytes are given for a 1024-byte part; AddChip accepts content shorter than the part
    // and leaves the rest erased. Report type 0 is chosen for the five-byte frames used below.
    ASSERT_EQ(m_Bench.AddChip(Chip("one", kEeprom24C08Size, kReportType0), image, sizeof image), kBenchOk);
    {
        CSimHidBackend backend(m_Clock);
        ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
        const SimDeviceId d = m_Bench.DeviceOf("one");
        ASSERT_NE(d, kNoSimDevice);
        EXPECT_EQ(backend.DeviceName(d), "USB#VID_3A70&PID_4620#one");
        auto chip = backend.Chip(d);
        EXPECT_EQ(chip->Eeprom().Size(), kEeprom24C08Size);
        EXPECT_EQ(chip->Eeprom().Peek(0), 0xA5);
        EXPECT_EQ(chip->Eeprom().Peek(3), 0xFF) << "beyond the given content the part is erased";
        uint32_t in = 0, out = 0;
        const auto h = backend.Open(backend.InterfacePath(d, 0));
        ASSERT_TRUE(backend.GetReportLengths(h, in, out));
        EXPECT_EQ(out, 5u);
        // A type 0 read request: the address goes low byte first, so F2 7F is register 0x7FF2, and
        // the closing 0x10 marks an address without data. GetInputReport then fetches the
        // register's value.
        const uint8_t readChipId[5] = {0x00, 0x60, 0xF2, 0x7F, 0x10};
        uint8_t reply[5] = {0};
        ASSERT_TRUE(backend.SetOutputReport(h, readChipId, sizeof readChipId));
        ASSERT_TRUE(backend.GetInputReport(h, reply, sizeof reply));
        // A type 0 reply carries the register in byte 2. The chip ID is 0x8012 and its high byte
        // lies at 0x7FF2, hence 0x80.
        EXPECT_EQ(reply[2], 0x80);
        EXPECT_TRUE(backend.Records().empty()) << "a bench runs without the report record";

        // A second bench on the same directory sees writes at once, like a second process would.
        CSimHidBackend otherBackend(m_Clock);  // outlives the bench attached to it
        CSimBench other;
        ASSERT_EQ(other.Open(m_Dir.File("bench")), kBenchOk);
        ASSERT_EQ(other.Attach(otherBackend), kBenchOk);
        // 0x3FF is the last byte of the 1024-byte part. The other bench must see it with no
        // dispatch and no new Attach in between, so neither side may work on a private copy of the
        // content.
        chip->Eeprom().Poke(0x3FF, 0x42);
        EXPECT_EQ(otherBackend.Chip(other.DeviceOf("one"))->Eeprom().Peek(0x3FF), 0x42);
        // Detaching takes the bench's devices off the backend at once, with no notice dispatched
        // first.
        m_Bench.Detach();
        EXPECT_FALSE(backend.IsPresent(d));
    }
    // Both backends and the second bench are destroyed by now and m_Bench is detached, so the
    // value written at 0x3FF has to come from the chip file.
    CSimHidBackend backend(m_Clock);
    CSimBench later;
    ASSERT_EQ(later.Open(m_Dir.File("bench")), kBenchOk);
    ASSERT_EQ(later.Attach(backend), kBenchOk);
    EXPECT_EQ(backend.Chip(later.DeviceOf("one"))->Eeprom().Peek(0x3FF), 0x42);
}

TEST_F(SimBenchTest, AddListRemove)
{
    // One byte more than a 24C02 holds: content that is too long is refused, not cut.
    const std::vector<uint8_t> tooLong(257, 0);
    EXPECT_EQ(m_Bench.AddChip(Chip("big"), tooLong.data(), tooLong.size()), kBenchBadArgument);
    // The name becomes the file name, so one with a path in it would put the file outside the
    // bench directory.
    EXPECT_EQ(m_Bench.AddChip(Chip("../evil"), nullptr, 0), kBenchBadArgument);
    EXPECT_EQ(m_Bench.AddChip(Chip("x", 300), nullptr, 0), kBenchBadArgument);

    std::string first, second;
    // With no name given AddChip builds one from vendor and product ID, adds "-2" when that is
    // taken, and returns its choice through the last argument.
    ASSERT_EQ(m_Bench.AddChip(Chip(""), nullptr, 0, &first), kBenchOk);
    ASSERT_EQ(m_Bench.AddChip(Chip(""), nullptr, 0, &second), kBenchOk);
    EXPECT_EQ(first, "chip-3A70-4620");
    EXPECT_EQ(second, "chip-3A70-4620-2");
    const uint8_t keep = 0x11;
    ASSERT_EQ(m_Bench.AddChip(Chip("kept"), &keep, 1), kBenchOk);
    const uint8_t other = 0x22;
    // Adding never replaces a chip: a taken name is an error when the caller gave it, unlike the
    // generated names above.
    EXPECT_EQ(m_Bench.AddChip(Chip("kept"), &other, 1), kBenchExists);

    std::vector<SIM_CHIP_FILE> chips;
    std::vector<std::string> errors;
    ASSERT_EQ(m_Bench.ListChips(chips, &errors), kBenchOk);
    EXPECT_TRUE(errors.empty());
    // Index 2 is "kept" both in order of names and in order of adding. The checks below need
    // ListChips to return the chips in a steady order.
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[2].strName, "kept");
    EXPECT_EQ(chips[2].wPID, kDefaultBenchPid);
    EXPECT_EQ(chips[2].btReportType, kReportType2);

    struct stat st {};
    ASSERT_EQ(stat((m_Dir.File("bench/kept.chip")).c_str(), &st), 0);
    // Where the system has file modes, only the owner may read or write a chip file.
    if (VTQ_TEST::kHasFileModes) {
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // One byte of content was given, yet the file holds all 256 after the header. The file always
    // has the full size of its part, which is also what the reader demands.
    EXPECT_EQ(std::filesystem::file_size(m_Dir.File("bench/kept.chip")), FormatChipHeader(chips[2]).size() + 256);
    size_t entries = 0;
    // Counts every directory entry, not just the .chip files, so a leftover under some other name
    // would show.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_Dir.File("bench")))
        ++entries;
    EXPECT_EQ(entries, 3u) << "no temporary file left behind";

    EXPECT_EQ(m_Bench.RemoveChip("kept"), kBenchOk);
    EXPECT_EQ(m_Bench.RemoveChip("kept"), kBenchNotFound);
    // RemoveChip checks the name as AddChip does: a path is a bad argument, not a chip that was
    // not found.
    EXPECT_EQ(m_Bench.RemoveChip("../bench"), kBenchBadArgument);
}

// A chip's busy polls live in its file: a later bench's chip is as busy, and a
// file without the entry (as older benches wrote them) is a chip that never is.
TEST_F(SimBenchTest, BusyPollsPersistAndReachTheChip)
{
    SIM_CHIP_FILE slow = Chip("slow");
    slow.dwBusyPolls = 4;
    ASSERT_EQ(m_Bench.AddChip(slow, nullptr, 0), kBenchOk);
    ASSERT_EQ(m_Bench.AddChip(Chip("quick"), nullptr, 0), kBenchOk);
    // Written by hand because AddChip could not be relied on for the old form; ValidFile has no
    // busy-polls line.
    WriteFile(m_Dir.File("bench/old.chip"), ValidFile());
    // The entry is the last line before "content" and is written only when it is not zero, so the
    // header of a chip without busy polls reads the same as an old one.
    EXPECT_NE(FormatChipHeader(slow).find("\nbusy-polls 4\ncontent\n"), std::string::npos);
    EXPECT_EQ(FormatChipHeader(Chip("quick")).find("busy-polls"), std::string::npos);

    std::vector<SIM_CHIP_FILE> chips;
    ASSERT_EQ(m_Bench.ListChips(chips, nullptr), kBenchOk);
    ASSERT_EQ(chips.size(), 3u);
    for (const auto& c : chips)
        EXPECT_EQ(c.dwBusyPolls, c.strName == "slow" ? 4u : 0u) << c.strName;

    CSimHidBackend backend(m_Clock);
    CSimBench later;
    ASSERT_EQ(later.Open(m_Dir.File("bench")), kBenchOk);
    ASSERT_EQ(later.Attach(backend), kBenchOk);
    for (const auto& [name, polls] : {std::pair<const char*, int>{"slow", 4}, {"quick", 0}, {"old", 0}}) {
        auto chip = backend.Chip(later.DeviceOf(name));
        ASSERT_NE(chip, nullptr) << name;
        // The enable bit has to be set before the control register is written, as the write to the
        // control register is what makes the chip busy here.
        chip->WriteRegister(kRegI2CEnable, kEnableBit);
        chip->WriteRegister(kRegI2CControl, 0x80);
        int busy = 0;
        // Each read of the control register uses up one busy poll. For "slow" reads one to four
        // show the busy bit and the fifth does not, so busy ends at 4; for the others the first
        // read is already clear. The limit of 10 ends the loop if the bit never clears.
        while (busy < 10 && (chip->ReadRegister(kRegI2CControl) & kCtrlStartBusy))
            ++busy;
        EXPECT_EQ(busy, polls) << name;
    }
}

// One malformed chip file; szWhy is printed when it is listed after all.
struct BAD_FILE {
    const char* szWhy;
    std::string strBytes;
};

// SimBenchTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class SimBenchBadFiles : public SimBenchTest, public ::testing::WithParamInterface<BAD_FILE> {};

TEST_P(SimBenchBadFiles, AreRefusedWithAClearError)
{
    WriteFile(m_Dir.File("bench/bad.chip"), GetParam().strBytes);
    // A good chip stands next to the bad file, to show that one bad file costs neither the listing
    // nor the attach its other chips.
    ASSERT_EQ(m_Bench.AddChip(Chip("good"), nullptr, 0), kBenchOk);

    std::vector<SIM_CHIP_FILE> chips;
    std::vector<std::string> errors;
    ASSERT_EQ(m_Bench.ListChips(chips, &errors), kBenchOk);
    ASSERT_EQ(chips.size(), 1u) << GetParam().szWhy;
    EXPECT_EQ(chips[0].strName, "good");
    // Exactly one error for each bad file, naming the file, while ListChips itself still returns
    // kBenchOk.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bad.chip"), std::string::npos) << errors[0];

    CSimHidBackend backend(m_Clock);
    ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
    std::vector<USBHID_MGR::HID_INTERFACE_INFO> list;
    ASSERT_TRUE(backend.EnumerateHidInterfaces(list));
    EXPECT_EQ(list.size(), 1u);
    // Attach reads the directory on its own and must arrive at the same messages as ListChips,
    // word for word.
    EXPECT_EQ(m_Bench.LastErrors(), errors);
}

const std::string kHead = "vtq4620-sim-chip 1\n";
// Built by count, since a literal of NUL bytes would end at the first one. At 256 bytes it fits
// the 24C02 named in the headers, so the content is not what gets those files refused.
const std::string kBody = std::string(256, '\0');

// The cases with a full header spoil one thing each, so the refusal can be traced to it. The
// content cases sit on both sides of the right size: 255 and 257 bytes for a 24C02 of 256, and 256
// bytes for a 24C04, which needs 512. A new header key needs cases here for a missing, doubled or
// malformed value, as far as these apply.
INSTANTIATE_TEST_SUITE_P(
    Headers, SimBenchBadFiles,
    ::testing::Values(
        BAD_FILE{"empty", ""},
        BAD_FILE{"wrong first line",
                 "vtq4620-sim-chip 2\nvid 3A70\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\ncontent\n" +
                     kBody},
        BAD_FILE{"missing key", kHead + "vid 3A70\npid 4620\nreport-type 2\neeprom 24C02\ncontent\n" + kBody},
        BAD_FILE{"key twice",
                 kHead + "vid 3A70\nvid 3A70\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\ncontent\n" + kBody},
        BAD_FILE{"unknown key",
                 kHead + "vid 3A70\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\nspeed 1\ncontent\n" + kBody},
        BAD_FILE{"short hex",
                 kHead + "vid 3A7\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\ncontent\n" + kBody},
        BAD_FILE{"hex with junk",
                 kHead + "vid 3A7G\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\ncontent\n" + kBody},
        BAD_FILE{"report type 3",
                 kHead + "vid 3A70\npid 4620\nreport-type 3\neeprom 24C02\nchip-id 8012\ncontent\n" + kBody},
        BAD_FILE{"unknown EEPROM",
                 kHead + "vid 3A70\npid 4620\nreport-type 2\neeprom 24C32\nchip-id 8012\ncontent\n" + kBody},
        BAD_FILE{"busy polls over the most",
                 kHead + "vid 3A70\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\nbusy-polls 1001\ncontent\n" +
                     kBody},
        BAD_FILE{"busy polls not a number",
                 kHead + "vid 3A70\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\nbusy-polls 3x\ncontent\n" +
                     kBody},
        BAD_FILE{"busy polls empty",
                 kHead + "vid 3A70\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\nbusy-polls \ncontent\n" +
                     kBody},
        BAD_FILE{"no content line", kHead + "vid 3A70\npid 4620\nreport-type 2\neeprom 24C02\nchip-id 8012\n"},
        BAD_FILE{"header without end", kHead + std::string(400, 'x')},
        BAD_FILE{"content short", ValidFile("24C02", 255)}, BAD_FILE{"content long", ValidFile("24C02", 257)},
        BAD_FILE{"content of another type", ValidFile("24C04", 256)}));

TEST_F(SimBenchTest, SymlinksDirectoriesFifosAndBadNamesAreNotChips)
{
    if (!VTQ_TEST::kHasFifosAndDevices)
        GTEST_SKIP() << "no FIFOs " << VTQ_TEST::kSystemWords << " (the Windows suite refuses links on its own)";
    // Lies beside the bench, not on it, so it can only get into the listing through the link.
    WriteFile(m_Dir.File("target.chip"), ValidFile());
    ASSERT_TRUE(VTQ_TEST::MakeSymlink(m_Dir.File("target.chip"), m_Dir.File("bench/link.chip")));
    ASSERT_TRUE(VTQ_TEST::MakeDir(m_Dir.File("bench/dir.chip")));
    // A plain open of a FIFO for reading waits for a writer. There is none here, so a listing that
    // opened it that way would hang.
    ASSERT_TRUE(VTQ_TEST::MakeFifo(m_Dir.File("bench/pipe.chip")));
    WriteFile(m_Dir.File("bench/bad name.chip"), ValidFile());
    WriteFile(m_Dir.File("bench/.hidden.chip"), ValidFile());
    WriteFile(m_Dir.File("bench/fine.chip"), ValidFile());

    std::vector<SIM_CHIP_FILE> chips;
    std::vector<std::string> errors;
    ASSERT_EQ(m_Bench.ListChips(chips, &errors), kBenchOk);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].strName, "fine");
    EXPECT_EQ(chips[0].btReportType, kReportType1);
    // Five of the six entries are not chips but only four errors are expected: one of them is
    // passed over without a message.
    EXPECT_EQ(errors.size(), 4u);
    // RemoveChip works on the directory entry, so it can clear away a link that ListChips refuses
    // to take as a chip.
    EXPECT_EQ(m_Bench.RemoveChip("link"), kBenchOk);
    EXPECT_TRUE(std::filesystem::exists(m_Dir.File("target.chip"))) << "removing a link leaves its target";
}

TEST_F(SimBenchTest, ChipsAlreadyOnTheBenchAreFoundNotAnnounced)
{
    // A tool started on a bench with chips finds them by searching, as it would
    // find chips plugged in before it started; no arrival is announced for them.
    ASSERT_EQ(m_Bench.AddChip(Chip("early"), nullptr, 0), kBenchOk);
    CSimHidBackend backend(m_Clock);
    std::vector<HID_NOTICE> seen;
    // The sink is set before Attach, so a notice raised by the attach itself would be caught as
    // well.
    backend.SetNoticeSink([&](const HID_NOTICE& n) { seen.push_back(n); });
    ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
    backend.DispatchNotices();
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(m_Bench.DeviceOf("early"), kNoSimDevice);
    std::vector<std::string> names;
    ASSERT_TRUE(backend.ListUsbDeviceNames(names));
    EXPECT_EQ(names.size(), 1u);
}

// Follows one attached bench through an add, a copy by hand, a broken file, a removal and a
// replacement. Nothing reaches the sink until DispatchNotices runs, so each step changes the
// directory first, then dispatches, then counts the notices.
TEST_F(SimBenchTest, DirectoryChangesArePlugNotices)
{
    CSimHidBackend backend(m_Clock);
    std::vector<HID_NOTICE> seen;
    backend.SetNoticeSink([&](const HID_NOTICE& n) { seen.push_back(n); });
    ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
    backend.DispatchNotices();
    // Where plug notices wake a descriptor, it is readable exactly while a change waits;
    // elsewhere every dispatch looks at the directory.
    const int fd = backend.NotifyFd();
    const bool bFd = VTQ_TEST::kHasNoticeDescriptors;
    if (bFd)
        ASSERT_GE(fd, 0);
    else
        EXPECT_EQ(fd, -1);
    EXPECT_FALSE(Readable(fd));

    // Another tool on the same bench adds a chip.
    CSimBench other;
    ASSERT_EQ(other.Open(m_Dir.File("bench")), kBenchOk);
    SIM_CHIP_FILE chip = Chip("plugged");
    // A product ID other than the default, so the notice's device name can only mean this chip.
    chip.wPID = 0x4621;
    ASSERT_EQ(other.AddChip(chip, nullptr, 0), kBenchOk);
    EXPECT_EQ(Readable(fd), bFd);
    backend.DispatchNotices();
    // One added chip gives one arrival, however many file operations AddChip needs for it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].bArrival);
    EXPECT_NE(seen[0].strName.find("VID_3A70&PID_4621"), std::string::npos) << seen[0].strName;
    EXPECT_NE(m_Bench.DeviceOf("plugged"), kNoSimDevice);

    // A file copied in by hand is taken once it is complete, a broken one is reported.
    WriteFile(m_Dir.File("bench/copied.chip"), ValidFile());
    WriteFile(m_Dir.File("bench/broken.chip"), "junk");
    backend.DispatchNotices();
    // The count goes from one to two: the copied chip is announced, while the broken file raises
    // only an error and no notice.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(m_Bench.DeviceOf("copied"), kNoSimDevice);
    ASSERT_EQ(m_Bench.LastErrors().size(), 1u);
    EXPECT_NE(m_Bench.LastErrors()[0].find("broken.chip"), std::string::npos);
    backend.DispatchNotices();
    EXPECT_FALSE(Readable(fd)) << "reading a broken file again does not keep the watch busy";

    seen.clear();
    // Taken before the removal, because DeviceOf no longer knows the name once the removal is
    // dispatched.
    const SimDeviceId pluggedId = m_Bench.DeviceOf("plugged");
    // A weak pointer, as a shared one held by the test would itself keep the chip alive and the
    // expired() check below could never pass.
    std::weak_ptr<CSimChip> pluggedChip = backend.Chip(pluggedId);
    const auto pluggedHandle = backend.Open(backend.InterfacePath(pluggedId, 0));
    ASSERT_EQ(other.RemoveChip("plugged"), kBenchOk);
    backend.DispatchNotices();
    // The chip of a removed file is freed, or a long session grows with every plug;
    // a handle still open on it answers nothing.
    EXPECT_TRUE(pluggedChip.expired());
    EXPECT_EQ(backend.Chip(pluggedId), nullptr);
    uint8_t report[5] = {0x00, 0x60, 0xF2, 0x7F, 0x10};
    EXPECT_FALSE(backend.SetOutputReport(pluggedHandle, report, sizeof report));
    backend.Close(pluggedHandle);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].bArrival);
    EXPECT_NE(seen[0].strName.find("VID_3A70&PID_4621"), std::string::npos);
    EXPECT_EQ(m_Bench.DeviceOf("plugged"), kNoSimDevice);

    // A file replaced under its name is an unplug and a plug.
    seen.clear();
    // Prepared outside the bench, so the bench sees only the finished file. The rename stays
    // within one temporary directory and puts it in place in a single step.
    WriteFile(m_Dir.File("next.tmp"), ValidFile("24C16", 2048));
    std::error_code replaced;
    std::filesystem::rename(VTQ_COMMON::FsPath(m_Dir.File("next.tmp")),
                            VTQ_COMMON::FsPath(m_Dir.File("bench/copied.chip")), replaced);
    if (replaced && !VTQ_TEST::kReplacesOpenFiles)
        GTEST_SKIP() << "Windows replaces no file that a program holds open (" << replaced.message() << ")";
    ASSERT_FALSE(replaced) << replaced.message();
    backend.DispatchNotices();
    // The order matters as well as the count: the old device leaves before the new one arrives.
    // The size check then shows that the new file is in use, since the old one was a 24C02.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].bArrival);
    EXPECT_TRUE(seen[1].bArrival);
    EXPECT_EQ(backend.Chip(m_Bench.DeviceOf("copied"))->Eeprom().Size(), kEeprom24C16Size);
}

// A chip plugged in and out for hours: the backend keeps no record of a device
// that is gone, except while a handle is still open on it, and never gives a gone
// device's number to another.
TEST_F(SimBenchTest, PlugCyclesLeaveNoDeviceRecordBehind)
{
    ASSERT_EQ(m_Bench.AddChip(Chip("resident"), nullptr, 0), kBenchOk);
    CSimHidBackend backend(m_Clock);
    ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
    backend.DispatchNotices();
    ASSERT_EQ(backend.DeviceCount(), 1u);
    CSimBench other;
    ASSERT_EQ(other.Open(m_Dir.File("bench")), kBenchOk);
    // Starts with the resident's number, so a plugged chip given that number is caught too.
    // Numbers stay in the set after their device is gone, and insert() reports false for one
    // already seen.
    std::set<SimDeviceId> ids{m_Bench.DeviceOf("resident")};
    const uint8_t readChipId[5] = {0x00, 0x60, 0xF2, 0x7F, 0x10};
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(other.AddChip(Chip("plugged"), nullptr, 0), kBenchOk);
        backend.DispatchNotices();
        const SimDeviceId d = m_Bench.DeviceOf("plugged");
        ASSERT_NE(d, kNoSimDevice) << cycle;
        EXPECT_TRUE(ids.insert(d).second) << "number " << d << " given twice";
        ASSERT_EQ(backend.DeviceCount(), 2u) << cycle;
        // Every tenth cycle a handle is still open when the chip goes.
        const bool held = cycle % 10 == 0;
        const auto h = held ? backend.Open(backend.InterfacePath(d, 0)) : USBHID_MGR::kInvalidHidHandle;
        ASSERT_EQ(other.RemoveChip("plugged"), kBenchOk);
        backend.DispatchNotices();
        if (held) {
            EXPECT_EQ(backend.DeviceCount(), 2u) << "the open handle keeps the record";
            EXPECT_FALSE(backend.SetOutputReport(h, readChipId, sizeof readChipId));
            // Closing the last handle is what drops the record here; the count is back to 1 with
            // no further dispatch.
            backend.Close(h);
        }
        ASSERT_EQ(backend.DeviceCount(), 1u) << cycle;
        EXPECT_EQ(backend.DeviceName(d), "") << "a forgotten device is unknown";
        EXPECT_EQ(backend.Chip(d), nullptr);
    }
    // The resident was never touched and must have come through all the cycles next to it.
    EXPECT_TRUE(backend.IsPresent(m_Bench.DeviceOf("resident")));
}

// A chip file removed or replaced while a handle is open, before any notice is
// dispatched (as in the middle of a transfer): the handle answers nothing from the
// next report on, also once a chip of the same name is back, and the device is gone
// with its removal notice; the chip that came back is a device of its own.
TEST_F(SimBenchTest, ARemovedChipsHandleAnswersNothing)
{
    ASSERT_EQ(m_Bench.AddChip(Chip("one", kEeprom24C02Size, kReportType0), nullptr, 0), kBenchOk);
    CSimHidBackend backend(m_Clock);
    std::vector<HID_NOTICE> seen;
    backend.SetNoticeSink([&](const HID_NOTICE& n) { seen.push_back(n); });
    ASSERT_EQ(m_Bench.Attach(backend), kBenchOk);
    backend.DispatchNotices();
    const SimDeviceId d = m_Bench.DeviceOf("one");
    const auto h = backend.Open(backend.InterfacePath(d, 0));
    const uint8_t readChipId[5] = {0x00, 0x60, 0xF2, 0x7F, 0x10};
    uint8_t reply[5] = {0};
    // Shows that the handle works before the removal, so the refusals below are due to the
    // removal.
    ASSERT_TRUE(backend.SetOutputReport(h, readChipId, sizeof readChipId));
    ASSERT_TRUE(backend.GetInputReport(h, reply, sizeof reply));

    CSimBench other;
    ASSERT_EQ(other.Open(m_Dir.File("bench")), kBenchOk);
    ASSERT_EQ(other.RemoveChip("one"), kBenchOk);
    // The new file has the same name, size and report type, and no dispatch lies between. A check
    // by name alone would take it for the old chip and let the handle go on.
    ASSERT_EQ(other.AddChip(Chip("one", kEeprom24C02Size, kReportType0), nullptr, 0), kBenchOk);
    // Repeated, because a first refusal must not make the handle pick up the new file on the next
    // try.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(backend.SetOutputReport(h, readChipId, sizeof readChipId)) << i;
        EXPECT_FALSE(backend.GetInputReport(h, reply, sizeof reply)) << i;
    }
    // The device counts as gone before its notice is dispatched; the dispatch below still has to
    // deliver that removal, followed by the arrival of the new chip.
    EXPECT_FALSE(backend.IsPresent(d));
    uint32_t in = 0, out = 0;
    EXPECT_FALSE(backend.GetReportLengths(h, in, out));

    backend.DispatchNotices();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].bArrival);
    EXPECT_TRUE(seen[1].bArrival);
    const SimDeviceId back = m_Bench.DeviceOf("one");
    ASSERT_NE(back, kNoSimDevice);
    EXPECT_NE(back, d);
    EXPECT_FALSE(backend.SetOutputReport(h, readChipId, sizeof readChipId)) << "the old handle stays dead";
    const auto h2 = backend.Open(backend.InterfacePath(back, 0));
    EXPECT_TRUE(backend.SetOutputReport(h2, readChipId, sizeof readChipId));
}

TEST(SimBenchOpen, CreatesMissingDirectoriesAndRefusesAFile)
{
    CTempDir dir{"vtq-sim"};
    CSimBench bench;
    // None of the three levels exists yet; Open creates all of them.
    EXPECT_EQ(bench.Open(dir.File("a/b/bench")), kBenchOk);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a/b/bench")));
    WriteFile(dir.File("plain"), "x");
    // The same bench object was open on a/b/bench. A failed Open leaves it closed rather than on
    // the old directory, which is why the calls below report kBenchNotOpen.
    EXPECT_EQ(bench.Open(dir.File("plain")), kBenchDirectory);
    std::vector<SIM_CHIP_FILE> chips;
    EXPECT_EQ(bench.ListChips(chips), kBenchNotOpen);
    EXPECT_EQ(bench.AddChip(SIM_CHIP_FILE{}, nullptr, 0), kBenchNotOpen);
}

}  // namespace
