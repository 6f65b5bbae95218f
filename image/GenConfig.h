// The general configuration block (image bytes 0x000-0x0FF) and its decoded record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/EepromTypes.h"

namespace VTQ_IMAGE {

constexpr uint32_t kGenConfigSize = 256;   // the general configuration block
constexpr uint32_t kRomBufferSize = 4096;  // image holder and load buffer
static_assert(kRomBufferSize >= 2 * kLargestEepromSize, "the holders keep 0xFF past the largest image");
constexpr uint32_t kMaxImageSize = kLargestEepromSize;  // files, reads and writes move at most this
constexpr uint32_t kStringAreaOffset = 0x22;
constexpr uint32_t kStringAreaSize = 56;  // 0x22-0x59
constexpr uint8_t kSignature = 0xC7;

// The decoded general configuration block. A plain value type.
struct GEN_CONFIG {
    uint8_t btSignature;
    uint8_t btOptions;  // byte 0x01 as loaded; not written back
    uint16_t wVID;
    uint16_t wPID;
    uint8_t szStrings[64];       // product bytes then manufacturer bytes; first 56 mirror 0x22-0x59
    uint8_t szProduct[64];       // zero-terminated
    uint8_t szManufacturer[64];  // zero-terminated
    uint8_t btSerial[6];         // most significant byte first
    uint8_t btPlayVolume;        // 0..63
    uint8_t btRecordVolume;      // 0..63
    uint8_t btMixerVolume;       // 0..63
    uint8_t btMaxPowerGain;      // 0..63, plain (stored XOR 0x0D)
    uint8_t btMonitorMute;
    uint8_t btPlayTermType;
    uint8_t btPlayTermSubType;
    uint8_t btRecTermType;
    uint8_t btRecTermSubType;
    uint8_t btRec2TermType;
    uint8_t btRec2TermSubType;
    uint8_t btHpfR;             // 1: filter on (stored inverted)
    uint8_t btHpfL;             // 1: filter on
    uint8_t btProductLen;       // string length + 1
    uint8_t btManufacturerLen;  // string length + 1
    uint8_t btProductEnable;
    uint8_t btSerialEnable;
    uint8_t btManufacturerEnable;
    uint8_t btMicBoostControl;
    uint8_t btMicBoostDefault;
    uint8_t btGainA;  // 0..3
    uint8_t btGainB;  // 0..7
    uint8_t btGainC;  // 0..7
};

// The signature check: byte 0x00 is 0xC7 and byte 0x01 has bits 6..5 set.
bool IsValidSignature(const uint8_t* image);
bool IsValidSignature(const GEN_CONFIG& rec);

// Holds one GEN_CONFIG; decodes an image's general block into it.
class CGenConfigMgr {
public:
    void GetGenConfig(GEN_CONFIG& out) const { out = m_Rec; }
    void SetGenConfig(const GEN_CONFIG& rec) { m_Rec = rec; }
    // Decodes the 256-byte general block at `image`.
    void ParseGenConfig(const uint8_t* image);
    // Encodes the held record into the 256-byte general block at `image`,
    // keeping every bit the record does not own.
    void BuildGenConfig(uint8_t* image) const;

private:
    GEN_CONFIG m_Rec{};
};

}  // namespace VTQ_IMAGE
