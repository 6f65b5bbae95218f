// DES-CBC deciphering with PKCS#5 padding, as the enciphered identities are made.
#include <cstring>

#include "devlib/deviceid/Des.h"
#include "devlib/deviceid/DeviceIdMgr.h"

namespace DEVICEID_MGR {
namespace {

constexpr uint8_t kZeroIv[kDesBlockBytes] = {};

// The pad length (1..8) of a plain final block, or 0 when the padding is bad.
size_t PaddingOf(const uint8_t block[kDesBlockBytes])
{
    const uint8_t pad = block[kDesBlockBytes - 1];
    if (pad == 0 || pad > kDesBlockBytes) {
        return 0;
    }
    for (size_t i = kDesBlockBytes - pad; i < kDesBlockBytes; ++i) {
        if (block[i] != pad) {
            return 0;
        }
    }
    return pad;
}

}  // namespace

int DesDecrypt(const uint8_t* data, size_t length, uint8_t* out, size_t& outLength, const uint8_t* key,
               size_t keyLength)
{
    if (length % kDesBlockBytes != 0) {
        return kDesBadLength;
    }
    if (key == nullptr) {
        return kDesBadKey;
    }
    // PKCS#5 always adds at least one byte, so there must be a final block to strip.
    if (data == nullptr || length == 0) {
        return kDesBadBlock;
    }
    uint8_t keyBytes[kDesKeyBytes] = {};
    std::memcpy(keyBytes, key, keyLength < kDesKeyBytes ? keyLength : kDesKeyBytes);
    const CDesCipher cipher(keyBytes);

    // The padding is decided by the last two cipher blocks alone, so a bad one is
    // found before anything is written to `out`.
    const uint8_t* lastBlock = data + length - kDesBlockBytes;
    const uint8_t* chain = length > kDesBlockBytes ? lastBlock - kDesBlockBytes : kZeroIv;
    uint8_t finalPlain[kDesBlockBytes];
    DesCbcDecryptBlocks(cipher, chain, lastBlock, kDesBlockBytes, finalPlain);
    const size_t padding = PaddingOf(finalPlain);
    if (padding == 0) {
        return kDesBadBlock;
    }
    if (out == nullptr || outLength < length) {
        return kDesNoRoom;
    }
    DesCbcDecryptBlocks(cipher, kZeroIv, data, length, out);
    outLength = length - padding;
    return kDesOk;
}

}  // namespace DEVICEID_MGR
