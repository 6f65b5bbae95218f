// The EQ extern banks, 16 bytes each, decoded and encoded field by field.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VTQ_IMAGE {

constexpr uint32_t kEqBankSize = 16;

struct _EQ_EXTEND_BANK {
    uint16_t wValue0;
    uint16_t wValue1;
    uint16_t wValue2;
    uint16_t wValue3;
    uint16_t wValue4;
    uint8_t bFlag7;
    uint8_t bFlag5;
    uint8_t bFlag6;
    uint8_t bFlag4;
    uint8_t btByte14;
    uint8_t bLast;
    uint8_t btData[6];
};

void DecodeEqBank(const uint8_t* bytes, _EQ_EXTEND_BANK& out);
void EncodeEqBank(const _EQ_EXTEND_BANK& bank, uint8_t* bytes);

class CEQGainMgr {
public:
    // Takes the banks from an image of `size` bytes. Result 0.
    int ParseEqBanks(const uint8_t* image, uint32_t size);
    void AddEqBank(const _EQ_EXTEND_BANK& bank);
    void GetEqBankCount(uint32_t& n) const { n = static_cast<uint32_t>(BANK_MAP.size()); }
    // Result 1 when i is not smaller than the count, else 0.
    int GetEqBank(uint32_t i, _EQ_EXTEND_BANK& out) const;
    // Writes all banks at image[offset] onwards; size = 16 x count.
    // The caller guarantees offset + 16 x count <= the image's size.
    void BuildEqBanks(uint8_t* image, uint32_t offset, uint32_t& size) const;
    bool GetExist() const { return m_bExist; }
    void ClearEqBanks();
    const std::vector<std::pair<std::wstring, _EQ_EXTEND_BANK>>& Banks() const { return BANK_MAP; }

private:
    std::vector<std::pair<std::wstring, _EQ_EXTEND_BANK>> BANK_MAP;
    bool m_bExist = false;
    uint32_t m_dwCount = 0;
};

}  // namespace VTQ_IMAGE
