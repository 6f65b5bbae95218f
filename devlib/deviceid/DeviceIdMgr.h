// One device-ID group: loaded from the store, every entry checked against its
// enciphered copy (Base64 of DES-CBC, zero IV, PKCS#5, under the group key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devlib/deviceid/IDeviceIdStore.h"

namespace DEVICEID_MGR {

class CDeviceIdMgr {
public:
    // 0 loaded; 1 the group cannot be opened (the group keeps what it held);
    // 2 the check stopped at a malformed entry (entries accepted before it stay).
    int Load(const std::string& groupName, IDeviceIdStore& store);
    void Clear();
    const std::vector<std::string>& RawEntries() const { return m_vRawEntries; }
    // Keyed by the clear-text identity.
    const std::map<std::string, std::string>& AcceptedEntries() const { return m_mapAccepted; }

    // 0 done; 1 malformed Base64; 2 deciphering failed; -1 no memory.
    static int DecodeDeviceIdText(const char* text, size_t length, uint8_t* out, size_t& outLength,
                                  const uint8_t key[8]);

private:
    int CheckRawEntries(const uint8_t key[8]);

    std::vector<std::string> m_vRawEntries;
    std::map<std::string, std::string> m_mapAccepted;
};

// 0 done; 1 length 0 or no multiple of 4; 2 out has no room; 3 a character outside the alphabet.
int Base64Decode(const char* text, size_t length, uint8_t* out, size_t& outLength);
// 0 done; -1 length no multiple of 8; 3 a block failed to decipher (bad padding);
// 4 out is too small for the input length.
int DesDecrypt(const uint8_t* data, size_t length, uint8_t* out, size_t& outLength, const uint8_t* key,
               size_t keyLength);
std::string Trim(const std::string& text, char ch);

}  // namespace DEVICEID_MGR
