// An in-memory device-ID store for the group tests.
#pragma once

#include <map>
#include <string>

#include "devlib/deviceid/IDeviceIdStore.h"

namespace VTQ_TEST {

// Tests fill the public members directly: group name to value name to text. QueryValue needs no
// earlier OpenGroup, which here only tells whether the group exists.
class CMemoryDeviceIdStore final : public DEVICEID_MGR::IDeviceIdStore {
public:
    bool OpenGroup(const std::string& group) override { return m_mapGroups.count(group) != 0; }
    bool QueryValue(const std::string& group, const std::string& name, std::string& value) override
    {
        // Uses find because operator[] would create the missing group and make OpenGroup answer
        // true afterwards.
        const auto g = m_mapGroups.find(group);
        if (g == m_mapGroups.end()) {
            return false;
        }
        const auto v = g->second.find(name);
        if (v == g->second.end()) {
            return false;
        }
        value = v->second;
        return true;
    }
    bool GetGroupKey(std::string& passphrase) override
    {
        // A store without a pass phrase is a different case from one whose pass phrase is empty.
        if (!m_bHasKey) {
            return false;
        }
        passphrase = m_strKey;
        return true;
    }

    std::map<std::string, std::map<std::string, std::string>> m_mapGroups;
    std::string m_strKey = "CHANGEME";
    bool m_bHasKey = true;
};

}  // namespace VTQ_TEST
