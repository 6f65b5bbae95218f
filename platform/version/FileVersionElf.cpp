// Finds the version note in an ELF file: first in its note sections, then, for a
// file without section headers, in its note segments. Every offset and length
// read from the file is checked against the file's size before it is used.
#include "platform/version/FileVersion.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/version/VersionNote.h"

namespace VTQ_FILEVERSION {
namespace {

constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr size_t kElfIdentSize = 16;
constexpr size_t kElfClassIndex = 4;
constexpr size_t kElfDataIndex = 5;
constexpr uint8_t kElfClass32 = 1;
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfDataLsb = 1;
constexpr uint8_t kElfDataMsb = 2;
constexpr uint32_t kSectionTypeNote = 7;
constexpr uint32_t kSegmentTypeNote = 4;
constexpr size_t kNoteHeaderSize = 12;
// Our note is a few dozen bytes; a note area larger than this is only scanned
// up to this length.
constexpr uint64_t kMaxNoteAreaSize = 64 * 1024;
constexpr uint32_t kMaxHeaderCount = 0xFFFF;

// Where the fields of the ELF header and of one section or segment header lie,
// for 32-bit and for 64-bit files.
struct ELF_LAYOUT {
    // Sizes and positions are in bytes. The nPh and nSh positions on the second line count from
    // the start of the ELF header, those on the third from the start of a section header, and
    // those on the fourth from the start of a segment header.
    size_t nHeaderSize;
    size_t nPhOff, nShOff, nPhEntSize, nPhNum, nShEntSize, nShNum;
    size_t nSectionSize, nShType, nShOffset, nShSize, nShAlign;
    size_t nSegmentSize, nPhType, nPhOffset, nPhFileSize, nPhAlign;
    bool bWide;  // offsets and sizes are 64-bit
};
// The values are matched by position, so they must stay in the order of the members. The segment
// table's offset, for example, is at byte 28 of a 32-bit header and at byte 32 of a 64-bit one.
constexpr ELF_LAYOUT kElf32 = {52, 28, 32, 42, 44, 46, 48, 40, 4, 16, 20, 32, 32, 0, 4, 16, 28, false};
constexpr ELF_LAYOUT kElf64 = {64, 32, 40, 54, 56, 58, 60, 64, 4, 24, 32, 48, 56, 0, 8, 32, 48, true};

// Random access to a file whose size is taken once on opening, plus decoding of numbers in the
// file's byte order. The order starts as little-endian and must be set before a multi-byte field
// of a big-endian file is decoded.
class CElfFile {
public:
    bool Open(const std::string& path)
    {
        m_File.open(path, std::ios::binary);
        if (!m_File.is_open())
            return false;
        m_File.seekg(0, std::ios::end);
        const std::streamoff end = m_File.tellg();
        if (end < 0)
            return false;
        m_qwSize = static_cast<uint64_t>(end);
        return true;
    }

    bool ReadAt(uint64_t offset, void* out, size_t n)
    {
        // The length is compared with what remains after the offset, because offset + n could wrap
        // around for a huge offset and seem to fit.
        if (offset > m_qwSize || n > m_qwSize - offset)
            return false;
        // A stream that has met the end of the file refuses further reads until its state is
        // cleared, and one failed read would spoil those after it.
        m_File.clear();
        m_File.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        m_File.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        // If the file has become shorter since it was opened, the count falls short and the read
        // fails.
        return m_File.gcount() == static_cast<std::streamsize>(n);
    }

    uint64_t Size() const { return m_qwSize; }
    void SetBigEndian(bool big) { m_bBigEndian = big; }

