// The device commands end to end: the built vtq4620 on a simulated bench in a
// temporary directory.
#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "cli/DeviceCommands.h"
#include "image/RomDataMgr.h"
#include "sim/SimChipFile.h"
#include "common/Paths.h"
#include "tests/support/TestSystem.h"

using namespace VTQ_CLI_TEST;

namespace {

// Quick pauses that still give the simulated part its 3 ms write cycle.
const std::vector<std::string> kFast = {"--read-pause", "0", "--write-pause", "4"};

class CliDevice : public ::testing::Test {
protected:
    // The files in the sandbox's default backup folder.
    std::vector<std::string> Backups() const
    {
        // As the tool names them: its per-user folder, then the system's separator.
        const std::string dir = VTQ_COMMON::JoinPath(VTQ_TEST::UserDataFolderFor(m_Box.File("data")), "backups");
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(VTQ_COMMON::FsPath(dir), ec)) {
            const std::u8string name = e.path().filename().u8string();
            names.push_back(VTQ_COMMON::JoinPath(dir, std::string(name.begin(), name.end())));
        }
        return names;
    }

    // A device command on the sandbox's bench.
    RUN Dev(std::vector<std::string> args, bool fast = true) const
    {
        std::vector<std::string> all = {"--simulate=" + m_Box.File("bench")};
        if (fast)
            all.insert(all.end(), kFast.begin(), kFast.end());
        all.insert(all.end(), args.begin(), args.end());
        return m_Box.Run(all);
    }
    void AddChip(const std::string& name, const std::string& pid, const std::string& eeprom,
                 const std::string& from = "") const
    {
        std::vector<std::string> args = {"sim", "add", "--name", name, "--pid", pid, "--eeprom", eeprom};
        if (!from.empty())
            args.insert(args.end(), {"--from", from});
        const RUN run = Dev(args, false);
        ASSERT_EQ(run.nExit, 0) << run.strErr;
    }
    // The EEPROM bytes of a bench chip, as its file holds them.
    std::string ChipFile(const std::string& name) const { return m_Box.File("bench/" + name + ".chip"); }
    size_t ContentOffset(const std::string& name) const
    {
        const std::vector<uint8_t> bytes = m_Box.Read("bench/" + name + ".chip");
        VTQ_SIM::SIM_CHIP_FILE chip;
        size_t header = 0;
        std::string error;
        EXPECT_TRUE(
            VTQ_SIM::ParseChipHeader(reinterpret_cast<const char*>(bytes.data()), bytes.size(), chip, header, error))
            << error;
        return header;
    }
    std::vector<uint8_t> Eeprom(const std::string& name) const
    {
        const std::vector<uint8_t> bytes = m_Box.Read("bench/" + name + ".chip");
        return {bytes.begin() + static_cast<std::ptrdiff_t>(ContentOffset(name)), bytes.end()};
    }
    // Changes EEPROM bytes in place, as another program on the bench would.
    void PokeEeprom(const std::string& name, uint32_t address, const std::vector<uint8_t>& values) const
    {
        const size_t offset = ContentOffset(name);
        std::fstream f(ChipFile(name), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset + address));
        f.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size()));
    }
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(i * 13 + seed);
        return v;
    }

    CCliSandbox m_Box;
};

