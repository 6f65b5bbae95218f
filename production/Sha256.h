// SHA-256 of byte strings, for the record of what went into each board. Our own small
// implementation (FIPS 180-4), checked against the published test vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace VTQ_PRODUCTION {

class CSha256 {
public:
    CSha256();
    void Update(const uint8_t* pData, size_t nLength);
    // The digest; the object must not be updated afterwards.
    std::array<uint8_t, 32> Final();

private:
    void Block(const uint8_t* p);

    uint32_t m_dwState[8];
    uint8_t m_btBuffer[64];
    size_t m_nBuffered = 0;
    uint64_t m_qwBits = 0;
};

// The digest of nLength bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* pData, size_t nLength);

}  // namespace VTQ_PRODUCTION
