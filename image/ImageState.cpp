/*
 * Turns image bytes into the general record plus three kinds of extern banks, and composes them
 * back into image bytes. On the way in, the load buffer is copied into m_RomData, and records and
 * banks are parsed from that copy; on the way out, the holder's bytes form the base, the banks are
 * laid over them and the rest is filled with 0xFF. The banks sit back to back from 0x100 as I2C,
 * AGC/IR, EQ, so each position depends on the counts before it. ComposeBanks records the presence
 * flags that GetBanksSize reads, so it has to run first.
 */
#include "image/ImageState.h"

#include <algorithm>
#include <cstring>

#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_IMAGE {
namespace {

// ComposeOutputImage starts its fill at kGenConfigSize plus the bank bytes, which is the end of
// the banks only while kGenConfigSize equals this value.
constexpr uint32_t kFirstBank = 0x100;
constexpr uint32_t kEqFlagByte = 0x8D;  // bit 0: EQ extern banks present (read only)
constexpr uint8_t kEqPresentBit = 0x01;
constexpr uint32_t kEqOffsetByte = 0x8E;  // bits 5..0: EQ position / 16
constexpr uint8_t kEqOffsetMask = 0x3F;
constexpr uint32_t kEqOffsetUnit = 16;
constexpr uint32_t kBankFlagByte = 0x8F;  // bit 4 written, bit 7 read only
constexpr uint8_t kBanksPresentBit = 0x10;
constexpr uint8_t kBanksLoadBit = 0x80;

// Keeps bits 7..6 of the byte: with 0xFF there and eq = 0x180, the result is 0xC0 | 0x18 = 0xD8.
// The quotient is not masked, so a caller must pass a position whose sixteenth is at most 63, or
// it spills into the kept bits.
void PutEqOffset(uint8_t* out, uint32_t eq)
{
    out[kEqOffsetByte] = static_cast<uint8_t>((out[kEqOffsetByte] & ~kEqOffsetMask) | (eq / kEqOffsetUnit));
}

}  // namespace

// The load buffer is the one plain data member without an initializer in the class.
CImageState::CImageState() { std::memset(m_btLoadBuf, 0, sizeof m_btLoadBuf); }

void CImageState::LoadDefaultImage()
{
    m_dwReadRomSize = kGenConfigSize;
    m_dwImageSize = kGenConfigSize;
    m_nImageSource = 1;
    CleanAllData();
    // CleanAllData leaves the AGC/IR bank alone, so it is cleared separately here.
    m_AgcIr.SetExist(false);
    m_AgcIr.ClearAgcIr();
    m_bReadAGCFromOutSide = false;
    m_RomData.SetRomData(GetDefaultImage(), kGenConfigSize);
    m_RomData.ParseGenConfig();
    m_RomData.GetGenConfig(m_RecInternalOpt);
    m_RomData.GetGenConfig(m_RecLoadedOpt);
}

void CImageState::CleanAllData()
{
    m_I2CInit.ClearI2CBanks();
    m_EQGain.ClearEqBanks();
}

void CImageState::ApplyLoadedImage(IImageView& view)
{
    // Keeps the size within what ComposeOutputImage accepts.
    m_dwImageSize = std::min(m_dwImageSize, kMaxImageSize);
    // A failed signature does not stop the load: the message is shown and the image still becomes
    // the current one, only FillConfigControls is skipped.
    const bool bValid = IsValidSignature(m_btLoadBuf);
    if (!bValid)
        view.ShowImageMessage(VTQ_COMMON::MSG_NOT_VTQ_IMAGE);

    CleanAllData();
    // Copies the full 2048 bytes whatever m_dwImageSize says, so what the load buffer holds past
    // the image is taken in too.
    m_RomData.SetRomData(m_btLoadBuf, kMaxImageSize);
    m_RomData.ParseGenConfig();
    m_RomData.GetGenConfig(m_RecInternalOpt);
    m_RomData.GetGenConfig(m_RecLoadedOpt);
    if (bValid)
        view.FillConfigControls(m_RecLoadedOpt);

    // The banks are read from the holder's buffer, whose bytes past 2048 are 0xFF, so
    // the lists end at the latest there.
    const uint8_t* pImage = m_RomData.Data();
    const uint8_t btFlags = pImage[kBankFlagByte];
    // Both bits are needed: 0x90 reads the banks, 0x80 or 0x10 alone does not.
    if ((btFlags & kBanksLoadBit) && (btFlags & kBanksPresentBit)) {
        m_I2CInit.ParseI2CBanks(pImage, kRomBufferSize);
        uint32_t nI2C = 0;
        m_I2CInit.GetI2CBankCount(nI2C);
        // The AGC/IR bank has no recorded position; it follows the last I2C bank, so those have to
        // be parsed and counted first.
        m_AgcIr.ParseAgcIr(pImage, kFirstBank + kI2CBankSize * nI2C);
        m_AgcIr.SetExist(true);
        m_bReadAGCFromOutSide = true;
    } else {
        m_bReadAGCFromOutSide = false;
    }
    VTQ_COMMON::Trace("m_bReadAGCFromOutSide = %d", m_bReadAGCFromOutSide ? 1 : 0);

    if (pImage[kEqFlagByte] & kEqPresentBit)
        m_EQGain.ParseEqBanks(pImage, kRomBufferSize);

    view.FillAgcIrControls();
}

