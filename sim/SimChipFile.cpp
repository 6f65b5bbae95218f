/*
 * Turns a simulated chip's settings and EEPROM content into one bench file and back: a text header
 * closed by a content line, then exactly as many raw bytes as the EEPROM type has. ReadChipFile
 * checks the header through ParseChipHeader and the size against it, and can hand the open file to
 * a CChipFileCells, which then reads and writes the EEPROM bytes in place. CreateChipFile goes the
 * other way through FormatChipHeader. The cells keep the header as first read: its length gives
 * the content's offset, and its bytes are compared again before the content is touched.
 */
#include "sim/SimChipFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace VTQ_SIM {

namespace {

constexpr char kMagicLine[] = "vtq4620-sim-chip 1";
constexpr char kContentLine[] = "content";

std::string Quote(const std::string& name) { return "chip file '" + name + kChipFileSuffix + "'"; }

// 1 to 4 decimal digits up to kMaxBusyPolls, nothing else.
bool ParseBusyPolls(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 4)
        return false;
    // from_chars stops at the first foreign character, hence the end check: "12x" parses as 12 but
    // is refused. A refused "9999" still leaves 9999 in value, so the caller must drop it.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= kMaxBusyPolls;
}

// Exactly digits hexadecimal digits, nothing else.
bool ParseHex(const std::string& text, size_t digits, uint32_t& value)
{
    // The fixed length keeps the result in range: four digits give at most 0xFFFF, so the callers'
    // casts to 16 bits lose nothing. A "0x" prefix is not accepted.
    if (text.size() != digits)
        return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

// The name becomes part of a file name, so dots and path separators are left out. The ranges are
// spelled out to keep the answer independent of the locale.
bool IsValidChipName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxChipNameLength)
        return false;
    for (char c : name) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Gives an empty string for a file that is no chip's, including one named by the suffix alone. The
// hidden name PowerCycle gives a switched-off chip starts with a dot and so yields no chip name
// either.
std::string ChipNameOfFile(const std::string& fileName)
{
    const size_t suffix = sizeof kChipFileSuffix - 1;
    if (fileName.size() <= suffix || fileName.compare(fileName.size() - suffix, suffix, kChipFileSuffix) != 0)
        return {};
    std::string name = fileName.substr(0, fileName.size() - suffix);
    return IsValidChipName(name) ? name : std::string();
}

// A busy or latency value of 0 writes no line; ParseChipHeader then leaves that field as the
// caller's struct had it. The content line comes last, since the EEPROM bytes follow directly
// after its line end.
std::string FormatChipHeader(const SIM_CHIP_FILE& chip)
{
    char busy[32] = "";
    if (chip.dwBusyPolls != 0)
        std::snprintf(busy, sizeof busy, "busy-polls %u\n", unsigned(chip.dwBusyPolls));
    char buf[kMaxChipHeaderLength];
    char latency[32] = "";
    if (chip.dwLatencyUs != 0)
        std::snprintf(latency, sizeof latency, "latency-us %u\n", unsigned(chip.dwLatencyUs));
    // Only files with faults name them, so that files of chips without faults read
    // as before with tools that know nothing of them.
    const std::string faults = chip.Faults.Any() ? "faults " + FormatFaultSpec(chip.Faults) + "\n" : std::string();
    std::snprintf(buf, sizeof buf, "%s\nvid %04X\npid %04X\nreport-type %u\neeprom %s\nchip-id %04X\n%s%s%s%s\n",
                  kMagicLine, chip.wVID, chip.wPID, unsigned(chip.btReportType),
                  EepromTypeName(chip.dwEepromSize).c_str(), chip.wChipId, busy, latency, faults.c_str(), kContentLine);
    return buf;
}

