#include "image/GenConfig.h"

#include <algorithm>
#include <cstring>

namespace VTQ_IMAGE {
namespace {

// Byte positions of the general configuration block.
constexpr uint32_t kOffSignature = 0x00;
constexpr uint32_t kOffOptions = 0x01;
constexpr uint32_t kOffMicFlags = 0x02;
constexpr uint32_t kOffRec2Sub = 0x03;
constexpr uint32_t kOffTermSub = 0x04;
constexpr uint32_t kOffManufacturerLen = 0x07;
constexpr uint32_t kOffProductLen = 0x08;
constexpr uint32_t kOffVolume0 = 0x0D;
constexpr uint32_t kOffVolume1 = 0x0E;
constexpr uint32_t kOffVolume2 = 0x0F;
constexpr uint32_t kOffVID = 0x18;
constexpr uint32_t kOffPID = 0x1A;
constexpr uint32_t kOffSerial = 0x1C;
constexpr uint32_t kOffRecTermType = 0x90;
constexpr uint32_t kOffPlayTermType = 0x91;
constexpr uint32_t kOffGainB = 0xB3;
constexpr uint32_t kOffGainAHpf = 0xB5;
constexpr uint32_t kOffGainC = 0xB7;
constexpr uint32_t kOffMaxPower = 0xC9;

constexpr uint8_t kOptionsValidMask = 0x60;
constexpr uint8_t kMaxPowerXor = 0x0D;
// Up to this length byte both strings fit their 28-byte halves of the area.
constexpr uint8_t kHalfAreaLen = 29;

uint8_t Bit(uint8_t byte, int bit) { return static_cast<uint8_t>((byte >> bit) & 1u); }

// Replaces the bits of `mask` in `byte` with `value` shifted to `shift`.
void PutBits(uint8_t& byte, uint8_t mask, int shift, unsigned value)
{
    byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

// A length byte counts the string plus one; 0 means an empty string as well.
uint32_t StringBytes(uint8_t lengthByte) { return lengthByte == 0 ? 0u : lengthByte - 1u; }

size_t TerminatedLength(const uint8_t* text, size_t capacity)
{
    const void* pEnd = std::memchr(text, 0, capacity);
    return pEnd == nullptr ? capacity : static_cast<size_t>(static_cast<const uint8_t*>(pEnd) - text);
}

void CutStrings(GEN_CONFIG& rec)
{
    std::memset(rec.szProduct, 0, sizeof rec.szProduct);
    std::memset(rec.szManufacturer, 0, sizeof rec.szManufacturer);
    const uint8_t* pArea = rec.szStrings;  // the first 56 bytes mirror 0x22-0x59

    // The product never reaches past the area, whatever its length byte claims.
    const uint32_t dwProduct = std::min(StringBytes(rec.btProductLen), kStringAreaSize);
    std::memcpy(rec.szProduct, pArea, dwProduct);

    const uint32_t dwRoom = kStringAreaSize - dwProduct;
    uint32_t dwManufacturer;
    if (rec.btProductLen > kHalfAreaLen) {
        // A long product leaves the manufacturer everything up to 0x59.
        dwManufacturer = dwRoom;
    } else {
        // The encoder writes the manufacturer directly after the product, also when its
        // length byte exceeds 29, so it is read back from there.
        dwManufacturer = std::min(StringBytes(rec.btManufacturerLen), dwRoom);
    }
    std::memcpy(rec.szManufacturer, pArea + dwProduct, dwManufacturer);
}

}  // namespace

bool IsValidSignature(const uint8_t* image)
{
    return image[kOffSignature] == kSignature && (image[kOffOptions] & kOptionsValidMask) == kOptionsValidMask;
}

bool IsValidSignature(const GEN_CONFIG& rec)
{
    return rec.btSignature == kSignature && (rec.btOptions & kOptionsValidMask) == kOptionsValidMask;
}

void CGenConfigMgr::ParseGenConfig(const uint8_t* image)
{
    GEN_CONFIG& r = m_Rec;
    r = GEN_CONFIG{};
    r.btSignature = image[kOffSignature];
    r.btOptions = image[kOffOptions];
    r.btProductEnable = Bit(image[kOffOptions], 0);
    r.btSerialEnable = Bit(image[kOffOptions], 1);
    r.btManufacturerEnable = Bit(image[kOffOptions], 2);

    r.btMicBoostControl = Bit(image[kOffMicFlags], 4);
    r.btMicBoostDefault = Bit(image[kOffMicFlags], 5);
    r.btMonitorMute = Bit(image[kOffMicFlags], 6);

    r.btRec2TermSubType = static_cast<uint8_t>(image[kOffRec2Sub] >> 4);
    r.btPlayTermSubType = static_cast<uint8_t>(image[kOffTermSub] >> 4);
    r.btRecTermSubType = static_cast<uint8_t>(image[kOffTermSub] & 0x0F);
    r.btRecTermType = static_cast<uint8_t>(image[kOffRecTermType] & 0x0F);
    r.btRec2TermType = static_cast<uint8_t>(image[kOffRecTermType] >> 4);
    r.btPlayTermType = static_cast<uint8_t>(image[kOffPlayTermType] & 0x0F);

    r.btManufacturerLen = static_cast<uint8_t>(image[kOffManufacturerLen] >> 2);
    r.btProductLen = static_cast<uint8_t>(image[kOffProductLen] >> 2);

    r.btPlayVolume = static_cast<uint8_t>((image[kOffVolume0] >> 6) | ((image[kOffVolume1] & 0x0F) << 2));
    r.btRecordVolume = static_cast<uint8_t>((image[kOffVolume1] >> 4) | ((image[kOffVolume2] & 0x03) << 4));
    r.btMixerVolume = static_cast<uint8_t>(image[kOffVolume2] >> 2);

    r.wVID = static_cast<uint16_t>(image[kOffVID] | (image[kOffVID + 1] << 8));
    r.wPID = static_cast<uint16_t>(image[kOffPID] | (image[kOffPID + 1] << 8));
    std::memcpy(r.btSerial, image + kOffSerial, sizeof r.btSerial);

    r.btGainB = static_cast<uint8_t>((image[kOffGainB] >> 4) & 0x07);
    r.btGainA = static_cast<uint8_t>(image[kOffGainAHpf] >> 6);
    r.btHpfR = static_cast<uint8_t>(Bit(image[kOffGainAHpf], 5) ^ 1u);
    r.btHpfL = Bit(image[kOffGainAHpf], 4);
    r.btGainC = static_cast<uint8_t>((image[kOffGainC] >> 4) & 0x07);
    r.btMaxPowerGain = static_cast<uint8_t>((image[kOffMaxPower] & 0x3F) ^ kMaxPowerXor);

    std::memcpy(r.szStrings, image + kStringAreaOffset, kStringAreaSize);
    CutStrings(r);
}

void CGenConfigMgr::BuildGenConfig(uint8_t* image) const
{
    const GEN_CONFIG& r = m_Rec;
    image[kOffVID] = static_cast<uint8_t>(r.wVID & 0xFF);
    image[kOffVID + 1] = static_cast<uint8_t>(r.wVID >> 8);
    image[kOffPID] = static_cast<uint8_t>(r.wPID & 0xFF);
    image[kOffPID + 1] = static_cast<uint8_t>(r.wPID >> 8);

    PutBits(image[kOffManufacturerLen], 0xFC, 2, r.btManufacturerLen);
    PutBits(image[kOffProductLen], 0xFC, 2, r.btProductLen);

    // String bytes that would fall beyond 0x59 are dropped.
    uint8_t* pArea = image + kStringAreaOffset;
    std::memset(pArea, 0, kStringAreaSize);
    const size_t nProduct = std::min<size_t>(TerminatedLength(r.szProduct, sizeof r.szProduct), kStringAreaSize);
    std::memcpy(pArea, r.szProduct, nProduct);
    const uint32_t dwManufacturerAt = StringBytes(r.btProductLen);
    if (dwManufacturerAt < kStringAreaSize) {
        const size_t nManufacturer = std::min<size_t>(TerminatedLength(r.szManufacturer, sizeof r.szManufacturer),
                                                      kStringAreaSize - dwManufacturerAt);
        std::memcpy(pArea + dwManufacturerAt, r.szManufacturer, nManufacturer);
    }

    std::memcpy(image + kOffSerial, r.btSerial, sizeof r.btSerial);

    PutBits(image[kOffVolume0], 0xC0, 6, r.btPlayVolume & 0x03u);
    PutBits(image[kOffVolume1], 0x0F, 0, (r.btPlayVolume >> 2) & 0x0Fu);
    PutBits(image[kOffVolume1], 0xF0, 4, r.btRecordVolume & 0x0Fu);
    PutBits(image[kOffVolume2], 0x03, 0, (r.btRecordVolume >> 4) & 0x03u);
    PutBits(image[kOffVolume2], 0xFC, 2, r.btMixerVolume);
    PutBits(image[kOffMaxPower], 0x3F, 0, (r.btMaxPowerGain ^ kMaxPowerXor) & 0x3Fu);

    PutBits(image[kOffMicFlags], 0x10, 4, r.btMicBoostControl);
    PutBits(image[kOffMicFlags], 0x20, 5, r.btMicBoostDefault);
    PutBits(image[kOffMicFlags], 0x40, 6, r.btMonitorMute);

    PutBits(image[kOffRec2Sub], 0xF0, 4, r.btRec2TermSubType);
    PutBits(image[kOffTermSub], 0xF0, 4, r.btPlayTermSubType);
    PutBits(image[kOffTermSub], 0x0F, 0, r.btRecTermSubType);
    PutBits(image[kOffRecTermType], 0x0F, 0, r.btRecTermType);
    PutBits(image[kOffRecTermType], 0xF0, 4, r.btRec2TermType);
    PutBits(image[kOffPlayTermType], 0x0F, 0, r.btPlayTermType);

    PutBits(image[kOffGainAHpf], 0x20, 5, (r.btHpfR & 1u) ^ 1u);  // stored inverted
    PutBits(image[kOffGainAHpf], 0x10, 4, r.btHpfL);
    PutBits(image[kOffOptions], 0x01, 0, r.btProductEnable);
    PutBits(image[kOffOptions], 0x02, 1, r.btSerialEnable);
    PutBits(image[kOffOptions], 0x04, 2, r.btManufacturerEnable);

    PutBits(image[kOffGainAHpf], 0xC0, 6, r.btGainA);
    PutBits(image[kOffGainB], 0x70, 4, r.btGainB);
    PutBits(image[kOffGainC], 0x70, 4, r.btGainC);
}

}  // namespace VTQ_IMAGE
