/*
 * Translates between packed 16-byte records in an image and a list of named banks. ParseEqBanks
 * finds the first record through two header bytes, decodes record after record and stops at the
 * one marked last, at a count limit or at the end of the image. BuildEqBanks encodes the list back
 * in the same order, but does not set those header bytes or the last marks; they remain the
 * caller's concern.
 */
#include "image/EQGainMgr.h"

#include <cstring>

namespace VTQ_IMAGE {
namespace {

constexpr uint32_t kBankFlagByte = 0x8D;    // bit 0: EQ extern banks present
constexpr uint32_t kBankOffsetByte = 0x8E;  // bits 5..0: start / 16
constexpr uint8_t kBankOffsetMask = 0x3F;
constexpr uint32_t kEqOffsetUnit = 16;
constexpr uint8_t kLastBit = 0x80;

// Two 12-bit values share three bytes, the middle one split between them: 0xABC and 0x123 are
// stored as BC 3A 12. HighPacked gets the address of the middle byte.
uint16_t LowPacked(const uint8_t* b) { return static_cast<uint16_t>(b[0] | ((b[1] & 0x0F) << 8)); }
uint16_t HighPacked(const uint8_t* b) { return static_cast<uint16_t>((b[0] >> 4) | (b[1] << 4)); }

void PutLowPacked(uint8_t* b, uint16_t v)
{
    // Each Put function keeps the half byte that belongs to its neighbour, so a pair can be
    // written in either order.
    b[0] = static_cast<uint8_t>(v & 0xFF);
    b[1] = static_cast<uint8_t>((b[1] & 0xF0) | ((v >> 8) & 0x0F));
}

void PutHighPacked(uint8_t* b, uint16_t v)
{
    b[0] = static_cast<uint8_t>((b[0] & 0x0F) | ((v & 0x0F) << 4));
    b[1] = static_cast<uint8_t>((v >> 4) & 0xFF);
}

uint8_t Bit(uint8_t byte, int bit) { return static_cast<uint8_t>((byte >> bit) & 1u); }

}  // namespace

void DecodeEqBank(const uint8_t* bytes, _EQ_EXTEND_BANK& out)
{
    out.wValue0 = LowPacked(bytes + 0);
    out.wValue1 = HighPacked(bytes + 1);
    out.wValue2 = LowPacked(bytes + 3);
    out.wValue3 = HighPacked(bytes + 4);
    out.wValue4 = LowPacked(bytes + 6);
    out.bFlag4 = Bit(bytes[7], 4);
    out.bFlag5 = Bit(bytes[7], 5);
    out.bFlag6 = Bit(bytes[7], 6);
    out.bFlag7 = Bit(bytes[7], 7);
    std::memcpy(out.btData, bytes + 8, sizeof out.btData);
    out.btByte14 = bytes[14];
    out.bLast = Bit(bytes[15], 7);
}

void EncodeEqBank(const _EQ_EXTEND_BANK& bank, uint8_t* bytes)
{
    // The helpers below merge into what is already there, so the record must start from zero. This
    // also makes bits 6..0 of byte 15 zero, since decoding does not keep them.
    std::memset(bytes, 0, kEqBankSize);
    PutLowPacked(bytes + 0, bank.wValue0);
    PutHighPacked(bytes + 1, bank.wValue1);
    PutLowPacked(bytes + 3, bank.wValue2);
    PutHighPacked(bytes + 4, bank.wValue3);
    PutLowPacked(bytes + 6, bank.wValue4);
    // The flags are merged in because the low half of this byte already holds the top bits of
    // wValue4.
    bytes[7] = static_cast<uint8_t>(bytes[7] | ((bank.bFlag4 & 1u) << 4) | ((bank.bFlag5 & 1u) << 5) |
                                    ((bank.bFlag6 & 1u) << 6) | ((bank.bFlag7 & 1u) << 7));
    std::memcpy(bytes + 8, bank.btData, sizeof bank.btData);
    bytes[14] = bank.btByte14;
    bytes[15] = (bank.bLast & 1u) ? kLastBit : 0;
}

int CEQGainMgr::ParseEqBanks(const uint8_t* image, uint32_t size)
{
    m_bExist = false;
    m_dwCount = 0;
    // The size test covers the flag byte as well, as it lies just before the offset byte.
    if (size <= kBankOffsetByte || (image[kBankFlagByte] & 0x01) == 0)
        return 0;
    m_bExist = true;
    // The start is stored in units of 16 bytes: 0x14 means 0x140, and the largest start is 63 * 16
    // = 1008.
    const uint32_t dwStart = (image[kBankOffsetByte] & kBankOffsetMask) * kEqOffsetUnit;
    // An image of 512 bytes allows (512 - 256) / 16 - 1 = 15 records. Below 288 bytes the limit is
    // 0, which also keeps the unsigned subtraction from wrapping.
    const uint32_t dwLimit = size >= 256 + 2 * kEqBankSize ? (size - 256) / kEqBankSize - 1 : 0;
    for (uint32_t i = 0; i < dwLimit; ++i) {
        const uint32_t dwAt = dwStart + kEqBankSize * i;
        if (dwAt + kEqBankSize > size)
            break;  // never a record past the end of the image
        _EQ_EXTEND_BANK bank{};
        DecodeEqBank(image + dwAt, bank);
        AddEqBank(bank);
        ++m_dwCount;
        // The test follows AddEqBank, so the record marked last is itself kept.
        if (bank.bLast)
            break;
    }
    return 0;
}

void CEQGainMgr::AddEqBank(const _EQ_EXTEND_BANK& bank)
{
    // The number is the list size before the insertion, so names start at "EQ Extern Bank0".
    BANK_MAP.emplace_back(L"EQ Extern Bank" + std::to_wstring(BANK_MAP.size()), bank);
    m_bExist = true;
}

int CEQGainMgr::GetEqBank(uint32_t i, _EQ_EXTEND_BANK& out) const
{
    if (i >= BANK_MAP.size())
        return 1;
    out = BANK_MAP[i].second;
    return 0;
}

void CEQGainMgr::BuildEqBanks(uint8_t* image, uint32_t offset, uint32_t& size) const
{
    size = static_cast<uint32_t>(BANK_MAP.size()) * kEqBankSize;
    for (size_t i = 0; i < BANK_MAP.size(); ++i)
        EncodeEqBank(BANK_MAP[i].second, image + offset + kEqBankSize * i);
}

void CEQGainMgr::ClearEqBanks()
{
    BANK_MAP.clear();
    m_bExist = false;
    m_dwCount = 0;
}

}  // namespace VTQ_IMAGE
