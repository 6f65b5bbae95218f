// The serial field through the general block's codec.
#include "production/ImageSerial.h"

#include <cstdio>

#include "image/GenConfig.h"

namespace VTQ_PRODUCTION {

// Decodes the block, changes the serial fields and builds it again in place, so pImage must hold a
// whole general block.
void PutSerial(uint8_t* pImage, uint64_t qwSerial)
{
    VTQ_IMAGE::CGenConfigMgr codec;
    codec.ParseGenConfig(pImage);
    VTQ_IMAGE::GEN_CONFIG rec{};
    codec.GetGenConfig(rec);
    // The highest byte goes first: with 6 bytes the shifts run from 40 down to 0, so 0x2A lands in
    // the last byte. Bits above the 48th are dropped.
    for (uint32_t i = 0; i < kSerialLength; ++i)
        rec.btSerial[i] = static_cast<uint8_t>(qwSerial >> (8 * (kSerialLength - 1 - i)));
    rec.btSerialEnable = 1;
    codec.SetGenConfig(rec);
    codec.BuildGenConfig(pImage);
}

// Returns the field's value even when the image has the serial switched off.
uint64_t GetSerial(const uint8_t* pImage)
{
    VTQ_IMAGE::CGenConfigMgr codec;
    codec.ParseGenConfig(pImage);
    VTQ_IMAGE::GEN_CONFIG rec{};
    codec.GetGenConfig(rec);
    uint64_t serial = 0;
    for (uint32_t i = 0; i < kSerialLength; ++i)
        serial = serial << 8 | rec.btSerial[i];
    return serial;
}

std::string FormatSerial(uint64_t qwSerial)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%012llX", static_cast<unsigned long long>(qwSerial));
    return buf;
}

bool ParseSerial(const std::string& szText, uint64_t& qwSerial, std::string& why)
{
    // With the length fixed first, the value cannot outgrow 48 bits in the loop below.
    if (szText.size() != 2 * kSerialLength) {
        why = "serial '" + szText + "' is not 12 hexadecimal digits";
        return false;
    }
    uint64_t value = 0;
    for (const char c : szText) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0) {
            why = "serial '" + szText + "' is not 12 hexadecimal digits";
            return false;
        }
        // Each digit moves the earlier ones up by 4 bits: a final "2A" gives 2 * 16 + 10 = 42.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    // Assigned only once every digit has passed, so a refused text leaves the caller's value
    // alone.
    qwSerial = value;
    return true;
}

}  // namespace VTQ_PRODUCTION
