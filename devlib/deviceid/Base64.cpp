// RFC 4648 Base64 decoding of the enciphered identities.
#include <array>

#include "devlib/deviceid/DeviceIdMgr.h"

namespace DEVICEID_MGR {
namespace {

constexpr uint8_t kNotInAlphabet = 0xFF;
constexpr size_t kGroupChars = 4;
constexpr size_t kGroupBytes = 3;

constexpr std::array<uint8_t, 256> MakeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    // Marking each entry first makes every byte outside the alphabet, '=' included, fail the check
    // in Base64Decode; a zero entry would pass as 'A'.
    for (auto& entry : table) {
        entry = kNotInAlphabet;
    }
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = i;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

int Base64Decode(const char* text, size_t length, uint8_t* out, size_t& outLength)
{
    if (text == nullptr || length == 0 || length % kGroupChars != 0) {
        return kBase64BadLength;
    }
    // "=" may end the last group only: "xx==" or "xxx=".
    size_t padding = 0;
    // The length is a nonzero multiple of 4 by now, so reading text[length - 2] stays inside the
    // text.
    if (text[length - 1] == '=') {
        padding = text[length - 2] == '=' ? 2 : 1;
    }
    const size_t dataChars = length - padding;
    for (size_t i = 0; i < dataChars; ++i) {
        if (kDecodeTable[static_cast<unsigned char>(text[i])] == kNotInAlphabet) {
            return kBase64BadCharacter;
        }
    }
    // Each padding character takes one byte off the last group: "TQ==" needs 4 / 4 * 3 - 2 = 1
    // byte.
    const size_t needed = length / kGroupChars * kGroupBytes - padding;
    if (out == nullptr || outLength < needed) {
        return kBase64NoRoom;
    }

    size_t produced = 0;
    uint32_t bits = 0;
    unsigned bitCount = 0;
    for (size_t i = 0; i < dataChars; ++i) {
        // For "TQ==", 19 and 16 give bits = 1232 with bitCount 12; shifting right by 4 yields 77,
        // 'M', and the 4 bits left over are dropped. Older bits may run off the top of the word,
        // as their bytes are already written.
        bits = (bits << 6) | kDecodeTable[static_cast<unsigned char>(text[i])];
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out[produced++] = static_cast<uint8_t>((bits >> bitCount) & 0xFFu);
        }
    }
    outLength = produced;
    return kBase64Ok;
}

}  // namespace DEVICEID_MGR
