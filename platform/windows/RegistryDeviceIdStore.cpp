/*
 * Reads named string values from registry keys below one parent key and returns them as UTF-8.
 * Each lookup opens its key, queries it and closes it again, so no handle lives between calls and
 * a lookup does not depend on an earlier OpenGroup. Group values and the group key share one
 * reading routine, and the group key is checked further before it is handed out. The parent path
 * is the only state.
 */
#include "platform/windows/RegistryDeviceIdStore.h"

#include <windows.h>

#include <vector>

#include "common/Trace.h"
#include "common/WinText.h"
#include "devlib/deviceid/DeviceIdMgr.h"

namespace VTQ_PLATFORM {

namespace {

using VTQ_COMMON::WideFromUtf8;

// The caller owns the returned key and must close it; nullptr stands for any failure to open, be
// it a missing key or denied access.
HKEY OpenKey(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideFromUtf8(path).c_str(), 0, kRegistryReadAccess, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

}  // namespace

bool CRegistryDeviceIdStore::OpenGroup(const std::string& group)
{
    // The group name is appended directly, so the parent must end with its own backslash. The key
    // is opened only to prove that it can be read.
    HKEY key = OpenKey(m_strParent + group);
    if (key == nullptr) {
        VTQ_COMMON::Trace("registry: HKEY_LOCAL_MACHINE\\%s%s cannot be opened", m_strParent.c_str(), group.c_str());
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool CRegistryDeviceIdStore::ReadString(const std::string& keyPath, const std::string& name, std::string& value) const
{
    HKEY key = OpenKey(keyPath);
    if (key == nullptr)
        return false;
    // The group tool's values fit 2048 bytes with their terminator; a longer one ends
    // the reading, as the query into a buffer of that size fails for it.
    std::vector<wchar_t> buffer(DEVICEID_MGR::kMaxDeviceIdValueBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD type = REG_SZ;
    // Counted in bytes, in and out: the query takes the room from it and leaves the stored size
    // there.
    DWORD size = DEVICEID_MGR::kMaxDeviceIdValueBytes;
    const LSTATUS status = RegQueryValueExW(key, WideFromUtf8(name).c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    // Registry strings need not be stored with a terminator, so the scan stops at the first null
    // or at the returned size, whichever comes first. An empty value is a success with an empty
    // string.
    size_t length = 0;
    const size_t chars = size / sizeof(wchar_t);
    while (length < chars && buffer[length] != L'\0')
        ++length;
    value = VTQ_COMMON::Utf8FromWide(buffer.data(), length);
    return true;
}

bool CRegistryDeviceIdStore::QueryValue(const std::string& group, const std::string& name, std::string& value)
{
    return ReadString(m_strParent + group, name, value);
}

bool CRegistryDeviceIdStore::GetGroupKey(std::string& passphrase)
{
    std::string key;
    if (!ReadString(m_strParent + kRegistrySettingsKey, kRegistryGroupKeyValue, key) ||
        key.size() != DEVICEID_MGR::kGroupKeyChars)
        return false;
    // Only printable ASCII passes, space (0x20) to tilde (0x7E). The cast matters: where char is
    // signed, bytes from 0x80 up would otherwise compare as negative.
    for (const char ch : key)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
            return false;
    passphrase = key;
    return true;
}

}  // namespace VTQ_PLATFORM
