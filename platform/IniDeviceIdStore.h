// The machine-wide store of the device-ID groups: one read-only INI file,
// <config dir>/deviceid-groups.ini, playing the part of the registry.
//
//   [settings]
//   group_key = <8 ASCII characters>
//   [VTQ AUDIO DeviceId Group]
//   1 = VID_XXXX&PID_4620 , <base64>
//   2 = ...
//
// Section and value names are matched without regard to ASCII case, as registry
// names are. Lines starting with ';' or '#' are comments. Lines that are neither a
// section header nor "name = value" are ignored, and so are values before the first
// section and under a malformed header; of two values with one name in a section the
// first counts. A missing or unreadable file leaves every group unopenable.
#pragma once

#include <map>
#include <string>

#include "devlib/deviceid/IDeviceIdStore.h"

namespace VTQ_PLATFORM {

constexpr const char* kDeviceIdStoreFileName = "deviceid-groups.ini";
constexpr const char* kConfigDirEnvironment = "VTQ4620_CONFIG_DIR";
constexpr const char* kSettingsSection = "settings";
constexpr const char* kGroupKeyName = "group_key";
// A store beyond this size is no configuration file and is not read at all.
constexpr size_t kMaxDeviceIdStoreBytes = 4 * 1024 * 1024;

class CIniDeviceIdStore final : public DEVICEID_MGR::IDeviceIdStore {
public:
    // Reads DefaultPath().
    CIniDeviceIdStore();
    // Reads the given file.
    explicit CIniDeviceIdStore(const std::string& filePath);

    // $VTQ4620_CONFIG_DIR/deviceid-groups.ini when that is set and not empty,
    // otherwise the build's configuration directory.
    static std::string DefaultPath();

    bool OpenGroup(const std::string& group) override;
    bool QueryValue(const std::string& group, const std::string& name, std::string& value) override;
    bool GetGroupKey(std::string& passphrase) override;

    // false when the file could not be read (missing, no regular file, too large).
    bool IsRead() const { return m_bRead; }
    const std::string& FilePath() const { return m_strFilePath; }

private:
    using SECTION = std::map<std::string, std::string>;

    void ReadFile();
    void Parse(const std::string& text);
    const SECTION* FindSection(const std::string& name) const;

    std::string m_strFilePath;
    bool m_bRead = false;
    // Keyed by lower-case section name, then lower-case value name.
    std::map<std::string, SECTION> m_mapSections;
};

}  // namespace VTQ_PLATFORM