int CImageState::BuildOutputImage(uint8_t out[kMaxImageSize])
{
    // The edited record goes into the holder first, because composing starts from the holder's
    // bytes.
    m_RomData.SetGenConfig(m_RecInternalOpt);
    m_RomData.BuildGenConfig();
    return ComposeOutputImage(out);
}

int CImageState::ComposeOutputImage(uint8_t out[kMaxImageSize])
{
    if (m_dwImageSize > kMaxImageSize)
        return COMPOSE_IMAGE_TOO_LONG;
    // Has to come before ComposeBanks, which changes only some bits of bytes 0x8E and 0x8F and
    // keeps the rest from here.
    m_RomData.GetRomData(out);
    const int nResult = ComposeBanks(out);
    if (nResult != COMPOSE_OK)
        return nResult;
    uint32_t n = 0;
    GetBanksSize(n);
    // With 64 bytes of banks in a 512-byte image, bytes 320 to 511 become 0xFF, which also wipes
    // leftovers of earlier, longer banks. With no banks and a size of 256 nothing is filled.
    if (kGenConfigSize + n < m_dwImageSize) {
        std::memset(out + kGenConfigSize + n, 0xFF, m_dwImageSize - kGenConfigSize - n);
        VTQ_COMMON::Trace("nNotUsedSize = %d", static_cast<int>(m_dwImageSize - kGenConfigSize - n));
    }
    return COMPOSE_OK;
}

int CImageState::ComposeBanks(uint8_t out[kMaxImageSize])
{
    m_bEQBankExist = m_EQGain.GetExist();
    m_bI2CBankExist = m_I2CInit.GetExist();
    m_bAgcIrBankExist = m_AgcIr.GetExist();
    uint32_t nEq = 0;
    uint32_t nI2C = 0;
    m_EQGain.GetEqBankCount(nEq);
    m_I2CInit.GetI2CBankCount(nI2C);

    // An absent bank kind takes no bytes, so the next kind moves down into its place.
    const uint32_t dwI2CBytes = m_bI2CBankExist ? kI2CBankSize * nI2C : 0;
    const uint32_t dwAgc = kFirstBank + dwI2CBytes;
    const uint32_t dwEq = dwAgc + (m_bAgcIrBankExist ? kAgcIrBankSize : 0);
    const uint32_t dwEnd = dwEq + (m_bEQBankExist ? kEqBankSize * nEq : 0);
    const uint32_t dwRoom = std::min(m_dwImageSize, kMaxImageSize);
    // Without banks dwEnd stays at 0x100, and the first test lets that through even for an image
    // shorter than 256 bytes.
    if (dwEnd > kFirstBank && dwEnd > dwRoom) {
        VTQ_COMMON::Trace("[ComposeBanks] banks end at %u, past the image of %u bytes", dwEnd, dwRoom);
        return COMPOSE_BANKS_TOO_LONG;
    }
    // The highest position that fits is 63 x 16 = 1008; 1024 gives 64 and does not.
    const bool bEqOffsetFits = dwEq / kEqOffsetUnit <= kEqOffsetMask;
    if (m_bEQBankExist && !bEqOffsetFits) {
        VTQ_COMMON::Trace("[ComposeBanks] EQ extern banks at 0x%X cannot be recorded in byte 0x8E", dwEq);
        return COMPOSE_EQ_OFFSET;
    }

    if (m_bI2CBankExist) {
        uint32_t dwWritten = 0;
        // This builder gets a pointer to the first bank, while the AGC/IR and EQ builders get the
        // image start and an offset.
        m_I2CInit.BuildI2CBanks(out + kFirstBank, kMaxImageSize - kFirstBank, dwWritten);
    }
    if (m_bAgcIrBankExist) {
        // For a bank that did not come with the loaded image, the holder's old bytes are zeroed
        // before BuildAgcIr writes; for a loaded one they stay underneath.
        if (!m_bReadAGCFromOutSide)
            std::memset(out + dwAgc, 0x00, kAgcIrBankSize);
        m_AgcIr.BuildAgcIr(out, dwAgc);
        out[kBankFlagByte] |= kBanksPresentBit;
    } else {
        out[kBankFlagByte] &= static_cast<uint8_t>(~kBanksPresentBit);
    }
    // Without EQ extern banks nobody reads the position; one too far for six bits is
    // then left as it was rather than recorded wrong.
    if (bEqOffsetFits)
        PutEqOffset(out, dwEq);
    if (m_bEQBankExist) {
        uint32_t dwWritten = 0;
        m_EQGain.BuildEqBanks(out, dwEq, dwWritten);
    }
    return COMPOSE_OK;
}