    // Takes the most significant byte first in either order. The little-endian bytes 34 12 are
    // read from index 1 to index 0 and give 0x1234; big-endian 12 34 gives the same. The width may
    // be at most 8.
    uint64_t Field(const uint8_t* p, size_t width) const
    {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t at = m_bBigEndian ? i : width - 1 - i;
            v = (v << 8) | p[at];
        }
        return v;
    }
    uint32_t U16(const uint8_t* p) const { return static_cast<uint32_t>(Field(p, 2)); }
    uint32_t U32(const uint8_t* p) const { return static_cast<uint32_t>(Field(p, 4)); }

private:
    std::ifstream m_File;
    uint64_t m_qwSize = 0;
    bool m_bBigEndian = false;
};

// AlignUp(5, 4) is 8 and AlignUp(8, 4) stays 8. The alignment must not be 0. The sizes passed in
// come from 32-bit fields, so the sum cannot overflow.
uint64_t AlignUp(uint64_t v, uint64_t align) { return (v + align - 1) / align * align; }

// Scans the notes of one area of the file for the version note.
bool ScanNotes(CElfFile& file, uint64_t offset, uint64_t size, uint64_t align, FILE_VERSION& out)
{
    // Headers may give 0 or 1 for no special alignment. Everything but 8 is taken as 4, which also
    // keeps a zero from the file out of the division in AlignUp.
    if (align != 8)
        align = 4;
    if (size > kMaxNoteAreaSize)
        size = kMaxNoteAreaSize;
    // The cap comes first, so an oversized area can still be scanned if its first 64 KiB lie in
    // the file. The check also bounds the buffer by the file's size before it is allocated.
    if (offset > file.Size() || size > file.Size() - offset)
        return false;
    std::vector<uint8_t> area(static_cast<size_t>(size));
    if (size == 0 || !file.ReadAt(offset, area.data(), area.size()))
        return false;

    uint64_t pos = 0;
    // Each note starts with three 32-bit words: name size, descriptor size and type. The position
    // grows by at least these 12 bytes per round, so the loop ends even when both sizes are 0.
    while (pos + kNoteHeaderSize <= size) {
        const uint8_t* header = area.data() + pos;
        const uint32_t nameSize = file.U32(header);
        const uint32_t descSize = file.U32(header + 4);
        const uint32_t type = file.U32(header + 8);
        const uint64_t namePos = pos + kNoteHeaderSize;
        // With an alignment of 4, a note at 0 with a 4-byte name and an 8-byte descriptor has its
        // name at 12, its descriptor at 16 and its successor at 24.
        const uint64_t descPos = namePos + AlignUp(nameSize, align);
        const uint64_t nextPos = descPos + AlignUp(descSize, align);
        // The name lies before the descriptor, so this one check covers both and the memcmp below
        // stays inside the area. A note that does not fit ends the scan, because the start of the
        // next one cannot be relied on.
        if (descPos + descSize > size)
            return false;
        // Other notes share these areas, so owner and type must both match. The name's size is
        // compared first, so the memcmp covers exactly the stored name. A longer descriptor is
        // accepted, and only its first two words are used.
        if (nameSize == kVersionNoteOwnerSize && type == kVersionNoteType && descSize >= kVersionNoteDescSize &&
            std::memcmp(area.data() + namePos, kVersionNoteOwner, kVersionNoteOwnerSize) == 0) {
            // The words are decoded in the file's byte order. A first word of 0x00010002 gives the
            // version parts 1 and 2.
            out.dwFileVersionMS = file.U32(area.data() + descPos);
            out.dwFileVersionLS = file.U32(area.data() + descPos + 4);
            return true;
        }
        pos = nextPos;
    }
    return false;
}

// Walks a table of `count` headers of `entrySize` bytes at `tableOffset`; for each
// header whose type is `wantedType`, scans the note area it describes.
bool ScanHeaderTable(CElfFile& file, const ELF_LAYOUT& layout, uint64_t tableOffset, uint32_t count, uint32_t entrySize,
                     bool sections, FILE_VERSION& out)
{
    // An entry may be larger than the known layout but not smaller. The walk steps by the file's
    // entry size and reads only the part it knows.
    const size_t needed = sections ? layout.nSectionSize : layout.nSegmentSize;
    if (count == 0 || count > kMaxHeaderCount || entrySize < needed)
        return false;
    const size_t width = layout.bWide ? 8 : 4;
    const size_t typeAt = sections ? layout.nShType : layout.nPhType;
    const size_t offsetAt = sections ? layout.nShOffset : layout.nPhOffset;
    const size_t sizeAt = sections ? layout.nShSize : layout.nPhFileSize;
    const size_t alignAt = sections ? layout.nShAlign : layout.nPhAlign;
    const uint32_t wantedType = sections ? kSectionTypeNote : kSegmentTypeNote;

    std::vector<uint8_t> entry(needed);
    for (uint32_t i = 0; i < count; ++i) {
        // Computed in 64 bits, since the table offset of a 64-bit file can be that wide. ReadAt
        // checks the result, and a table that runs past the end stops the walk.
        const uint64_t at = tableOffset + uint64_t(i) * entrySize;
        if (!file.ReadAt(at, entry.data(), entry.size()))
            return false;
        if (file.U32(entry.data() + typeAt) != wantedType)
            continue;
        const uint64_t noteOffset = file.Field(entry.data() + offsetAt, width);
        const uint64_t noteSize = file.Field(entry.data() + sizeAt, width);
        const uint64_t noteAlign = file.Field(entry.data() + alignAt, width);
        // An area without the version note is no failure; the file may keep other notes in front,
        // so the next header is tried.
        if (ScanNotes(file, noteOffset, noteSize, noteAlign, out))
            return true;
    }
    return false;
}

}  // namespace

