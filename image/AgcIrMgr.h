// The 32-byte AGC/IR bank: decode, encode, new-bank defaults, presence.
#pragma once

#include <cstdint>

namespace VTQ_IMAGE {

constexpr uint32_t kAgcIrBankSize = 32;

class CAgcIrMgr {
public:
    CAgcIrMgr();
    // Takes the 32 bytes at image[offset]; the caller guarantees offset + 32 <= image size.
    void ParseAgcIr(const uint8_t* image, uint32_t offset);
    // Writes the fields as 32 bytes at image[offset]; same guarantee.
    void BuildAgcIr(uint8_t* image, uint32_t offset);
    void LoadAgcIrDefault();
    void ClearAgcIr();
    void SetExist(bool bExist) { m_bExist = bExist; }
    bool GetExist() const { return m_bExist; }

    uint8_t GetIrEnable() const;
    void SetIrEnable(uint8_t value);  // bit 0 of byte 30
    uint8_t GetNecIrGpoNum() const;
    void SetNecIrGpoNum(uint8_t value);  // low four bits of byte 11, upper half kept
    // The bank as it would be encoded (for display and tests).
    void GetBytes(uint8_t out[kAgcIrBankSize]) const;

private:
    uint8_t m_btBytes[kAgcIrBankSize];  // field storage, byte by byte
    bool m_bExist = false;
};

}  // namespace VTQ_IMAGE
