/*
 * These tests cover the path between image files and the image state: telling the file type from
 * its name, decoding hex text, reading, writing and naming. The readers put their bytes into the
 * state's load buffer and size, and the writers compose an output image from that state before
 * they touch the disk. Refusals are mostly checked twice, once by the result code and once by what
 * must stay as it was, be it the state or the old file. Cases that need devices, FIFOs or a
 * mounted disk skip themselves where the system has none.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "common/Trace.h"
#include "image/HexCodec.h"
#include "image/ImageFiles.h"
#include "image/ImageState.h"
#include "tests/support/TestSystem.h"

using namespace VTQ_IMAGE;
using namespace VTQ_IMAGE_TEST;

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so no test sees the state, view or
// directory of another.
class ImageFiles : public ::testing::Test {
protected:
    CTempDir m_Dir{"vtq-image"};
    CImageState m_State;
    CRecordingView m_View;
};

// Both prompts ignore the path. Tests that write a new file pass kNo, so their success also shows
// that the answer does not matter when nothing is being replaced.
const OverwritePrompt kYes = [](const std::string&) { return true; };
const OverwritePrompt kNo = [](const std::string&) { return false; };

// Decodes into a buffer of the given capacity and cuts it to the bytes produced. A negative result
// becomes the marker DE AD, so a refusal can be compared like any other outcome; no case may
// therefore use a text that really decodes to DE AD.
std::vector<uint8_t> Decode(const std::string& text, size_t capacity = kMaxImageSize)
{
    std::vector<uint8_t> out(capacity);
    const int n = DecodeHexText(text.data(), text.size(), out.data(), out.size());
    if (n < 0)
        return {0xDE, 0xAD};
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

TEST(ImageFileType, DecidedByTheExtensionOfTheFileName)
{
    struct CASE {
        const char* pszPath;
        EImageFileType eType;
    };
    // The extension starts at the last dot of the last path component, and case is ignored. A dot
    // in a directory name does not count, so "dir.bin/file" is unknown, and "a.bin.txt" goes by
    // ".txt". A bare ".hex" does count as hex, unlike in std::filesystem::path::extension(), which
    // returns nothing for such a name.
    const CASE cases[] = {
        {"a.bin", IMAGE_FILE_BIN},
        {"A.BIN", IMAGE_FILE_BIN},
        {"x.Hex", IMAGE_FILE_HEX},
        {"/tmp/images.bin/a.hex", IMAGE_FILE_HEX},
        {"C:\\images.bin\\a.hex", IMAGE_FILE_HEX},
        {"dir.bin/file", IMAGE_FILE_UNKNOWN},
        {"a.bin.txt", IMAGE_FILE_UNKNOWN},
        {"bin", IMAGE_FILE_UNKNOWN},
        {"a.binx", IMAGE_FILE_UNKNOWN},
        {"", IMAGE_FILE_UNKNOWN},
        {".hex", IMAGE_FILE_HEX},
        {"a.", IMAGE_FILE_UNKNOWN},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(GetImageFileType(c.pszPath), c.eType) << c.pszPath;
}

TEST(HexText, DecodingRules)
{
    struct CASE {
        const char* pszText;
        std::vector<uint8_t> vBytes;
    };
    // Letters go on past F in the same count, so G is 16 and Z is 35. In the mixed case 0 and x
    // pair up first: x is 33, which gives 0x21, and only then does 1F give 0x1F. A "0x" prefix
    // thus adds a byte of its own.
    const CASE cases[] = {
        {"c7 61\r\nEC", {0xC7, 0x61, 0xEC}},
        {"C7\r61\rEC\r", {0xC7, 0x61, 0xEC}},
        {"aB Ab", {0xAB, 0xAB}},
        {"123", {0x12}},                      // the unpaired last digit is dropped
        {"GZ", {0x23}},                       // (16 x 16) & 0xFF = 0, | 35
        {"zz", {0x33}},                       // (35 x 16) & 0xFF = 0x30, | 35
        {"0g", {0x10}},                       // second nibble 16 spills into the high half
        {"-- 0x1F; \xC3\xA9", {0x21, 0x1F}},  // 'x' is a nibble too; punctuation and non-ASCII are skipped
        {"", {}},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(Decode(c.pszText), c.vBytes) << c.pszText;
}

TEST(HexText, MoreBytesThanTheCapacityAreRefused)
{
    EXPECT_EQ(Decode("0102", 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Decode("01020", 2), (std::vector<uint8_t>{1, 2}));  // half a byte more is dropped
    EXPECT_EQ(Decode("010203", 2), (std::vector<uint8_t>{0xDE, 0xAD}));
    uint8_t out[4];
    // Each byte becomes three characters, two digits and a carriage return, so 2 bytes need 6 and
    // a buffer of 4 is refused with 0 instead of being filled in part.
    EXPECT_EQ(EncodeHexText(out, 2, out, sizeof out), 0u);
}

TEST_F(ImageFiles, BinFilesOfAnyLengthUpTo2048AreTakenWhole)
{
    // 300 is no EEPROM size and 0 is an empty file; both are read without complaint.
    for (size_t n : {size_t{300}, size_t{512}, size_t{2048}, size_t{0}}) {
        std::vector<uint8_t> image = DefaultImage(n);
        const std::string path = m_Dir.File("img" + std::to_string(n) + ".bin");
        WriteAll(path, image.data(), image.size());
        // Stale 0xAA bytes make it visible if the reader leaves anything behind the new image
        // uncleared.
        std::memset(m_State.m_btLoadBuf, 0xAA, sizeof m_State.m_btLoadBuf);
        ASSERT_EQ(ReadBinFile(path, m_State), READ_FILE_OK) << n;
        EXPECT_EQ(m_State.m_dwImageSize, n);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), m_State.m_btLoadBuf)) << n;
        // For n = 2048 this looks at index 2048, so the load buffer has to be longer than the
        // largest image.
        EXPECT_EQ(m_State.m_btLoadBuf[n], 0x00);  // the rest of the buffer is cleared
        EXPECT_EQ(m_State.m_btLoadBuf[kRomBufferSize - 1], 0x00);
    }
}

// Mended: a file whose image would exceed 2048 bytes is refused and nothing is taken.
TEST_F(ImageFiles, TooLongFilesAreRefusedAndTheStateStays)
{
    // A known size and first byte are planted so that even a partial load would show up after the
    // refusals below.
    m_State.m_dwImageSize = 512;
    m_State.m_btLoadBuf[0] = 0x5A;
    const std::vector<uint8_t> big(2049, 0x11);
    WriteAll(m_Dir.File("big.bin"), big.data(), big.size());
    EXPECT_EQ(ReadBinFile(m_Dir.File("big.bin"), m_State), READ_FILE_TOO_LONG);

    std::string text;
    // 2049 pairs with line ends make 8196 characters. That is less than the 20004 characters
    // accepted further down, so it is the decoded count that is refused here and not the length of
    // the text.
    for (int i = 0; i < 2049; ++i)
        text += "AB\r\n";
    WriteAll(m_Dir.File("big.hex"), text.data(), text.size());
    EXPECT_EQ(ReadHexFile(m_Dir.File("big.hex"), m_State), READ_FILE_TOO_LONG);
    EXPECT_EQ(m_State.m_dwImageSize, 512u);
    EXPECT_EQ(m_State.m_btLoadBuf[0], 0x5A);

    // A long text that decodes to no more than 2048 bytes is fine.
    std::string padded(20000, ' ');
    padded += "C761";
    WriteAll(m_Dir.File("padded.hex"), padded.data(), padded.size());
    EXPECT_EQ(ReadHexFile(m_Dir.File("padded.hex"), m_State), READ_FILE_OK);
    EXPECT_EQ(m_State.m_dwImageSize, 2u);
}

TEST_F(ImageFiles, MissingFilesAndDirectoriesCannotBeOpened)
{
    EXPECT_EQ(ReadBinFile(m_Dir.File("missing.bin"), m_State), READ_FILE_CANNOT_OPEN);
    EXPECT_EQ(ReadHexFile(m_Dir.File("missing.hex"), m_State), READ_FILE_CANNOT_OPEN);
    // The directory carries a .bin name, so only the check of what the path really is can reject
    // it, and it gets a result different from that of a missing file.
    ASSERT_TRUE(VTQ_TEST::MakeDir(m_Dir.File("d.bin")));
    EXPECT_EQ(ReadBinFile(m_Dir.File("d.bin"), m_State), READ_FILE_NOT_REGULAR);
}

TEST_F(ImageFiles, HexWrittenForA256ByteImageIs768BytesAndReadsBack)
{
    m_State.LoadDefaultImage();
    const std::string path = m_Dir.File("d.hex");
    ASSERT_EQ(WriteHexFile(path, m_State, kNo), WRITE_FILE_OK);
    const std::vector<uint8_t> text = ReadAll(path);
    // 256 bytes at three characters each make 768. The last byte gets its carriage return too,
    // which the check of text.back() confirms.
    ASSERT_EQ(text.size(), 768u);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 9), "C7\r61\rEC\r");
    EXPECT_EQ(text.back(), '\r');
    // A second, empty state is used so that the bytes compared can only have come from the file.
    CImageState back;
    ASSERT_EQ(ReadHexFile(path, back), READ_FILE_OK);
    EXPECT_EQ(back.m_dwImageSize, 256u);
    EXPECT_EQ(0, std::memcmp(back.m_btLoadBuf, GetDefaultImage(), 256));
}

TEST_F(ImageFiles, BinWriterWritesExactlyTheImageSize)
{
    std::vector<uint8_t> image = DefaultImage(300);
    Load(m_State, image, m_View);
    const std::string path = m_Dir.File("o.bin");
    ASSERT_EQ(WriteBinFile(path, m_State, kNo), WRITE_FILE_OK);
    // The 300 bytes come back as 300: the size is not rounded up to the next EEPROM size.
    EXPECT_EQ(ReadAll(path), image);
}

TEST_F(ImageFiles, AnExistingTargetIsReplacedOnlyWhenThePromptSaysSo)
{
    m_State.LoadDefaultImage();
    const std::string path = m_Dir.File("keep.bin");
    const char kOld[] = "old";
    WriteAll(path, kOld, 3);
    std::string asked;
    // Records the path it was asked about, which proves both that the prompt was called and that
    // it was given the target itself.
    const OverwritePrompt no = [&asked](const std::string& p) {
        asked = p;
        return false;
    };
    EXPECT_EQ(WriteBinFile(path, m_State, no), WRITE_FILE_DECLINED);
    EXPECT_EQ(asked, path);
    // An empty prompt counts as a no, so a caller that passes none can never replace a file by
    // accident.
    EXPECT_EQ(WriteHexFile(path, m_State, OverwritePrompt{}), WRITE_FILE_DECLINED);
    EXPECT_EQ(ReadAll(path).size(), 3u);
    EXPECT_EQ(WriteBinFile(path, m_State, kYes), WRITE_FILE_OK);
    EXPECT_EQ(ReadAll(path).size(), 256u);
}

// Mended: a file that cannot be created or a failed write is never reported as written.
TEST_F(ImageFiles, CreateAndWriteFailuresHaveTheirOwnResults)
{
    m_State.LoadDefaultImage();
    // The writers do not create missing parent directories.
    EXPECT_EQ(WriteBinFile(m_Dir.File("no/such/dir.bin"), m_State, kYes), WRITE_FILE_CANNOT_CREATE);
    EXPECT_EQ(WriteHexFile(m_Dir.File("no/such/dir.hex"), m_State, kYes), WRITE_FILE_CANNOT_CREATE);
    ASSERT_TRUE(VTQ_TEST::MakeDir(m_Dir.File("sub.bin")));
    // A yes from the prompt covers regular files only; a directory in the way still makes the save
    // fail.
    EXPECT_EQ(WriteBinFile(m_Dir.File("sub.bin"), m_State, kYes), WRITE_FILE_CANNOT_CREATE);

    // A device is never replaced by a file, whatever the prompt answers.
    if (!VTQ_TEST::kHasFifosAndDevices)
        GTEST_SKIP() << "no /dev/full " << VTQ_TEST::kSystemWords;
    std::string reason;
    EXPECT_EQ(WriteBinFile("/dev/full", m_State, kYes, &reason), WRITE_FILE_CANNOT_CREATE);
    EXPECT_EQ(reason, "not a regular file");
    // The device node must still be there afterwards. Putting a finished file in its place would
    // have turned /dev/full into an ordinary file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// A save that fails part-way (a full disk) leaves the old file as it was and says why.
TEST_F(ImageFiles, AFailedSaveLeavesTheOldFileWhole)
{
    const std::string mnt = m_Dir.File("small");
    ASSERT_TRUE(VTQ_TEST::MakeDir(mnt));
    std::string why;
    if (!VTQ_TEST::MountSmallDisk(mnt, 8, why))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
    // The destructor unmounts on every way out, including the early return of a failed ASSERT. As
    // a local object it is destroyed before the fixture, so the disk is gone by the time m_Dir is.
    struct CUnmount {
        std::string strPath;
        ~CUnmount() { VTQ_TEST::UnmountSmallDisk(strPath); }
    } unmount{mnt};

    const std::vector<uint8_t> old(300, 0x5A);
    const std::string bin = mnt + "/img.bin", hex = mnt + "/img.hex";
    // The old files are written before the disk is filled, as they would find no room afterwards.
    WriteAll(bin, old.data(), old.size());
    WriteAll(hex, "5A\r", 3);
    // Fill what is left of the file system.
    const std::vector<uint8_t> filler(4096, 0);
    for (int i = 0; i < 8; ++i)
        WriteAll(mnt + "/fill" + std::to_string(i), filler.data(), filler.size());

    m_State.LoadDefaultImage();
    // Raises the size from 256 to 2048 bytes so that the save needs more room than the default
    // image would.
    m_State.m_dwImageSize = 2048;
    VTQ_COMMON::CTraceCapture trace;
    std::string reason;
    EXPECT_EQ(WriteBinFile(bin, m_State, kYes, &reason), WRITE_FILE_FAILED);
    // This is the system's own text for ENOSPC, so the reason handed back must carry the error of
    // the failed call.
    EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    EXPECT_TRUE(trace.Contains("Write File fail."));
    EXPECT_EQ(ReadAll(bin), old);
    m_State.m_RomData.SetGenConfig(m_State.m_RecInternalOpt);
    m_State.m_RomData.BuildGenConfig();
    EXPECT_EQ(WriteHexFile(hex, m_State, kYes, &reason), WRITE_FILE_FAILED);
    EXPECT_EQ(ReadAll(hex).size(), 3u);
    // No temporary file is left behind.
    size_t n = 0;
    // rfind with position 0 can match only at the start of the name, so this counts names
    // beginning with the temporary prefix.
    for (const auto& e : std::filesystem::directory_iterator(mnt))
        n += e.path().filename().string().rfind(".vtq4620-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(n, 0u);
}

// Readers take regular files only, and never wait on one that is not.
TEST_F(ImageFiles, OnlyRegularFilesAreReadAndNothingBlocks)
{
    if (!VTQ_TEST::kHasFifosAndDevices)
        GTEST_SKIP() << "no FIFOs and no /dev/zero " << VTQ_TEST::kSystemWords;
    // Opening a FIFO that has no writer normally blocks, and /dev/zero never ends. The readers
    // must therefore find out the kind of file before they wait for data, or this test would hang.
    ASSERT_TRUE(VTQ_TEST::MakeFifo(m_Dir.File("fifo.hex")));
    ASSERT_TRUE(VTQ_TEST::MakeSymlink("/dev/zero", m_Dir.File("zero.hex")));
    ASSERT_TRUE(VTQ_TEST::MakeSymlink("/dev/zero", m_Dir.File("zero.bin")));
    ASSERT_TRUE(VTQ_TEST::MakeDir(m_Dir.File("d.hex")));
    for (const char* name : {"fifo.hex", "zero.hex", "zero.bin", "d.hex"}) {
        // The reader is picked by extension, so each special file goes through the reader that a
        // user's choice would reach.
        const int r = GetImageFileType(name) == IMAGE_FILE_HEX ? ReadHexFile(m_Dir.File(name), m_State)
                                                               : ReadBinFile(m_Dir.File(name), m_State);
        EXPECT_EQ(r, READ_FILE_NOT_REGULAR) << name;
    }
    // A link to a regular file is read as that file.
    WriteAll(m_Dir.File("real.hex"), "C7\r", 3);
    ASSERT_TRUE(VTQ_TEST::MakeSymlink(m_Dir.File("real.hex"), m_Dir.File("link.hex")));
    EXPECT_EQ(ReadHexFile(m_Dir.File("link.hex"), m_State), READ_FILE_OK);
    EXPECT_EQ(m_State.m_dwImageSize, 1u);
}

// A .hex far longer than any image is written as is refused unread; a lenient one is not.
TEST_F(ImageFiles, AHexTextFarLongerThanAnyImageIsRefused)
{
    m_State.m_dwImageSize = 7;
    // One byte over the limit on the raw file length, which is separate from the limit of 2048
    // decoded bytes.
    std::string blanks(kMaxHexFileBytes + 1, '\0');
    WriteAll(m_Dir.File("zeros.hex"), blanks.data(), blanks.size());
    EXPECT_EQ(ReadHexFile(m_Dir.File("zeros.hex"), m_State), READ_FILE_TOO_LONG);
    EXPECT_EQ(m_State.m_dwImageSize, 7u);
    // 2048 bytes as "5A, " with a line end every 16: lenient text well inside the limit.
    std::string text;
    // 2048 groups of 4 characters plus 128 line ends of 2 make 8448 characters, against the 6144
    // that the writer would produce for the same image.
    for (int i = 0; i < 2048; ++i)
        text += "5A, " + std::string(i % 16 == 15 ? "\r\n" : "");
    WriteAll(m_Dir.File("lenient.hex"), text.data(), text.size());
    EXPECT_EQ(ReadHexFile(m_Dir.File("lenient.hex"), m_State), READ_FILE_OK);
    EXPECT_EQ(m_State.m_dwImageSize, 2048u);
}

TEST_F(ImageFiles, BanksThatDoNotFitAreNotWritten)
{
    m_State.LoadDefaultImage();  // 256 bytes: no room for a bank
    m_State.m_AgcIr.LoadAgcIrDefault();
    m_State.m_AgcIr.SetExist(true);
    // The bank would start at 256, just where the image ends. Composing comes before the file is
    // created, so the checks below find no file at all.
    EXPECT_EQ(WriteBinFile(m_Dir.File("x.bin"), m_State, kYes), WRITE_FILE_COMPOSE_FAILED);
    EXPECT_EQ(WriteHexFile(m_Dir.File("x.hex"), m_State, kYes), WRITE_FILE_COMPOSE_FAILED);
    EXPECT_FALSE(VTQ_TEST::PathExists(m_Dir.File("x.bin")));
    EXPECT_FALSE(VTQ_TEST::PathExists(m_Dir.File("x.hex")));
}

TEST(DefaultFileName, FormatAndEepromCode)
{
    GEN_CONFIG rec{};
    rec.wVID = 0x1234;
    rec.wPID = 0x4620;
    // One hour before midnight UTC: a date taken from local time would already be the 26th to the
    // east. Time 0 below does the same for zones to the west, which would show 1969.
    const std::time_t t20210225 = 1614211200 + 3600 * 23;  // 2021-02-25 23:00 UTC
    EXPECT_EQ(MakeDefaultFileName(rec, 1024, t20210225), "VTQ4620-VID=1234-PID=4620-24C08-20210225");
    EXPECT_EQ(MakeDefaultFileName(rec, 512, t20210225), "VTQ4620-VID=1234-PID=4620-24C04-20210225");
    EXPECT_EQ(MakeDefaultFileName(rec, 2048, t20210225), "VTQ4620-VID=1234-PID=4620-24C16-20210225");
    // A size that matches no EEPROM falls back to 24C02 in the file name, whereas GetRomSizeName
    // returns a null pointer for the same 300.
    EXPECT_EQ(MakeDefaultFileName(rec, 300, t20210225), "VTQ4620-VID=1234-PID=4620-24C02-20210225");
    rec.wVID = 0x00AB;
    EXPECT_EQ(MakeDefaultFileName(rec, 256, 0), "VTQ4620-VID=00AB-PID=4620-24C02-19700101");
}

TEST(RomSizeNames, BothDirections)
{
    EXPECT_STREQ(GetRomSizeName(256), "24C02");
    EXPECT_STREQ(GetRomSizeName(512), "24C04");
    EXPECT_STREQ(GetRomSizeName(1024), "24C08");
    EXPECT_STREQ(GetRomSizeName(2048), "24C16");
    EXPECT_EQ(GetRomSizeName(300), nullptr);
    // The lookup by name ignores case and returns 0 for unknown names, so callers have to test for
    // 0 before using the result as a size.
    EXPECT_EQ(GetRomSizeFromName("24c16"), 2048u);
    EXPECT_EQ(GetRomSizeFromName("24C02"), 256u);
    EXPECT_EQ(GetRomSizeFromName("24C32"), 0u);
    EXPECT_EQ(GetRomSizeFromName(""), 0u);
}