void CImageState::GetBanksSize(uint32_t& n) const
{
    n = 0;
    if (m_bEQBankExist)
        n += kEqBankSize * static_cast<uint32_t>(m_EQGain.Banks().size());
    if (m_bI2CBankExist)
        n += kI2CBankSize * static_cast<uint32_t>(m_I2CInit.Banks().size());
    if (m_bAgcIrBankExist)
        n += kAgcIrBankSize;
}

EAgcRoom CImageState::CheckAgcRoom(uint32_t& newSize) const
{
    // Callers get the present size back unless the answer is AGC_ROOM_ASK_GROW.
    newSize = m_dwReadRomSize;
    if (!IsEepromSize(m_dwReadRomSize))
        return AGC_ROOM_FITS;  // no EEPROM type: never asks

    uint32_t dwBanks = kAgcIrBankSize;
    if (m_I2CInit.GetExist())
        dwBanks += kI2CBankSize * static_cast<uint32_t>(m_I2CInit.Banks().size());
    if (m_EQGain.GetExist())
        dwBanks += kEqBankSize * static_cast<uint32_t>(m_EQGain.Banks().size());
    const uint32_t dwNeeded = kGenConfigSize + dwBanks;

    // The new bank goes between the I2C banks and the EQ extern banks; when that
    // pushes the EQ position out of the six bits of byte 0x8E, no EEPROM type helps.
    if (m_EQGain.GetExist() && !m_EQGain.Banks().empty()) {
        // Same layout as in ComposeBanks, with the AGC/IR bank counted as present although it is
        // not switched on yet.
        uint32_t dwEq = kFirstBank + kAgcIrBankSize;
        if (m_I2CInit.GetExist())
            dwEq += kI2CBankSize * static_cast<uint32_t>(m_I2CInit.Banks().size());
        if (dwEq / kEqOffsetUnit > kEqOffsetMask)
            return AGC_ROOM_NONE;
    }

    // A 24C02 has no room for any bank beside the general block.
    if (m_dwReadRomSize > kGenConfigSize && dwNeeded <= m_dwReadRomSize)
        return AGC_ROOM_FITS;
    // The first larger type with enough room wins, so the table's order decides which size is
    // offered. At 512 with 600 bytes needed, 512 is passed over and 1024 fits.
    for (const EEPROM_TYPE& type : kEepromTypes)
        if (type.dwSize > m_dwReadRomSize && dwNeeded <= type.dwSize) {
            newSize = type.dwSize;
            return AGC_ROOM_ASK_GROW;
        }
    return AGC_ROOM_NONE;
}

}  // namespace VTQ_IMAGE
