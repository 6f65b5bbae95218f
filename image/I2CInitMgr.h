// The I2C initial banks, 32 raw bytes each, carried through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VTQ_IMAGE {

constexpr uint32_t kI2CBankSize = 32;

struct _I2C_INIT_BANK {
    uint8_t btData[kI2CBankSize];
};

class CI2CInitMgr {
public:
    // Takes the banks from 0x100 of an image of `size` bytes. Result 0.
    int ParseI2CBanks(const uint8_t* image, uint32_t size);
    void AddI2CBank(const _I2C_INIT_BANK& bank);
    // Number of banks; also stored as the bank count.
    void GetI2CBankCount(uint32_t& n);
    // Result 1 when i is not smaller than the count, else 0.
    int GetI2CBank(uint32_t i, _I2C_INIT_BANK& out) const;
    // Writes all banks one after the other into bytes (room for `capacity` bytes);
    // size = 32 x count, or 0 with nothing written when they do not fit.
    void BuildI2CBanks(uint8_t* bytes, uint32_t capacity, uint32_t& size) const;
    bool GetExist() const { return m_bExist; }
    void ClearI2CBanks();
    const std::vector<std::pair<std::wstring, _I2C_INIT_BANK>>& Banks() const { return I2CBANK_MAP; }

private:
    std::vector<std::pair<std::wstring, _I2C_INIT_BANK>> I2CBANK_MAP;
    bool m_bExist = false;
    uint32_t m_dwCount = 0;
};

}  // namespace VTQ_IMAGE
