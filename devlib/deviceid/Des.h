// Single DES on 8-byte blocks and the CBC chain the device-ID groups are
// enciphered with. Our own small code: no cryptographic library is linked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace DEVICEID_MGR {

constexpr size_t kDesBlockBytes = 8;
constexpr size_t kDesKeyBytes = 8;
constexpr size_t kDesRounds = 16;

// The key schedule of one key; the parity bits of the key bytes are ignored, as DES does.
class CDesCipher {
public:
    explicit CDesCipher(const uint8_t key[kDesKeyBytes]);
    void EncryptBlock(const uint8_t in[kDesBlockBytes], uint8_t out[kDesBlockBytes]) const;
    void DecryptBlock(const uint8_t in[kDesBlockBytes], uint8_t out[kDesBlockBytes]) const;

private:
    uint64_t Crypt(uint64_t block, bool bDecrypt) const;

    std::array<uint64_t, kDesRounds> m_vSubKeys{};
};

// CBC deciphering of whole blocks; `in` and `out` may be the same buffer.
// `length` must be a multiple of 8, `out` must hold `length` bytes.
void DesCbcDecryptBlocks(const CDesCipher& cipher, const uint8_t iv[kDesBlockBytes], const uint8_t* in, size_t length,
                         uint8_t* out);
// CBC enciphering of whole blocks, for making test data and round trips.
void DesCbcEncryptBlocks(const CDesCipher& cipher, const uint8_t iv[kDesBlockBytes], const uint8_t* in, size_t length,
                         uint8_t* out);

}  // namespace DEVICEID_MGR