// Works on a copy, so a refused header leaves chip and headerLength untouched. After the first
// line the entries may come in any order, but each at most once.
bool ParseChipHeader(const char* data, size_t length, SIM_CHIP_FILE& chip, size_t& headerLength, std::string& error)
{
    // The keys before kRequired must be there; the others may be left out.
    enum { kVid, kPid, kType, kEeprom, kChipId, kRequired, kBusyPolls = kRequired, kLatency, kFaults, kKeys };
    // Must stay in the order of the enum: the index found here by name selects the case below and
    // the slot in seen.
    static const char* const kKeyNames[kKeys] = {"vid",     "pid",        "report-type", "eeprom",
                                                 "chip-id", "busy-polls", "latency-us",  "faults"};
    bool seen[kKeys] = {};
    SIM_CHIP_FILE parsed = chip;
    size_t pos = 0;
    size_t lineNo = 0;
    const size_t limit = std::min(length, kMaxChipHeaderLength);
    while (true) {
        const void* nl = std::memchr(data + pos, '\n', limit - pos);
        if (nl == nullptr) {
            // A buffer shorter than the limit means the file itself ended; a full one means no
            // line end came within the longest header allowed.
            error = length < kMaxChipHeaderLength ? "the header ends early" : "the header is too long";
            return false;
        }
        const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - data);
        // Compared without trimming, so a file with CR LF line ends already fails at the first
        // line.
        const std::string line(data + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo == 1) {
            if (line != kMagicLine) {
                error = "not a chip file (first line is not \"" + std::string(kMagicLine) + "\")";
                return false;
            }
            continue;
        }
        if (line == kContentLine)
            break;
        // Without a space the whole line is the key and the value is empty. An empty line gives an
        // empty key and is refused as unknown.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        int k = 0;
        while (k < kKeys && key != kKeyNames[k])
            ++k;
        if (k == kKeys) {
            error = "line " + std::to_string(lineNo) + ": unknown entry '" + key + "'";
            return false;
        }
        if (seen[k]) {
            error = "line " + std::to_string(lineNo) + ": '" + key + "' given twice";
            return false;
        }
        seen[k] = true;
        uint32_t v = 0;
        bool ok = false;
        switch (k) {
        case kVid:
            ok = ParseHex(value, 4, v);
            parsed.wVID = static_cast<uint16_t>(v);
            break;
        case kPid:
            ok = ParseHex(value, 4, v);
            parsed.wPID = static_cast<uint16_t>(v);
            break;
        case kChipId:
            ok = ParseHex(value, 4, v);
            parsed.wChipId = static_cast<uint16_t>(v);
            break;
        case kType:
            ok = value.size() == 1 && value[0] >= '0' && value[0] <= '2';
            parsed.btReportType = static_cast<uint8_t>(ok ? value[0] - '0' : 0);
            break;
        case kEeprom:
            parsed.dwEepromSize = EepromSizeFromName(value);
            ok = parsed.dwEepromSize != 0;
            break;
        case kBusyPolls:
            ok = ParseBusyPolls(value, parsed.dwBusyPolls);
            break;
        case kLatency:
            // Seven digits at most, so the value stays within 9999999 and stoul, reached only
            // after this test, can neither throw nor overflow.
            ok = !value.empty() && value.size() <= 7 && value.find_first_not_of("0123456789") == std::string::npos;
            parsed.dwLatencyUs = ok ? static_cast<uint32_t>(std::stoul(value)) : 0;
            break;
        case kFaults: {
            std::string why;
            ok = ParseFaultSpec(value, parsed.Faults, why);
            break;
        }
        }
        if (!ok) {
            error = "line " + std::to_string(lineNo) + ": bad value '" + value + "' for '" + key + "'";
            return false;
        }
    }
    for (int k = 0; k < kRequired; ++k)
        if (!seen[k]) {
            error = std::string("no '") + kKeyNames[k] + "' entry";
            return false;
        }
    parsed.strName = chip.strName;
    chip = parsed;
    // pos is just past the content line's end, which makes it the offset of the first EEPROM byte.
    headerLength = pos;
    return true;
}

// Writes chip, fileId and pCells only on success; otherwise error names the file and the code
// tells a bad name, a failed read and a malformed file apart.
int ReadChipFile(const CSimBenchDir& dir, const std::string& name, SIM_CHIP_FILE& chip, SIM_FILE_ID& fileId,
                 std::shared_ptr<CChipFileCells>* pCells, std::string& error)
{
    if (!IsValidChipName(name)) {
        error = "'" + name + "' is not a chip name (letters, digits, _ and -, at most 64)";
        return kBenchBadArgument;
    }
    // Held by pointer so that ownership can pass to the cells; without pCells it ends with this
    // call.
    auto file = std::make_unique<CSimBenchFile>();
    std::string why;
    int result = dir.OpenFile(name + kChipFileSuffix, pCells != nullptr, *file, why);
    if (result != kBenchOk) {
        error = Quote(name) + ": " + why;
        return result;
    }
    char header[kMaxChipHeaderLength];
    long got = 0;
    size_t headerLength = 0;
    SIM_CHIP_FILE parsed;
    parsed.strName = name;
    const uint64_t size = file->Size();
    if (!file->IsRegular()) {
        error = Quote(name) + ": not a regular file";
        result = kBenchMalformed;
    } else if ((got = file->ReadStart(header, sizeof header, why)) < 0) {
        error = Quote(name) + ": " + why;
        result = kBenchIo;
    } else if (!ParseChipHeader(header, static_cast<size_t>(got), parsed, headerLength, error)) {
        error = Quote(name) + ": " + error;
        // The size must match exactly: a 100-byte header and a 256-byte EEPROM need 356 bytes. The
        // size was taken before the header was read, so min keeps the subtraction in the message
        // from wrapping if the file grew in between.
        result = kBenchMalformed;
    } else if (size != headerLength + parsed.dwEepromSize) {
        error = Quote(name) + ": holds " + std::to_string(size - std::min<uint64_t>(headerLength, size)) +
                " content bytes, a " + EepromTypeName(parsed.dwEepromSize) + " has " +
                std::to_string(parsed.dwEepromSize);
        result = kBenchMalformed;
    }
    if (result == kBenchOk) {
        chip = parsed;
        // Must come before the move below, which leaves file null.
        fileId = file->Id();
        // The file stays open with the cells.
        if (pCells)
            *pCells = std::make_shared<CChipFileCells>(std::move(file), std::string(header, headerLength),
                                                       parsed.dwEepromSize);
    }
    return result;
}

