// Loading a device-ID group and keeping the entries whose clear text agrees with
// their enciphered copy.
#include "devlib/deviceid/DeviceIdMgr.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "common/Trace.h"
#include "devlib/deviceid/Des.h"

namespace DEVICEID_MGR {
namespace {

constexpr char kBlank = ' ';
constexpr char kPartSeparator = ',';
constexpr int kCheckDone = 0;
constexpr int kCheckStoppedAtEmptyPart = 1;

// The pass phrase must be exactly 8 printable ASCII characters: anything else
// cannot match the tool that writes the groups.
bool KeyFromPassphrase(const std::string& passphrase, uint8_t key[kDesKeyBytes])
{
    if (passphrase.size() != kGroupKeyChars) {
        return false;
    }
    for (size_t i = 0; i < kGroupKeyChars; ++i) {
        const auto ch = static_cast<unsigned char>(passphrase[i]);
        // Space (0x20) is allowed; control characters, DEL and bytes from 0x80 up are refused.
        if (ch < 0x20 || ch > 0x7E) {
            return false;
        }
        key[i] = ch;
    }
    return true;
}

}  // namespace

int CDeviceIdMgr::Load(const std::string& groupName, IDeviceIdStore& store)
{
    if (!store.OpenGroup(groupName)) {
        VTQ_COMMON::Trace("DeviceIdMgr: group \"%s\" cannot be opened", groupName.c_str());
        return kLoadCannotOpen;
    }
    std::string passphrase;
    uint8_t key[kDesKeyBytes] = {};
    if (!store.GetGroupKey(passphrase) || !KeyFromPassphrase(passphrase, key)) {
        VTQ_COMMON::Trace("DeviceIdMgr: no valid group key for \"%s\"", groupName.c_str());
        return kLoadCannotOpen;
    }

    // Clear has to stay below both failure returns, because a Load that fails there must not lose
    // the entries held from before.
    Clear();
    for (unsigned n = 1;; ++n) {
        std::string value;
        // Values are numbered from "1" without gaps: the first one that cannot be read ends the
        // list, so with "1", "2" and "4" present only two entries are loaded.
        if (!store.QueryValue(groupName, std::to_string(n), value)) {
            break;
        }
        // A store may hand back more than the text: take it up to its terminator,
        // and never past the value limit.
        size_t length = value.size() < kMaxDeviceIdValueBytes ? value.size() : kMaxDeviceIdValueBytes;
        const void* terminator = std::memchr(value.data(), '\0', length);
        if (terminator != nullptr) {
            length = static_cast<size_t>(static_cast<const char*>(terminator) - value.data());
        }
        value.resize(length);
        m_vRawEntries.push_back(std::move(value));
    }

    const int check = CheckRawEntries(key);
    VTQ_COMMON::Trace("DeviceIdMgr: group \"%s\": %zu entries read, %zu accepted%s", groupName.c_str(),
                      m_vRawEntries.size(), m_mapAccepted.size(),
                      check == kCheckDone ? "" : ", check stopped at an entry with an empty part");
    return check == kCheckDone ? kLoadOk : kLoadMalformedEntry;
}

void CDeviceIdMgr::Clear()
{
    m_vRawEntries.clear();
    m_mapAccepted.clear();
}

// Accepts an entry when its second part deciphers to its first. An entry without a comma, or one
// that does not decipher or match, is skipped, while an empty part ends the whole pass and leaves
// later entries unchecked.
int CDeviceIdMgr::CheckRawEntries(const uint8_t key[8])
{
    // Load cuts values to 2048 bytes and Base64 turns 4 characters into at most 3 bytes, so the
    // deciphering needs less than 1536 bytes of this buffer.
    std::array<uint8_t, kDecodeBufferBytes> plain{};
    for (const std::string& raw : m_vRawEntries) {
        const size_t comma = raw.find(kPartSeparator);
        if (comma == std::string::npos) {
            continue;
        }
        const std::string identity = Trim(raw.substr(0, comma), kBlank);
        const std::string enciphered = Trim(raw.substr(comma + 1), kBlank);
        // Trim has already run, so a part made up of blanks alone counts as empty too.
        if (identity.empty() || enciphered.empty()) {
            return kCheckStoppedAtEmptyPart;
        }

        plain.fill(0);
        // plainLength is the room on entry and the byte count on return, so it must be reset for
        // each entry.
        size_t plainLength = plain.size();
        if (DecodeDeviceIdText(enciphered.data(), enciphered.size(), plain.data(), plainLength, key) != kDecodeOk) {
            continue;
        }
        // The plain text may carry its own terminator before the padding; only the bytes ahead of
        // the first zero are compared with the identity.
        const void* zero = std::memchr(plain.data(), 0, plainLength);
        const size_t textLength =
            zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - plain.data()) : plainLength;
        if (textLength != identity.size() || std::memcmp(plain.data(), identity.data(), textLength) != 0) {
            continue;
        }
        // emplace does not overwrite: when an identity occurs twice, the first accepted entry
        // stays.
        m_mapAccepted.emplace(identity, enciphered);
    }
    return kCheckDone;
}

int CDeviceIdMgr::DecodeDeviceIdText(const char* text, size_t length, uint8_t* out, size_t& outLength,
                                     const uint8_t key[8])
{
    if (text == nullptr || length == 0) {
        return kDecodeBadBase64;
    }
    // Decoded Base64 is shorter than its text, so `length` bytes are enough. The nothrow form lets
    // a failed allocation come back as a result code instead of an exception.
    const std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[length]);
    if (!decoded) {
        return kDecodeNoMemory;
    }
    size_t decodedLength = length;
    if (Base64Decode(text, length, decoded.get(), decodedLength) != kBase64Ok) {
        return kDecodeBadBase64;
    }
    // This must precede DesDecrypt, which replaces the room in outLength with the byte count.
    // DesDecrypt writes only after its checks pass, so a failed deciphering leaves zeros in `out`;
    // malformed Base64 returns earlier and leaves it as it was.
    if (out != nullptr) {
        std::memset(out, 0, outLength);
    }
    if (DesDecrypt(decoded.get(), decodedLength, out, outLength, key, kDesKeyBytes) != kDesOk) {
        return kDecodeDecipherFailed;
    }
    return kDecodeOk;
}

std::string Trim(const std::string& text, char ch)
{
    // Text that is empty or holds nothing but ch has no first position, and the subtraction below
    // would be meaningless for it.
    const size_t first = text.find_first_not_of(ch);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(ch);
    return text.substr(first, last - first + 1);
}

}  // namespace DEVICEID_MGR