bool ReadFileVersion(const std::string& path, FILE_VERSION& out)
{
    CElfFile file;
    if (path.empty() || !file.Open(path))
        return false;

    // Sized for the 64-bit header, the longer of the two, so that it serves both classes.
    uint8_t header[kElf64.nHeaderSize] = {};
    // Only the identification bytes are read at first, because they tell how long the full header
    // is. They are single bytes and need no byte order.
    if (!file.ReadAt(0, header, kElfIdentSize) || std::memcmp(header, kElfMagic, sizeof(kElfMagic)) != 0)
        return false;
    const uint8_t elfClass = header[kElfClassIndex];
    const uint8_t elfData = header[kElfDataIndex];
    if ((elfClass != kElfClass32 && elfClass != kElfClass64) || (elfData != kElfDataLsb && elfData != kElfDataMsb))
        return false;
    const ELF_LAYOUT& layout = elfClass == kElfClass64 ? kElf64 : kElf32;
    if (!file.ReadAt(0, header, layout.nHeaderSize))
        return false;
    // Must come before the first call of Field below; the table offsets of a big-endian file would
    // otherwise be decoded backwards.
    file.SetBigEndian(elfData == kElfDataMsb);

    const size_t width = layout.bWide ? 8 : 4;
    // The result is collected here, so the caller's value stays as it was when no note is found.
    FILE_VERSION found;
    const uint64_t shOff = file.Field(header + layout.nShOff, width);
    // An offset of 0 means that there is no such table. A section table that is damaged or holds
    // no version note also leads on to the segments.
    if (shOff != 0 && ScanHeaderTable(file, layout, shOff, file.U16(header + layout.nShNum),
                                      file.U16(header + layout.nShEntSize), true, found)) {
        out = found;
        return true;
    }
    const uint64_t phOff = file.Field(header + layout.nPhOff, width);
    if (phOff != 0 && ScanHeaderTable(file, layout, phOff, file.U16(header + layout.nPhNum),
                                      file.U16(header + layout.nPhEntSize), false, found)) {
        out = found;
        return true;
    }
    return false;
}

std::string RunningExecutablePath()
{
    char path[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length. A failure
    // gives -1 and with it an empty string; a path longer than the buffer is cut off.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace VTQ_FILEVERSION
