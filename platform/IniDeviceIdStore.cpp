// Reading and parsing the device-ID group store.
#include "platform/IniDeviceIdStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Trace.h"
#include "devlib/deviceid/DeviceIdMgr.h"

#ifndef VTQ_CONFIG_DIR
#error "VTQ_CONFIG_DIR must name the configuration directory"
#endif

namespace VTQ_PLATFORM {
namespace {

// Carriage return counts as a blank, so a file with CRLF line ends parses like one with LF. Once a
// first non-blank is found, a last one exists too, so the length cannot underflow.
std::string TrimSpace(const std::string& text)
{
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Converts A to Z only and by hand, so the result does not depend on the locale; bytes of a UTF-8
// name pass unchanged.
std::string LowerAscii(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

CIniDeviceIdStore::CIniDeviceIdStore() : CIniDeviceIdStore(DefaultPath()) {}

CIniDeviceIdStore::CIniDeviceIdStore(const std::string& filePath) : m_strFilePath(filePath) { ReadFile(); }

std::string CIniDeviceIdStore::DefaultPath()
{
    // secure_getenv: a privileged caller never takes its store from the environment.
    const char* dir = secure_getenv(kConfigDirEnvironment);
    std::string path = (dir != nullptr && dir[0] != '\0') ? dir : VTQ_CONFIG_DIR;
    // Adds the slash only when it is missing: "/tmp/cfg" and "/tmp/cfg/" both give
    // "/tmp/cfg/deviceid-groups.ini".
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + kDeviceIdStoreFileName;
}

// Runs once, from the constructor. Each early return leaves m_bRead false and the section map
// empty, so later lookups simply fail; text that was only partly read is never parsed.
void CIniDeviceIdStore::ReadFile()
{
    // O_NONBLOCK: a FIFO put in the file's place must not hang the start.
    const int fd = open(m_strFilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        VTQ_COMMON::Trace("IniDeviceIdStore: %s cannot be opened: %s", m_strFilePath.c_str(), std::strerror(errno));
        return;
    }
    struct stat info {};
    // The check is made on the open descriptor, not on the path, so it concerns the same file that
    // is read below even if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > kMaxDeviceIdStoreBytes) {
        VTQ_COMMON::Trace("IniDeviceIdStore: %s is no regular file of at most %zu bytes", m_strFilePath.c_str(),
                          kMaxDeviceIdStoreBytes);
        close(fd);
        return;
    }
    std::string text;
    char chunk[4096];
    bool bFailed = false;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            bFailed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
        // The size is checked again because the file may grow after fstat; the text exceeds the
        // limit by at most one chunk before the loop stops.
        if (text.size() > kMaxDeviceIdStoreBytes) {
            bFailed = true;
            break;
        }
    }
    close(fd);
    if (bFailed) {
        VTQ_COMMON::Trace("IniDeviceIdStore: %s could not be read whole", m_strFilePath.c_str());
        return;
    }
    Parse(text);
    m_bRead = true;
}

// The section pointer stays valid while further sections are added, because std::map does not move
// its elements on insertion.
void CIniDeviceIdStore::Parse(const std::string& text)
{
    SECTION* section = nullptr;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = TrimSpace(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;

        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // For "[settings]", 10 characters long, this takes 8 from index 1. A lone "[" fails
            // the test for "]", so size - 2 is not computed for it; "[]" gives an empty name and
            // counts as malformed.
            const std::string name = line.back() == ']' ? TrimSpace(line.substr(1, line.size() - 2)) : std::string();
            if (name.empty()) {
                VTQ_COMMON::Trace("IniDeviceIdStore: line %zu: malformed section header ignored", lineNumber);
                section = nullptr;
            } else {
                // A header that appears again continues the section it named before, and a header
                // without values still creates a section that OpenGroup finds.
                section = &m_mapSections[LowerAscii(name)];
            }
            continue;
        }
        // Only the first '=' separates, so base64 padding stays in the value: "1 = abc==" gives
        // the name "1" and the value "abc==".
        const size_t equals = line.find('=');
        const std::string name = equals == std::string::npos ? std::string() : TrimSpace(line.substr(0, equals));
        if (name.empty()) {
            VTQ_COMMON::Trace("IniDeviceIdStore: line %zu: no \"name = value\", ignored", lineNumber);
            continue;
        }
        if (section == nullptr) {
            VTQ_COMMON::Trace("IniDeviceIdStore: line %zu: value outside a section ignored", lineNumber);
            continue;
        }
        if (!section->emplace(LowerAscii(name), TrimSpace(line.substr(equals + 1))).second) {
            VTQ_COMMON::Trace("IniDeviceIdStore: line %zu: repeated value name ignored", lineNumber);
        }
    }
}

// The pointer leads into m_mapSections, which no longer changes after construction.
const CIniDeviceIdStore::SECTION* CIniDeviceIdStore::FindSection(const std::string& name) const
{
    const auto found = m_mapSections.find(LowerAscii(name));
    return found == m_mapSections.end() ? nullptr : &found->second;
}

bool CIniDeviceIdStore::OpenGroup(const std::string& group)
{
    // The settings are no group, whatever a caller names.
    if (LowerAscii(group) == kSettingsSection) {
        return false;
    }
    return FindSection(group) != nullptr;
}

// Refuses the settings section itself rather than relying on an earlier OpenGroup. An overlong
// value is reported as if absent, and the caller's string is untouched on failure.
bool CIniDeviceIdStore::QueryValue(const std::string& group, const std::string& name, std::string& value)
{
    if (LowerAscii(group) == kSettingsSection) {
        return false;
    }
    const SECTION* section = FindSection(group);
    if (section == nullptr) {
        return false;
    }
    const auto found = section->find(LowerAscii(name));
    if (found == section->end() || found->second.size() > DEVICEID_MGR::kMaxDeviceIdValueBytes) {
        return false;
    }
    value = found->second;
    return true;
}

// Both constants are already lower case, as the map's keys are. Parsing has trimmed the value, so
// a key cannot begin or end with a blank.
bool CIniDeviceIdStore::GetGroupKey(std::string& passphrase)
{
    const SECTION* settings = FindSection(kSettingsSection);
    if (settings == nullptr) {
        return false;
    }
    const auto found = settings->find(kGroupKeyName);
    if (found == settings->end() || found->second.size() != DEVICEID_MGR::kGroupKeyChars) {
        return false;
    }
    for (const char ch : found->second) {
        // Spaces inside the key pass (0x20); control characters, DEL and bytes from 0x80 up do
        // not.
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) {
            return false;
        }
    }
    passphrase = found->second;
    return true;
}

}  // namespace VTQ_PLATFORM
