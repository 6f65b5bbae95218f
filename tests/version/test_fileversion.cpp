// The file version reader: our own note, hand-made ELF files of both classes and
// byte orders, and files that are no ELF or are cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/version/FileVersion.h"
#include "platform/version/VersionNote.h"
#include "tests/support/TempDir.h"

namespace {

using VTQ_FILEVERSION::GetFileVersionText;

using VTQ_TEST::CTempDir;

// Writes `bytes` as `name` in the directory; its path.
std::string WriteIn(const CTempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = dir.File(name);
    VTQ_TEST::WriteBytes(path, bytes);
    return path;
}

// Resolves the Linux link to the running test binary. The overload used throws when the link
// cannot be read, so a missing /proc fails the test instead of giving an empty path.
std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Builds a small ELF file: header, one note section (optionally also a PT_NOTE
// segment over the same bytes), and the section header table after the note.
struct ELF_LAYOUT {
    // The defaults give a 64-bit little-endian file with a section table only; tests that set
    // nothing but the notes rely on this and pair it with CElfWriter(false).
    bool b64 = true;
    bool bBigEndian = false;
    bool bSections = true;
    bool bSegment = false;
    // Copied into the file as raw bytes, so the notes must already be in the byte order that
    // bBigEndian declares.
    std::vector<uint8_t> vNotes;
};

class CElfWriter {
public:
    explicit CElfWriter(bool bigEndian) : m_bBig(bigEndian) {}
    void Put(std::vector<uint8_t>& out, size_t at, uint64_t v, size_t width) const
    {
        // Grows the buffer with zeros but never shrinks it, so fields can be written in any order
        // and gaps read as zero.
        if (out.size() < at + width)
            out.resize(at + width, 0);
        for (size_t i = 0; i < width; ++i) {
            // Big-endian puts the highest byte first. With width 4, 0x012C0004 is stored as 01 2C
            // 00 04 in big-endian and as 04 00 2C 01 in little-endian.
            const size_t shift = 8 * (m_bBig ? width - 1 - i : i);
            out[at + i] = uint8_t(v >> shift);
        }
    }
    // A note is three 4-byte words (name size, descriptor size, type), then the owner name padded
    // to a multiple of 4, then the descriptor words.
    std::vector<uint8_t> Note(const char* owner, uint32_t type, std::vector<uint32_t> desc) const
    {
        std::vector<uint8_t> n;
        // The size counts the terminating zero, as ELF requires: "GNU" gives 4 and "VTQ4620" gives
        // 8.
        const size_t nameSize = std::strlen(owner) + 1;
        Put(n, 0, nameSize, 4);
        Put(n, 4, desc.size() * 4, 4);
        Put(n, 8, type, 4);
        // Must come before the memcpy, which needs the room. Only the space is rounded up, not the
        // stored size: a 5-byte name would take 8 bytes.
        n.resize(12 + (nameSize + 3) / 4 * 4, 0);
        std::memcpy(n.data() + 12, owner, nameSize);
        for (uint32_t word : desc)
            Put(n, n.size(), word, 4);
        return n;
    }

private:
    bool m_bBig;
};

// Lays the file out as header, optional program header, notes, padding, then the optional section
// table. Each offset pair below picks the 64-bit or the 32-bit position of the same field.
std::vector<uint8_t> BuildElf(const ELF_LAYOUT& layout)
{
    const CElfWriter w(layout.bBigEndian);
    const size_t width = layout.b64 ? 8 : 4;
    const size_t headerSize = layout.b64 ? 64 : 52;
    const size_t phEntSize = layout.b64 ? 56 : 32;
    const size_t shEntSize = layout.b64 ? 64 : 40;
    std::vector<uint8_t> out(headerSize, 0);
    out[0] = 0x7F;
    out[1] = 'E';
    out[2] = 'L';
    out[3] = 'F';
    out[4] = layout.b64 ? 2 : 1;
    out[5] = layout.bBigEndian ? 2 : 1;
    out[6] = 1;

    const size_t phOff = headerSize;
    const size_t noteOff = phOff + (layout.bSegment ? phEntSize : 0);
    // Rounds up to a multiple of 8. A 32-bit file without a segment and with 56 bytes of notes
    // ends them at 108, so the table starts at 112.
    const size_t shOff = (noteOff + layout.vNotes.size() + 7) / 8 * 8;
    // e_phoff, e_shoff, e_phentsize, e_phnum, e_shentsize, e_shnum
    w.Put(out, layout.b64 ? 32 : 28, layout.bSegment ? phOff : 0, width);
    w.Put(out, layout.b64 ? 40 : 32, layout.bSections ? shOff : 0, width);
    w.Put(out, layout.b64 ? 54 : 42, phEntSize, 2);
    w.Put(out, layout.b64 ? 56 : 44, layout.bSegment ? 1 : 0, 2);
    w.Put(out, layout.b64 ? 58 : 46, shEntSize, 2);
    // Two entries: the mandatory empty section 0 and the note section.
    w.Put(out, layout.b64 ? 60 : 48, layout.bSections ? 2 : 0, 2);

    if (layout.bSegment) {
        w.Put(out, phOff + 0, 4, 4);  // PT_NOTE
        w.Put(out, phOff + (layout.b64 ? 8 : 4), noteOff, width);
        w.Put(out, phOff + (layout.b64 ? 32 : 16), layout.vNotes.size(), width);
        w.Put(out, phOff + (layout.b64 ? 48 : 28), 4, width);
    }
    // The notes are appended at the end, so the buffer has to end exactly at noteOff, the offset
    // the headers give.
    out.resize(noteOff, 0);
    out.insert(out.end(), layout.vNotes.begin(), layout.vNotes.end());
    if (layout.bSections) {
        // Zero-fills the alignment gap and the whole of section 0 as well as the note's own entry.
        out.resize(shOff + 2 * shEntSize, 0);
        const size_t note = shOff + shEntSize;  // section 0 is the empty one
        w.Put(out, note + 4, 7, 4);             // SHT_NOTE
        w.Put(out, note + (layout.b64 ? 24 : 16), noteOff, width);
        w.Put(out, note + (layout.b64 ? 32 : 20), layout.vNotes.size(), width);
        w.Put(out, note + (layout.b64 ? 48 : 32), 4, width);
    }
    return out;
}

TEST(FileVersion, ReadsTheVersionTheBuildStoresInThisProgram) { EXPECT_EQ(GetFileVersionText(SelfPath()), "1.0.0.0"); }

TEST(FileVersion, FindsTheNoteInBothClassesByteOrdersAndHeaderKinds)
{
    CTempDir dir{"vtq-version"};
    struct CASE {
        // Sections alone are tried in all four class and byte order pairs, a segment alone in two;
        // no case has both, so each header kind must lead to the note by itself.
        bool b64, bBig, bSections, bSegment;
    } cases[] = {
        {true, false, true, false}, {false, false, true, false}, {true, true, true, false},
        {false, true, true, false}, {true, false, false, true},  {false, true, false, true},
    };
    int n = 0;
    for (const CASE& c : cases) {
        const CElfWriter w(c.bBig);
        ELF_LAYOUT layout;
        layout.b64 = c.b64;
        layout.bBigEndian = c.bBig;
        layout.bSections = c.bSections;
        layout.bSegment = c.bSegment;
        // Another program's note first: the reader must walk past it.
        layout.vNotes = w.Note("GNU", 3, {0x11111111, 0x22222222, 0x33333333});
        // Each word holds two version parts, high half first: 0x00010002 is 1.2 and 0x012C0004 is
        // 300.4.
        const std::vector<uint8_t> ours =
            w.Note("VTQ4620", VTQ_FILEVERSION::kVersionNoteType, {0x0001'0002, 0x012C'0004});
        layout.vNotes.insert(layout.vNotes.end(), ours.begin(), ours.end());
        const std::string path = WriteIn(dir, "elf" + std::to_string(n++), BuildElf(layout));
        EXPECT_EQ(GetFileVersionText(path), "1.2.300.4")
            << "64-bit " << c.b64 << " big-endian " << c.bBig << " sections " << c.bSections;
    }

    const CElfWriter w(false);
    ELF_LAYOUT layout;
    // Every 16-bit part at its maximum, which would show up as -1 if a part were treated as
    // signed.
    layout.vNotes = w.Note("VTQ4620", VTQ_FILEVERSION::kVersionNoteType, {0xFFFF'FFFF, 0xFFFF'FFFF});
    EXPECT_EQ(GetFileVersionText(WriteIn(dir, "max", BuildElf(layout))), "65535.65535.65535.65535");
}

TEST(FileVersion, GivesZerosForFilesWithoutAReadableNote)
{
    CTempDir dir{"vtq-version"};
    const CElfWriter w(false);
    ELF_LAYOUT otherOwner;
    // Same length as the expected owner and different only in the last character, so a check of
    // the name size alone would not reject it.
    otherOwner.vNotes = w.Note("VTQ4621", VTQ_FILEVERSION::kVersionNoteType, {1, 2});
    ELF_LAYOUT shortDesc;
    // One descriptor word, 4 bytes, where a full version takes two.
    shortDesc.vNotes = w.Note("VTQ4620", VTQ_FILEVERSION::kVersionNoteType, {1});
    std::vector<uint8_t> pastEnd = BuildElf(otherOwner);
    // Byte 40 is the lowest byte of the offset in this 64-bit little-endian layout. It turns 96
    // into 240, while the file is 224 bytes long.
    pastEnd[40] = 0xF0;  // e_shoff far beyond the file
    std::vector<uint8_t> badClass = BuildElf(otherOwner);
    badClass[4] = 3;

    EXPECT_EQ(GetFileVersionText(""), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(dir.File("missing")), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(dir.Path()), "0.0.0.0") << "a directory";
    EXPECT_EQ(GetFileVersionText(WriteIn(dir, "empty", {})), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(WriteIn(dir, "text", {'h', 'e', 'l', 'l', 'o'})), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(WriteIn(dir, "owner", BuildElf(otherOwner))), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(WriteIn(dir, "desc", BuildElf(shortDesc))), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(WriteIn(dir, "pastend", pastEnd)), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(WriteIn(dir, "class", badClass)), "0.0.0.0");
}

TEST(FileVersion, ACutCopyOfThisProgramNeverReadsPastItsEnd)
{
    CTempDir dir{"vtq-version"};
    const std::vector<uint8_t> self = VTQ_TEST::ReadBytes(SelfPath());
    // Guards the fixed cuts below: a shorter program would put the end iterator of the copy past
    // the data.
    ASSERT_GT(self.size(), 4096u);
    // Cut inside the headers, inside the note, and short of the section table at the end.
    std::vector<size_t> cuts = {1, 4, 16, 40, 63, 64, 100, 500, 1000, 4096, self.size() / 2, self.size() - 1};
    for (size_t cut : cuts) {
        const std::vector<uint8_t> part(self.begin(), self.begin() + std::ptrdiff_t(cut));
        const std::string text = GetFileVersionText(WriteIn(dir, "cut", part));
        // Both texts are accepted because it depends on the program's layout whether a cut leaves
        // the note reachable. Anything else would mean that a version was made from incomplete
        // data.
        EXPECT_TRUE(text == "0.0.0.0" || text == "1.0.0.0") << "cut at " << cut << " gave " << text;
    }
}

}  // namespace
