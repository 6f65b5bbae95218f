#include "sim/SimChipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace VTQ_SIM {

namespace {

constexpr char kMagicLine[] = "vtq4620-sim-chip 1";
constexpr char kContentLine[] = "content";
constexpr mode_t kChipFileMode = 0600;
constexpr int kTempNameTries = 16;

std::string Quote(const std::string& name) { return "chip file '" + name + kChipFileSuffix + "'"; }

std::string ErrnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// 1 to 4 decimal digits up to kMaxBusyPolls, nothing else.
bool ParseBusyPolls(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 4)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= kMaxBusyPolls;
}

// Exactly digits hexadecimal digits, nothing else.
bool ParseHex(const std::string& text, size_t digits, uint32_t& value)
{
    if (text.size() != digits)
        return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool WriteAll(int fd, const uint8_t* data, size_t length)
{
    while (length != 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Moves tmp to final in dirFd unless final exists.
int RenameNoReplace(int dirFd, const char* tmp, const char* final)
{
    if (renameat2(dirFd, tmp, dirFd, final, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link fails just as well on an existing name.
    if (linkat(dirFd, tmp, dirFd, final, 0) != 0)
        return -1;
    unlinkat(dirFd, tmp, 0);
    return 0;
}

}  // namespace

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

std::string ChipNameOfFile(const std::string& fileName)
{
    const size_t suffix = sizeof kChipFileSuffix - 1;
    if (fileName.size() <= suffix || fileName.compare(fileName.size() - suffix, suffix, kChipFileSuffix) != 0)
        return {};
    std::string name = fileName.substr(0, fileName.size() - suffix);
    return IsValidChipName(name) ? name : std::string();
}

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

bool ParseChipHeader(const char* data, size_t length, SIM_CHIP_FILE& chip, size_t& headerLength, std::string& error)
{
    // The keys before kRequired must be there; the others may be left out.
    enum { kVid, kPid, kType, kEeprom, kChipId, kRequired, kBusyPolls = kRequired, kLatency, kFaults, kKeys };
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
            error = length < kMaxChipHeaderLength ? "the header ends early" : "the header is too long";
            return false;
        }
        const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - data);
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
    headerLength = pos;
    return true;
}

int ReadChipFile(int dirFd, const std::string& name, SIM_CHIP_FILE& chip, SIM_FILE_ID& fileId,
                 std::shared_ptr<CChipFileCells>* pCells, std::string& error)
{
    if (!IsValidChipName(name)) {
        error = "'" + name + "' is not a chip name (letters, digits, _ and -, at most 64)";
        return kBenchBadArgument;
    }
    const std::string fileName = name + kChipFileSuffix;
    // O_NONBLOCK: a FIFO planted under the name must not hang the open.
    const int flags = (pCells ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = openat(dirFd, fileName.c_str(), flags);
    if (fd < 0) {
        const int err = errno;
        error = Quote(name) + ": " +
                (err == ELOOP ? std::string("is a symbolic link, not taken") : ErrnoText("cannot open", err));
        return err == ENOENT ? kBenchNotFound : err == ELOOP ? kBenchMalformed : kBenchIo;
    }
    struct stat st {};
    int result = kBenchOk;
    char header[kMaxChipHeaderLength];
    ssize_t got = 0;
    size_t headerLength = 0;
    SIM_CHIP_FILE parsed;
    parsed.strName = name;
    if (fstat(fd, &st) != 0) {
        error = Quote(name) + ": " + ErrnoText("cannot stat", errno);
        result = kBenchIo;
    } else if (!S_ISREG(st.st_mode)) {
        error = Quote(name) + ": not a regular file";
        result = kBenchMalformed;
    } else if ((got = pread(fd, header, sizeof header, 0)) < 0) {
        error = Quote(name) + ": " + ErrnoText("cannot read", errno);
        result = kBenchIo;
    } else if (!ParseChipHeader(header, static_cast<size_t>(got), parsed, headerLength, error)) {
        error = Quote(name) + ": " + error;
        result = kBenchMalformed;
    } else if (static_cast<uint64_t>(st.st_size) != headerLength + parsed.dwEepromSize) {
        error = Quote(name) + ": holds " +
                std::to_string(uint64_t(st.st_size) - std::min<uint64_t>(headerLength, uint64_t(st.st_size))) +
                " content bytes, a " + EepromTypeName(parsed.dwEepromSize) + " has " +
                std::to_string(parsed.dwEepromSize);
        result = kBenchMalformed;
    }
    if (result == kBenchOk) {
        chip = parsed;
        fileId = SIM_FILE_ID{st.st_dev, st.st_ino};
        if (pCells) {
            // The descriptor stays open with the cells.
            *pCells = std::make_shared<CChipFileCells>(fd, std::string(header, headerLength), parsed.dwEepromSize);
            return kBenchOk;
        }
    }
    close(fd);
    return result;
}

CChipFileCells::CChipFileCells(int fd, std::string header, uint32_t size)
    : m_nFd(fd), m_strHeader(std::move(header)), m_dwSize(size)
{
}

CChipFileCells::~CChipFileCells() { close(m_nFd); }

bool CChipFileCells::Load(uint32_t offset, uint8_t* out, size_t count)
{
    // A file rewritten in place with as many bytes holds another board's content.
    if (offset > m_dwSize || count > m_dwSize - offset || !Intact())
        return false;
    const off_t at = static_cast<off_t>(m_strHeader.size() + offset);
    ssize_t n;
    while ((n = pread(m_nFd, out, count, at)) < 0 && errno == EINTR) {}
    // Fewer bytes than asked: the file was cut short under us.
    return n == static_cast<ssize_t>(count);
}

bool CChipFileCells::Store(uint32_t offset, const uint8_t* in, size_t count)
{
    // Writing into a file that no longer covers the content would grow it again
    // with a hole where the cut-off bytes were: a board nobody had.
    if (offset > m_dwSize || count > m_dwSize - offset || !Intact())
        return false;
    const off_t at = static_cast<off_t>(m_strHeader.size() + offset);
    ssize_t n;
    while ((n = pwrite(m_nFd, in, count, at)) < 0 && errno == EINTR) {}
    return n == static_cast<ssize_t>(count);
}

bool CChipFileCells::Intact() const
{
    struct stat st {};
    if (fstat(m_nFd, &st) != 0 || static_cast<uint64_t>(st.st_size) != m_strHeader.size() + m_dwSize)
        return false;
    char header[kMaxChipHeaderLength];
    const ssize_t got = pread(m_nFd, header, m_strHeader.size(), 0);
    return got == static_cast<ssize_t>(m_strHeader.size()) && std::memcmp(header, m_strHeader.data(), got) == 0;
}

int CreateChipFile(int dirFd, const SIM_CHIP_FILE& chip, const uint8_t* content, size_t length, std::string& error)
{
    if (!IsValidChipName(chip.strName)) {
        error = "'" + chip.strName + "' is not a chip name (letters, digits, _ and -, at most 64)";
        return kBenchBadArgument;
    }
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
    bytes.resize(header.size() + chip.dwEepromSize, kBusIdleByte);
    if (length != 0)
        std::memcpy(bytes.data() + header.size(), content, length);

    const std::string finalName = chip.strName + kChipFileSuffix;
    std::string tmpName;
    int fd = -1;
    for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
        // A leading dot keeps the half-made file out of listings and directory watches.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tmpName = "." + finalName + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec) + "-" +
                  std::to_string(i);
        fd = openat(dirFd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kChipFileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = Quote(chip.strName) + ": " + ErrnoText("cannot create", errno);
        return kBenchIo;
    }
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    const int writeErr = errno;
    close(fd);
    if (!written) {
        unlinkat(dirFd, tmpName.c_str(), 0);
        error = Quote(chip.strName) + ": " + ErrnoText("cannot write", writeErr);
        return kBenchIo;
    }
    if (RenameNoReplace(dirFd, tmpName.c_str(), finalName.c_str()) != 0) {
        const int err = errno;
        unlinkat(dirFd, tmpName.c_str(), 0);
        error = Quote(chip.strName) +
                (err == EEXIST ? std::string(": exists already") : ": " + ErrnoText("cannot rename", err));
        return err == EEXIST ? kBenchExists : kBenchIo;
    }
    fsync(dirFd);
    return kBenchOk;
}

}  // namespace VTQ_SIM