TEST_F(CliDevice, NewImageWrittenAndReadBackIsTheSameFile)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin", "--size", "24C04"}).nExit, 0);
    AddChip("c4", "4604", "24C04");
    RUN run = Dev({"--chip", "3A70:4604", "write", "img.bin", "--size", "24C04"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("write: 512 bytes, chip 3A70:4604"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("OK, written and verified"), std::string::npos);
    // Not a terminal: one line per phase, the backup's read first; the write sends the
    // bytes that differ from the erased part, the read-back covers all.
    const std::vector<uint8_t> img = m_Box.Read("img.bin");
    const auto sent = std::count_if(img.begin(), img.end(), [](uint8_t b) { return b != 0xFF; });
    EXPECT_EQ(run.strErr.find("read: 512 bytes\n"), 0u) << run.strErr;
    EXPECT_NE(run.strErr.find("write: " + std::to_string(sent) + " bytes\nverify: 512 bytes\n"), std::string::npos)
        << run.strErr;

    run = Dev({"--chip", "3A70:4604", "read", "--size", "24C04", "-o", "back.hex"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    ASSERT_EQ(m_Box.Run({"convert", "back.hex", "back.bin"}).nExit, 0);
    EXPECT_EQ(m_Box.Read("back.bin"), m_Box.Read("img.bin"));
    EXPECT_EQ(m_Box.Run({"diff", "img.bin", "back.hex"}).nExit, 0);
    EXPECT_EQ(Eeprom("c4"), m_Box.Read("img.bin"));
}

TEST_F(CliDevice, ABusyBenchChipStillTakesAWriteAndRead)
{
    const RUN bad = Dev({"sim", "add", "--name", "x", "--busy-polls", "1001"}, false);
    EXPECT_EQ(bad.nExit, 2) << bad.strErr;
    EXPECT_FALSE(std::filesystem::exists(ChipFile("x")));
    const RUN add =
        Dev({"sim", "add", "--name", "slow", "--pid", "4608", "--eeprom", "24C08", "--busy-polls", "3"}, false);
    ASSERT_EQ(add.nExit, 0) << add.strErr;
    const std::vector<uint8_t> file = m_Box.Read("bench/slow.chip");
    EXPECT_NE(std::string(file.begin(), file.end()).find("\nbusy-polls 3\n"), std::string::npos);

    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin", "--size", "24C08"}).nExit, 0);
    const std::vector<uint8_t> image = m_Box.Read("img.bin");
    RUN run = Dev({"--chip", "3A70:4608", "write", "img.bin", "--size", "24C08", "--no-backup"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(Eeprom("slow"), image);
    run = Dev({"--chip", "3A70:4608", "read", "--size", "24C08", "-o", "back.bin"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(m_Box.Read("back.bin"), image);
}

TEST_F(CliDevice, ReadKeepsContentThatIsNoImageByteForByte)
{
    const auto content = Pattern(2048, 5);  // no signature, no layout: a backup must still be exact
    m_Box.Write("raw.bin", content);
    AddChip("c16", "4616", "24C16", m_Box.File("raw.bin"));
    const RUN run = Dev({"--chip", "3A70:4616", "read", "--size", "24C16", "-o", "out.bin"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(m_Box.Read("out.bin"), content);
    EXPECT_NE(run.strErr.find("no VTQ4620 image"), std::string::npos);
}

TEST_F(CliDevice, BackupHoldsTheOldContentAndAFailedBackupWritesNothing)
{
    const auto old = Pattern(256, 9);
    m_Box.Write("old.bin", old);
    AddChip("c2", "4602", "24C02", m_Box.File("old.bin"));
    ASSERT_EQ(m_Box.Run({"new", "-o", "new.bin"}).nExit, 0);

    // The backup file is there already: refused before any transfer.
    m_Box.Write("taken.bin", {1});
    RUN run = Dev({"--chip", "3A70:4602", "write", "new.bin", "--size", "24C02", "--backup", "taken.bin"});
    EXPECT_EQ(run.nExit, 5);
    EXPECT_EQ(Eeprom("c2"), old);

    // The default folder cannot be made (a file stands in its way): nothing written.
    m_Box.Write("data", {0});
    run = Dev({"--chip", "3A70:4602", "write", "new.bin", "--size", "24C02"});
    EXPECT_EQ(run.nExit, 5) << run.strErr;
    EXPECT_NE(run.strErr.find("nothing written"), std::string::npos) << run.strErr;
    EXPECT_EQ(run.strOut.find("write:"), std::string::npos) << run.strOut;
    EXPECT_EQ(Eeprom("c2"), old);
    std::filesystem::remove(m_Box.File("data"));

    // The default backup: a new file each time, holding what the EEPROM held.
    run = Dev({"--chip", "3A70:4602", "write", "new.bin", "--size", "24C02"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    std::vector<std::string> backups = Backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_NE(run.strOut.find("backup: " + backups[0] + "\n"), std::string::npos) << run.strOut;
    // Time, chip, the board's place on the bench, type.
    EXPECT_NE(backups[0].find("_3A70-4602_sim-c2_24C02.bin"), std::string::npos) << backups[0];
    EXPECT_EQ(m_Box.Read(backups[0].substr(m_Box.File("").size())), old);
    EXPECT_EQ(Eeprom("c2"), m_Box.Read("new.bin"));
    run = Dev({"--chip", "3A70:4602", "write", "new.bin", "--size", "24C02"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(Backups().size(), 2u);

    // --backup picks the file; restoring it brings the old content back exactly.
    run = Dev({"--chip", "3A70:4602", "write", "old.bin", "--size", "24C02", "--no-backup"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut.find("backup:"), std::string::npos) << run.strOut;
    EXPECT_EQ(Backups().size(), 2u);
    run = Dev({"--chip", "3A70:4602", "write", "new.bin", "--size", "24C02", "--backup", "bk.hex"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("backup: bk.hex\n"), std::string::npos) << run.strOut;
    run = Dev({"--chip", "3A70:4602", "write", "bk.hex", "--size", "24C02", "--no-backup"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(Eeprom("c2"), old);
}

// An image longer than the EEPROM would wrap round onto its first bytes: refused
// before any report, the EEPROM as it was.
TEST_F(CliDevice, AnImageLongerThanTheTypeIsRefusedBeforeAnyReport)
{
    const auto old = Pattern(256, 3);
    m_Box.Write("old.bin", old);
    AddChip("c2", "4602", "24C02", m_Box.File("old.bin"));
    m_Box.Write("257.bin", Pattern(257, 1));
    m_Box.Write("2048.bin", Pattern(2048, 2));
    for (const char* file : {"257.bin", "2048.bin"}) {
        const RUN run = Dev({"--chip", "3A70:4602", "write", file, "--size", "24C02"});
        EXPECT_EQ(run.nExit, 2) << file << ": " << run.strErr;
        EXPECT_NE(run.strErr.find("does not fit a 24C02"), std::string::npos) << run.strErr;
        EXPECT_EQ(Eeprom("c2"), old) << file;
    }
    EXPECT_TRUE(Backups().empty());
    // Without --size nothing is written either: the type is required.
    const RUN run = Dev({"--chip", "3A70:4602", "write", "old.bin"});
    EXPECT_EQ(run.nExit, 2) << run.strErr;
    EXPECT_NE(run.strErr.find("--size"), std::string::npos) << run.strErr;
}

TEST_F(CliDevice, VerifyListsEveryDifferingRange)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    AddChip("c2", "4602", "24C02");
    ASSERT_EQ(Dev({"--chip", "3A70:4602", "write", "img.bin", "--size", "24C02"}).nExit, 0);
    RUN run = Dev({"--chip", "3A70:4602", "verify", "img.bin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;

    const auto img = m_Box.Read("img.bin");
    std::vector<uint8_t> block(32);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(~img[0x40 + i]);
    PokeEeprom("c2", 0x40, block);
    PokeEeprom("c2", 0xFF, {static_cast<uint8_t>(~img[0xFF])});
    run = Dev({"--chip", "3A70:4602", "verify", "img.bin"});
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    EXPECT_NE(run.strOut.find("mismatch: 33 bytes differ in 2 ranges\n  0x040-0x05F (32 bytes)\n  0x0FF (1 byte)\n"),
              std::string::npos)
        << run.strOut;
}

// Which bytes a write sends and reads, from the bench's trace: one line per EEPROM
// transaction ("sim: EEPROM write 0x010").
struct EEPROM_TRAFFIC {
    std::vector<uint32_t> vWrites;  // addresses, in the order sent
    size_t nReads = 0;
};
EEPROM_TRAFFIC Traffic(const std::string& err)
{
    EEPROM_TRAFFIC t;
    std::istringstream lines(err);
    const std::string write = "[trace] sim: EEPROM write ", read = "[trace] sim: EEPROM read ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(write, 0) == 0)
            t.vWrites.push_back(static_cast<uint32_t>(std::stoul(line.substr(write.size()), nullptr, 16)));
        else if (line.rfind(read, 0) == 0)
            ++t.nReads;
    }
    return t;
}

// A write sends only the bytes that differ from what its backup read found, and reads
// the whole image back: nothing at all for a board that holds the image already.
// --all-bytes, and --no-backup (nothing to compare with), send every byte; --lean
// changes how, not what.
TEST_F(CliDevice, WriteSendsTheBytesThatDifferFromTheBackupAndReadsBackAll)
{
    const auto image = Pattern(256, 1);
    m_Box.Write("img.bin", image);
    struct CASE {
        const char* pszName;
        std::vector<uint32_t> vOnChipDiffers;  // where the board holds other bytes than the image
        std::vector<std::string> vFlags;
        bool bEveryByte;
    };
    const CASE cases[] = {
        {"the same image", {}, {}, false},
        {"three bytes differ", {0x10, 0x11, 0xFE}, {}, false},
        {"lean, across 0x40", {0x3F, 0x40, 0x80}, {"--lean"}, false},
        {"--all-bytes", {0x10}, {"--all-bytes"}, true},
        {"--no-backup", {0x10}, {"--no-backup"}, true},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<uint8_t> onChip = image;
        for (uint32_t a : c.vOnChipDiffers)
            onChip[a] = static_cast<uint8_t>(~onChip[a]);
        m_Box.Write("chip.bin", onChip);
        const std::string name = "w" + std::to_string(n), pid = "46A" + std::to_string(n);
        ++n;
        AddChip(name, pid, "24C02", m_Box.File("chip.bin"));
        std::vector<std::string> args = {"--trace", "--json",  "--chip", "3A70:" + pid,
                                         "write",   "img.bin", "--size", "24C02"};
        args.insert(args.end(), c.vFlags.begin(), c.vFlags.end());
        const RUN run = Dev(args);
        ASSERT_EQ(run.nExit, 0) << run.strErr;
        const auto doc = nlohmann::json::parse(run.strOut);
        EXPECT_EQ(doc["result"], "ok");
        EXPECT_EQ(Eeprom(name), image);

        std::vector<uint32_t> expected = c.vOnChipDiffers;
        if (c.bEveryByte) {
            expected.clear();
            for (uint32_t a = 0; a < 256; ++a)
                expected.push_back(a);
        }
        const EEPROM_TRAFFIC t = Traffic(run.strErr);
        EXPECT_EQ(t.vWrites, expected);
        EXPECT_EQ(doc["bytes_to_send"], expected.size());
        // The backup (none with --no-backup) and a second read of the bytes the write
        // replaces, the one-byte read before the write, the read-back (which reads the
        // backup's other bytes a second time).
        const bool backup = c.vFlags != std::vector<std::string>{"--no-backup"};
        EXPECT_EQ(t.nReads, (backup ? 256u + expected.size() : 0u) + 1u + 256u);
    }
}

// The read-back still compares every byte: a garbled answer in the read-back at a byte
// the write did not send (a seeded fault, so the same report of every run) is a
// mismatch, though the board holds the image.
TEST_F(CliDevice, AChangedBytesWriteStillComparesTheWholeReadBack)
{
    const auto image = Pattern(256, 1);
    m_Box.Write("img.bin", image);
    std::vector<uint8_t> onChip = image;
    for (uint32_t a = 0x20; a < 0x24; ++a)
        onChip[a] = static_cast<uint8_t>(~onChip[a]);
    m_Box.Write("chip.bin", onChip);
    const RUN add = Dev({"sim", "add", "--name", "c2", "--pid", "4602", "--eeprom", "24C02", "--from",
                         m_Box.File("chip.bin"), "--faults", "seed=20,garble=0.0004"},
                        false);
    ASSERT_EQ(add.nExit, 0) << add.strErr;
    const RUN run =
        Dev({"--json", "--chip", "3A70:4602", "--read-pause", "0", "write", "img.bin", "--size", "24C02"}, false);
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    EXPECT_NE(run.strErr.find("write: 4 bytes\nverify: 256 bytes\n"), std::string::npos) << run.strErr;
    const auto doc = nlohmann::json::parse(run.strOut);
    EXPECT_EQ(doc["result"], "mismatch");
    EXPECT_EQ(doc["bytes_to_send"], 4);
    // Reported outside the four bytes sent: the compare covers what was not sent too.
    ASSERT_FALSE(doc["mismatch"]["ranges"].empty());
    for (const auto& r : doc["mismatch"]["ranges"])
        EXPECT_TRUE(r["last"].get<uint32_t>() < 0x20u || r["first"].get<uint32_t>() > 0x23u) << doc["mismatch"];
    EXPECT_EQ(Eeprom("c2"), image);
    // The backup holds what the board held before.
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(m_Box.Read(Backups()[0].substr(m_Box.File("").size())), onChip);
}

// The compare runs from the image's first byte to its last: a board that loses the one
// byte sent, at either edge, is a mismatch that names that byte.
TEST_F(CliDevice, AReadBackThatDiffersAtTheFirstOrTheLastByteOnlyIsAMismatch)
{
    struct CASE {
        uint32_t dwAddress;
        const char* pszRange;
    };
    const CASE cases[] = {{0x000, "mismatch: 1 bytes differ in 1 range\n  0x000 (1 byte)\n"},
                          {0x0FF, "mismatch: 1 bytes differ in 1 range\n  0x0FF (1 byte)\n"}};
    const auto image = Pattern(256, 1);
    m_Box.Write("img.bin", image);
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszRange);
        std::vector<uint8_t> onChip = image;
        onChip[c.dwAddress] = static_cast<uint8_t>(~image[c.dwAddress]);
        m_Box.Write("chip.bin", onChip);
        const std::string name = "e" + std::to_string(n), pid = "46E" + std::to_string(n);
        ++n;
        AddChip(name, pid, "24C02", m_Box.File("chip.bin"));

        // The write sends that byte alone; once it is in the part, the part loses it
        // again, as a cell that does not hold would. The long pause after the byte is
        // the time for it, before the read-back begins.
        const long at = static_cast<long>(ContentOffset(name) + c.dwAddress);
        std::atomic<bool> done{false};
        bool bSpoiled = false;
        std::thread spoiler([&] {
            // Unbuffered, so that every read and write reaches the file the chip maps.
            FILE* file = std::fopen(ChipFile(name).c_str(), "r+b");
            if (file != nullptr)
                std::setvbuf(file, nullptr, _IONBF, 0);
            const uint8_t spoilt = static_cast<uint8_t>(image[c.dwAddress] ^ 0x5A);
            uint8_t held = 0;
            while (file != nullptr && !done && !bSpoiled) {
                if (std::fseek(file, at, SEEK_SET) == 0 && std::fread(&held, 1, 1, file) == 1 &&
                    held == image[c.dwAddress])
                    bSpoiled = std::fseek(file, at, SEEK_SET) == 0 && std::fwrite(&spoilt, 1, 1, file) == 1;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (file != nullptr)
                std::fclose(file);
        });
        const RUN run = Dev({"--chip", "3A70:" + pid, "--read-pause", "0", "--write-pause", "300", "write", "img.bin",
                             "--size", "24C02"},
                            false);
        done = true;
        spoiler.join();
        ASSERT_TRUE(bSpoiled) << "the byte never reached the part: " << run.strOut << run.strErr;
        EXPECT_EQ(run.nExit, 1) << run.strOut << run.strErr;
        EXPECT_NE(run.strErr.find("write: 1 bytes\n"), std::string::npos) << run.strErr;
        EXPECT_NE(run.strOut.find("VERIFY MISMATCH\n" + std::string(c.pszRange)), std::string::npos) << run.strOut;
    }
}

TEST_F(CliDevice, PausesShorterThanTheWriteCycleLoseBytesAndTheWriteSaysWhere)
{
    const auto image = Pattern(256, 1);
    m_Box.Write("p.bin", image);
    AddChip("c2", "4602", "24C02");
    // Without a pause the part is still busy with the previous byte and drops the next.
    const RUN run = Dev({"--chip", "3A70:4602", "--read-pause", "0", "--write-pause", "0", "write", "p.bin", "--size",
                         "24C02", "--no-backup"},
                        false);
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    EXPECT_NE(run.strOut.find("VERIFY MISMATCH"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("mismatch: "), std::string::npos);
    EXPECT_NE(Eeprom("c2"), image);
}

TEST_F(CliDevice, NoMatchingChipIsExitThree)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    AddChip("c", "4620", "24C02");
    const std::vector<std::vector<std::string>> commands = {
        {"read", "--size", "24C02", "-o", "x.bin"},
        {"write", "img.bin", "--size", "24C02"},
        {"verify", "img.bin"},
    };
    for (const auto& c : commands) {
        std::vector<std::string> args = {"--chip", "1234:5678"};
        args.insert(args.end(), c.begin(), c.end());
        const RUN run = Dev(args);
        EXPECT_EQ(run.nExit, 3) << c[0] << ": " << run.strErr;
        EXPECT_NE(run.strErr.find("no chip 1234:5678"), std::string::npos) << run.strErr;
    }
    EXPECT_FALSE(m_Box.Exists("x.bin"));
}

TEST_F(CliDevice, WithoutSimulateAndNoChipAttachedIsExitThree)
{
    std::error_code ec;
    if (std::filesystem::exists("/dev/hidraw0", ec))
        GTEST_SKIP() << "this machine has HID devices";
    const RUN run = m_Box.Run({"list"});
    EXPECT_EQ(run.nExit, 3) << run.strErr;
}

TEST_F(CliDevice, BadInputIsExitTwoAndTouchesNothing)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin", "--size", "24C08"}).nExit, 0);
    const std::vector<std::vector<std::string>> cases = {
        {"--read-timeout", "0", "list"},
        {"--write-pause", "1001", "list"},
        {"--i2c-speed", "100", "list"},
        {"--i2c-speed", "zz", "list"},
        {"--chip", "3A70", "list"},
        {"read", "--size", "24C32", "-o", "x.bin"},
        {"read", "--size", "24C02", "-o", "x.txt"},
        {"write", "img.bin", "--size", "24C02"},  // 1024 bytes do not fit
        {"write", "missing.bin", "--size", "24C02"},
        {"write", "img.bin", "--size", "24C08", "--backup", "b.bin", "--no-backup"},
        {"sim", "add", "--report-type", "3"},
        {"sim", "add", "--eeprom", "24C32"},
    };
    for (const auto& c : cases) {
        const RUN run = Dev(c, false);
        std::string line;
        for (const auto& a : c)
            line += a + " ";
        EXPECT_EQ(run.nExit, 2) << line << "\n" << run.strErr;
    }
    EXPECT_FALSE(m_Box.Exists("x.bin"));
    EXPECT_FALSE(m_Box.Exists("x.txt"));
}

TEST_F(CliDevice, ListShowsEachChipAndSimManagesTheBench)
{
    // sim add makes the bench; without a name the chip is called after its pair.
    ASSERT_EQ(m_Box.Run({"new", "-o", "default.bin"}).nExit, 0);
    RUN run = Dev({"sim", "add", "--from", "default.bin"}, false);
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    run = Dev({"list"}, false);
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    char line[96];
    std::snprintf(line, sizeof line, "%04X:4620  report type 2  input report 8 bytes  place sim:chip-%04X-4620\n",
                  static_cast<unsigned>(VTQ_DEFAULT_VID), static_cast<unsigned>(VTQ_DEFAULT_VID));
    EXPECT_EQ(run.strOut, line);
    std::snprintf(line, sizeof line, "chip-%04X-4620", static_cast<unsigned>(VTQ_DEFAULT_VID));
    const std::string defaultName = line;
    // It holds the default image.
    std::vector<uint8_t> image(VTQ_IMAGE::GetDefaultImage(), VTQ_IMAGE::GetDefaultImage() + 256);
    EXPECT_EQ(Eeprom(defaultName), image);

    AddChip("t0", "0100", "24C08");
    run = Dev({"sim", "add", "--name", "t1", "--vid", "1111", "--pid", "0101", "--report-type", "1"}, false);
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    run = Dev({"sim", "add", "--name", "t1"}, false);
    EXPECT_EQ(run.nExit, 2);  // the name is taken

    run = Dev({"sim", "list"}, false);
    EXPECT_NE(run.strOut.find("t0  3A70:0100  report type 2  24C08\n"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("t1  1111:0101  report type 1  24C02\n"), std::string::npos) << run.strOut;

    run = Dev({"list"}, false);
    EXPECT_NE(run.strOut.find("1111:0101  report type 1  input report 4 bytes  place sim:t1\n"), std::string::npos)
        << run.strOut;
    EXPECT_NE(run.strOut.find("3A70:0100  report type 2  input report 8 bytes  place sim:t0\n"), std::string::npos);

    EXPECT_EQ(Dev({"sim", "remove", "t1"}, false).nExit, 0);
    EXPECT_EQ(Dev({"sim", "remove", "t1"}, false).nExit, 3);
    run = Dev({"list"}, false);
    EXPECT_EQ(run.strOut.find("1111:0101"), std::string::npos);
}

TEST_F(CliDevice, TwoBoardsOfOnePairNeedAPort)
{
    AddChip("left", "4620", "24C02");
    AddChip("right", "4620", "24C02");
    RUN run = Dev({"list"}, false);
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("place sim:left\n"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("place sim:right\n"), std::string::npos) << run.strOut;
    run = Dev({"--json", "list"}, false);
    const auto doc = nlohmann::json::parse(run.strOut);
    ASSERT_EQ(doc["chips"].size(), 2u);
    EXPECT_EQ(doc["chips"][1]["place"], "sim:right");
    EXPECT_EQ(doc["chips"][1]["node"], "sim/2/0");
    EXPECT_EQ(doc["chips"][1]["report_type"], 2);
    EXPECT_EQ(doc["chips"][1]["input_length"], 8);
    EXPECT_EQ(doc["chips"][1]["pid"], "4620");

    // Without --port the choice would be a guess: refused, both listed.
    run = Dev({"read", "--size", "24C02", "-o", "x.bin"}, false);
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("place sim:left"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("place sim:right"), std::string::npos) << run.strErr;
    EXPECT_FALSE(m_Box.Exists("x.bin"));

    // With --port the write reaches that board only.
    std::vector<uint8_t> image(256, 0x5A);
    m_Box.Write("img.bin", image);
    run = Dev({"--port", "sim:right", "write", "img.bin", "--size", "24C02"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(Eeprom("right"), image);
    EXPECT_NE(Eeprom("left"), image);
    EXPECT_EQ(Dev({"--port", "sim:nowhere", "list"}, false).nExit, 3);

    // wait finds a board present at once; --gone with --timeout gives up while it stays.
    run = Dev({"--port", "sim:left", "wait"}, false);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("place sim:left"), std::string::npos);
    EXPECT_EQ(Dev({"--port", "sim:left", "wait", "--gone", "--timeout", "1"}, false).nExit, 4);
    EXPECT_EQ(Dev({"wait", "--gone"}, false).nExit, 2) << "two boards: which one?";
}

TEST_F(CliDevice, UdevRuleNamesEachPair)
{
    RUN run = m_Box.Run({"udev-rule"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    char line[160];
    std::snprintf(line, sizeof line,
                  "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"4620\", "
                  "TAG+=\"uaccess\"\n",
                  static_cast<unsigned>(VTQ_DEFAULT_VID));
    EXPECT_NE(run.strOut.find(line), std::string::npos) << run.strOut;
    run = m_Box.Run({"udev-rule", "--vid", "12AB", "--pid", "1", "--vid", "0x3a70", "--pid", "4621"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("ATTRS{idVendor}==\"12ab\", ATTRS{idProduct}==\"0001\""), std::string::npos);
    EXPECT_NE(run.strOut.find("ATTRS{idVendor}==\"3a70\", ATTRS{idProduct}==\"4621\""), std::string::npos);
    EXPECT_EQ(m_Box.Run({"udev-rule", "--vid", "12AB"}).nExit, 2);
    EXPECT_EQ(m_Box.Run({"udev-rule", "--vid", "12AB", "--pid", "XYZW"}).nExit, 2);
}

TEST_F(CliDevice, DefaultBenchLivesUnderTheUsersDataDirectory)
{
    VTQ_TEST::SetEnv(VTQ_TEST::kUserDataEnv, m_Box.File("data"));
    RUN run = m_Box.Run({"--simulate", "list"});
    EXPECT_EQ(run.nExit, 3) << run.strErr;
    EXPECT_FALSE(m_Box.Exists("data/vtq4620/bench"));
    run = m_Box.Run({"--simulate", "sim", "add"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(m_Box.Exists("data/vtq4620/bench"));
    run = m_Box.Run({"--simulate", "list"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
}

TEST_F(CliDevice, MissingBenchIsExitThreeAndStaysMissing)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    const std::string dir = m_Box.File("typo/bench");
    const std::string expected =
        "no simulated bench at " + dir + "; create one with: vtq4620 --simulate=" + dir + " sim add";
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"read", "--size", "24C02", "-o", "x.bin"},
        {"write", "img.bin", "--size", "24C02", "--no-backup"},
        {"verify", "img.bin"},
        {"wait", "--timeout", "1"},
        {"doctor"},
        {"sim", "list"},
        {"sim", "remove", "chip"},
    };
    for (const auto& c : commands) {
        std::vector<std::string> args = {"--simulate=" + dir};
        args.insert(args.end(), c.begin(), c.end());
        const RUN run = m_Box.Run(args);
        EXPECT_EQ(run.nExit, 3) << c[0] << ": " << run.strErr;
        EXPECT_NE(run.strErr.find(expected), std::string::npos) << c[0] << ": " << run.strErr;
        EXPECT_FALSE(m_Box.Exists("typo")) << c[0] << " created the bench";
    }
    EXPECT_FALSE(m_Box.Exists("x.bin"));

    // sim add makes the directory and its parents.
    RUN run = m_Box.Run({"--simulate=" + dir, "sim", "add", "--name", "one"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(m_Box.Exists("typo/bench/one.chip"));
}

TEST_F(CliDevice, EmptyBenchHasNoChip)
{
    ASSERT_TRUE(std::filesystem::create_directory(m_Box.File("bench")));
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"read", "--size", "24C02", "-o", "x.bin"},
        {"write", "img.bin", "--size", "24C02", "--no-backup"},
        {"verify", "img.bin"},
    };
    for (const auto& c : commands) {
        const RUN run = Dev(c);
        EXPECT_EQ(run.nExit, 3) << c[0] << ": " << run.strErr;
        EXPECT_NE(run.strErr.find("no chip found"), std::string::npos) << c[0] << ": " << run.strErr;
    }
    // No default chip was put there.
    const RUN run = Dev({"sim", "list"}, false);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "");
}

TEST_F(CliDevice, LogLeavesItsFileAndDumpsInTheCurrentDirectory)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    AddChip("c2", "4602", "24C02");
    const RUN run = Dev({"--chip", "3A70:4602", "--log", "write", "img.bin", "--size", "24C02"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    // The backup's read is a read like any other: its dump comes first.
    int logs = 0, pairs = 0, reads = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_Box.File(""))) {
        const std::string name = e.path().filename().string();
        if (name.find("_LogFile.txt") != std::string::npos)
            ++logs;
        if (name.find("ReadData-R_001.bin") != std::string::npos)
            ++reads;
        if (name.find("ReadWrite-R_002.bin") != std::string::npos)
            ++pairs;
        if (name.find("ReadWrite-W_002.bin") != std::string::npos)
            ++pairs;
    }
    EXPECT_EQ(logs, 1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(pairs, 2);
}

}  // namespace
