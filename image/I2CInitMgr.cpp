/*
 * Collects 32-byte bank records from an image into an ordered list and writes them back as one
 * contiguous block. Parsing and AddI2CBank both append, so ClearI2CBanks comes first when earlier
 * banks must not remain.
 */
#include "image/I2CInitMgr.h"

#include <cstring>

namespace VTQ_IMAGE {
namespace {

constexpr uint32_t kBankFlagByte = 0x8F;  // bit 4: I2C initial and AGC/IR banks present
constexpr uint8_t kBanksPresentBit = 0x10;
constexpr uint32_t kFirstBank = 0x100;
constexpr uint32_t kEndByte = 31;  // bit 7 set: the record ends the list
constexpr uint8_t kEndBit = 0x80;

}  // namespace

int CI2CInitMgr::ParseI2CBanks(const uint8_t* image, uint32_t size)
{
    m_bExist = false;
    m_dwCount = 0;
    // The size test runs first, so byte 0x8F is read only when the image has at least 144 bytes.
    if (size <= kBankFlagByte || (image[kBankFlagByte] & kBanksPresentBit) == 0)
        return 0;
    m_bExist = true;
    // The last whole slot is left out: 2048 bytes give (2048 - 256) / 32 - 1 = 55 records. Below
    // 320 bytes the limit is 0, and the unsigned subtraction cannot wrap.
    const uint32_t dwLimit = size >= kFirstBank + 2 * kI2CBankSize ? (size - kFirstBank) / kI2CBankSize - 1 : 0;
    for (uint32_t i = 0; i < dwLimit; ++i) {
        const uint8_t* pRecord = image + kFirstBank + kI2CBankSize * i;
        if (pRecord[kEndByte] & kEndBit)
            break;
        _I2C_INIT_BANK bank{};
        std::memcpy(bank.btData, pRecord, kI2CBankSize);
        AddI2CBank(bank);
        ++m_dwCount;
    }
    return 0;
}

void CI2CInitMgr::AddI2CBank(const _I2C_INIT_BANK& bank)
{
    // The number is the list size before the append, so names start at Bank0.
    I2CBANK_MAP.emplace_back(L"I2C Initial Bank" + std::to_wstring(I2CBANK_MAP.size()), bank);
    m_bExist = true;
}

void CI2CInitMgr::GetI2CBankCount(uint32_t& n)
{
    n = static_cast<uint32_t>(I2CBANK_MAP.size());
    m_dwCount = n;
}

int CI2CInitMgr::GetI2CBank(uint32_t i, _I2C_INIT_BANK& out) const
{
    if (i >= I2CBANK_MAP.size())
        return 1;
    out = I2CBANK_MAP[i].second;
    return 0;
}

void CI2CInitMgr::BuildI2CBanks(uint8_t* bytes, uint32_t capacity, uint32_t& size) const
{
    const size_t nBytes = I2CBANK_MAP.size() * kI2CBankSize;
    // An empty list also ends with size 0, so 0 alone does not signal a misfit.
    if (nBytes > capacity) {
        size = 0;
        return;
    }
    for (size_t i = 0; i < I2CBANK_MAP.size(); ++i)
        std::memcpy(bytes + kI2CBankSize * i, I2CBANK_MAP[i].second.btData, kI2CBankSize);
    size = static_cast<uint32_t>(nBytes);
}

void CI2CInitMgr::ClearI2CBanks()
{
    I2CBANK_MAP.clear();
    m_bExist = false;
    m_dwCount = 0;
}

}  // namespace VTQ_IMAGE
