// The read-only store of the device-ID groups (one section per group, values
// "1", "2", ...), and the group key setting. Implemented by platform/.
#pragma once

#include <string>

namespace DEVICEID_MGR {

constexpr size_t kMaxDeviceIdValueBytes = 2048;

class IDeviceIdStore {
public:
    virtual ~IDeviceIdStore() = default;
    // false: the group's section cannot be opened (missing group or store).
    virtual bool OpenGroup(const std::string& group) = 0;
    // The value `name` of the group; false when it is missing or longer than
    // kMaxDeviceIdValueBytes (reading stops there).
    virtual bool QueryValue(const std::string& group, const std::string& name, std::string& value) = 0;
    // The 8-character ASCII pass phrase the groups are enciphered with.
    // false: no key is set.
    virtual bool GetGroupKey(std::string& passphrase) = 0;
};

}  // namespace DEVICEID_MGR