CChipFileCells::CChipFileCells(std::unique_ptr<CSimBenchFile> file, std::string header, uint32_t size)
    : m_pFile(std::move(file)), m_strHeader(std::move(header)), m_dwSize(size)
{
}

// The range test subtracts instead of adding, so a huge count cannot wrap: with size 256 and
// offset 250, a count of 10 is refused because only 6 bytes remain.
bool CChipFileCells::Load(uint32_t offset, uint8_t* out, size_t count)
{
    // A file rewritten in place with as many bytes holds another board's content.
    if (offset > m_dwSize || count > m_dwSize - offset || !Intact())
        return false;
    // Fewer bytes than asked: the file was cut short under us.
    return m_pFile->ReadAt(m_strHeader.size() + offset, out, count);
}

bool CChipFileCells::Store(uint32_t offset, const uint8_t* in, size_t count)
{
    // Writing into a file that no longer covers the content would grow it again
    // with a hole where the cut-off bytes were: a board nobody had.
    if (offset > m_dwSize || count > m_dwSize - offset || !Intact())
        return false;
    // Shifted past the header and bounded by the test above, a write changes neither the header
    // nor the file's length, so it does not upset the next Intact.
    return m_pFile->WriteAt(m_strHeader.size() + offset, in, count);
}

// Asks the file anew at each call rather than trusting what was seen at opening. The buffer
// suffices because ReadChipFile cuts m_strHeader from one of the same size.
bool CChipFileCells::Intact() const
{
    uint64_t size = 0;
    if (!m_pFile->SizeNow(size) || size != m_strHeader.size() + m_dwSize)
        return false;
    char header[kMaxChipHeaderLength];
    return m_pFile->ReadAt(0, header, m_strHeader.size()) &&
           std::memcmp(header, m_strHeader.data(), m_strHeader.size()) == 0;
}

int CreateChipFile(const CSimBenchDir& dir, const SIM_CHIP_FILE& chip, const uint8_t* content, size_t length,
                   std::string& error)
{
    if (!IsValidChipName(chip.strName)) {
        error = "'" + chip.strName + "' is not a chip name (letters, digits, _ and -, at most 64)";
        return kBenchBadArgument;
    }
    // ReadChipFile could not read back a file with such a type or size, so it is refused before
    // anything is written.
    if (!IsEepromSize(chip.dwEepromSize) || ReportLengthOfType(chip.btReportType) == 0) {
        error = "a chip needs report type 0, 1 or 2 and an EEPROM of type " + VTQ_IMAGE::EepromTypeListText();
        return kBenchBadArgument;
    }
    if (length > chip.dwEepromSize || (length != 0 && content == nullptr)) {
        error =
            "the content (" + std::to_string(length) + " bytes) does not fit a " + EepromTypeName(chip.dwEepromSize);
        return kBenchBadArgument;
    }
    const std::string header = FormatChipHeader(chip);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // Content shorter than the EEPROM is padded: 100 bytes for a 256-byte part leave 156 bytes at
    // kBusIdleByte. The file then has the full size the reader demands.
    bytes.resize(header.size() + chip.dwEepromSize, kBusIdleByte);
    // content may be null when length is 0, and memcpy must not be given a null pointer even for
    // no bytes.
    if (length != 0)
        std::memcpy(bytes.data() + header.size(), content, length);

    std::string why;
    const int result = dir.CreateNew(chip.strName + kChipFileSuffix, bytes, why);
    if (result != kBenchOk)
        error = Quote(chip.strName) + ": " + why;
    return result;
}

}  // namespace VTQ_SIM
