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

// Results of CDeviceIdMgr::Load.
constexpr int kLoadOk = 0;
constexpr int kLoadCannotOpen = 1;
constexpr int kLoadMalformedEntry = 2;

// Results of DecodeDeviceIdText.
constexpr int kDecodeOk = 0;
constexpr int kDecodeBadBase64 = 1;
constexpr int kDecodeDecipherFailed = 2;
constexpr int kDecodeNoMemory = -1;

// Results of Base64Decode.
constexpr int kBase64Ok = 0;
constexpr int kBase64BadLength = 1;
constexpr int kBase64NoRoom = 2;
constexpr int kBase64BadCharacter = 3;

// Results of DesDecrypt. There is no cryptographic context to acquire in our own
// code, so kDesNoContext is never returned; it keeps its number for callers.
constexpr int kDesOk = 0;
constexpr int kDesBadLength = -1;
constexpr int kDesNoContext = 1;
constexpr int kDesBadKey = 2;
constexpr int kDesBadBlock = 3;
constexpr int kDesNoRoom = 4;

// The group key is an 8-character ASCII pass phrase whose bytes are the DES key.
constexpr size_t kGroupKeyChars = 8;
// Room for the deciphered identity of one entry.
constexpr size_t kDecodeBufferBytes = 4096;

class CDeviceIdMgr {
public:
    // 0 loaded; 1 the group cannot be opened, or the store has no valid group key
    // (the group keeps what it held); 2 the check stopped at an entry with an empty
    // part (entries accepted before it stay).
    int Load(const std::string& groupName, IDeviceIdStore& store);
    void Clear();
    const std::vector<std::string>& RawEntries() const { return m_vRawEntries; }
    // Keyed by the clear-text identity.
    const std::map<std::string, std::string>& AcceptedEntries() const { return m_mapAccepted; }

    // `outLength`: the room in `out` on entry, the bytes produced on return; `out` is
    // zeroed (over its room) before the deciphering.
    // 0 done; 1 malformed Base64; 2 deciphering failed; -1 no memory.
    static int DecodeDeviceIdText(const char* text, size_t length, uint8_t* out, size_t& outLength,
                                  const uint8_t key[8]);

private:
    // 0 every entry was looked at; 1 an entry with an empty part stopped the check.
    int CheckRawEntries(const uint8_t key[8]);

    std::vector<std::string> m_vRawEntries;
    std::map<std::string, std::string> m_mapAccepted;
};

// RFC 4648 alphabet, complete groups of four, "=" padding in the last group only.
// `outLength`: room on entry, bytes produced on return.
// 0 done; 1 length 0 or no multiple of 4; 2 out has no room; 3 a character outside the alphabet.
int Base64Decode(const char* text, size_t length, uint8_t* out, size_t& outLength);
// DES-CBC with an all-zero IV; the PKCS#5 padding of the final block is removed.
// The key is the first 8 bytes of `key`, zero-filled when shorter. `outLength`: room
// on entry (at least `length` is needed), plain bytes produced on return.
// 0 done; -1 length no multiple of 8; 2 no key given; 3 a block failed to decipher
// (no block at all, or bad padding); 4 out is too small for the input length.
int DesDecrypt(const uint8_t* data, size_t length, uint8_t* out, size_t& outLength, const uint8_t* key,
               size_t keyLength);
// The text without leading and trailing occurrences of ch.
std::string Trim(const std::string& text, char ch);

}  // namespace DEVICEID_MGR
