/*
 * Keeps one 32-byte bank as raw bytes and reads or changes its bit fields in place, so bits
 * without an accessor pass from ParseAgcIr to BuildAgcIr as they were, apart from the fixed bits
 * of bytes 10 and 31. The presence flag is separate state: parsing, loading defaults and clearing
 * leave it alone, so the caller has to set it.
 */
#include "image/AgcIrMgr.h"

#include <cstring>

namespace VTQ_IMAGE {
namespace {

constexpr uint32_t kByteRangeCtl = 10;  // bits 7..6 are always written as 0
constexpr uint8_t kRangeCtlMask = 0x3F;
constexpr uint32_t kByteNecGpo = 11;  // bits 3..0
constexpr uint8_t kNecGpoMask = 0x0F;
constexpr uint32_t kByteIrFlags = 30;  // bit 0
constexpr uint8_t kIrEnableMask = 0x01;
constexpr uint32_t kByteEnd = 31;  // bit 7 ends the I2C initial list; 6..0 written as ones
constexpr uint8_t kEndLowBits = 0x7F;

constexpr uint8_t kNewBank[kAgcIrBankSize] = {
    0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33, 0x00, 0x0C, 0x76, 0x16, 0x00,
    0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x00, 0xFF,
};

}  // namespace

CAgcIrMgr::CAgcIrMgr() { ClearAgcIr(); }

void CAgcIrMgr::ParseAgcIr(const uint8_t* image, uint32_t offset)
{
    std::memcpy(m_btBytes, image + offset, kAgcIrBankSize);
    m_btBytes[kByteRangeCtl] &= kRangeCtlMask;
}

void CAgcIrMgr::BuildAgcIr(uint8_t* image, uint32_t offset)
{
    // The stored byte is changed as well as the output; bit 7 keeps its value, so a cleared bank
    // encodes this byte as 0x7F.
    m_btBytes[kByteEnd] |= kEndLowBits;
    GetBytes(image + offset);
}

void CAgcIrMgr::LoadAgcIrDefault() { std::memcpy(m_btBytes, kNewBank, kAgcIrBankSize); }

void CAgcIrMgr::ClearAgcIr() { std::memset(m_btBytes, 0, kAgcIrBankSize); }

uint8_t CAgcIrMgr::GetIrEnable() const { return m_btBytes[kByteIrFlags] & kIrEnableMask; }

void CAgcIrMgr::SetIrEnable(uint8_t value)
{
    // Only bit 0 of value counts: passing 2 switches the flag off.
    m_btBytes[kByteIrFlags] =
        static_cast<uint8_t>((m_btBytes[kByteIrFlags] & ~kIrEnableMask) | (value & kIrEnableMask));
}

uint8_t CAgcIrMgr::GetNecIrGpoNum() const { return m_btBytes[kByteNecGpo] & kNecGpoMask; }

void CAgcIrMgr::SetNecIrGpoNum(uint8_t value)
{
    // With 0xA5 stored, a value of 0x13 gives 0xA0 | 0x03 = 0xA3.
    m_btBytes[kByteNecGpo] = static_cast<uint8_t>((m_btBytes[kByteNecGpo] & ~kNecGpoMask) | (value & kNecGpoMask));
}

void CAgcIrMgr::GetBytes(uint8_t out[kAgcIrBankSize]) const
{
    std::memcpy(out, m_btBytes, kAgcIrBankSize);
    out[kByteRangeCtl] &= kRangeCtlMask;
    out[kByteEnd] |= kEndLowBits;
}

}  // namespace VTQ_IMAGE
