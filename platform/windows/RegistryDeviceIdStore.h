// The device-ID groups in the registry, as the group tool writes them: one key per
// group under HKEY_LOCAL_MACHINE\SOFTWARE, read in the 32-bit view, values "1",
// "2", ... of at most 2048 bytes. The group key is a setting beside them:
// HKEY_LOCAL_MACHINE\SOFTWARE\vtq4620, value group_key (8 ASCII characters), which
// only administrators can change.
#pragma once

#include <string>

#include "devlib/deviceid/IDeviceIdStore.h"

namespace VTQ_PLATFORM {

constexpr const char* kRegistryGroupsParent = "SOFTWARE\\";
constexpr const char* kRegistrySettingsKey = "vtq4620";
constexpr const char* kRegistryGroupKeyValue = "group_key";
// KEY_READ with KEY_WOW64_32KEY: the 32-bit view, whoever reads.
constexpr unsigned long kRegistryReadAccess = 0x20219;

class CRegistryDeviceIdStore final : public DEVICEID_MGR::IDeviceIdStore {
public:
    // parent: the key under HKEY_LOCAL_MACHINE that holds the group keys (tests give
    // one of their own).
    explicit CRegistryDeviceIdStore(std::string parent = kRegistryGroupsParent) : m_strParent(std::move(parent)) {}

    bool OpenGroup(const std::string& group) override;
    bool QueryValue(const std::string& group, const std::string& name, std::string& value) override;
    bool GetGroupKey(std::string& passphrase) override;

private:
    // The value as UTF-8, up to its terminator; false when missing or too long.
    bool ReadString(const std::string& key, const std::string& name, std::string& value) const;

    std::string m_strParent;
};

}  // namespace VTQ_PLATFORM
