/*
 * Converts the serial between a number, its hexadecimal text and the six bytes in a record or an
 * image. FromBytes and ToBytes alone hold the byte order, so both places agree on it. For an
 * image, the offset and the enable bit come from the field table.
 */
#include "image/SerialNumber.h"

#include <cstdio>

#include "image/GenConfigFields.h"
#include "image/RecordEdits.h"

namespace VTQ_IMAGE {
namespace {

static_assert(sizeof(GEN_CONFIG::btSerial) == kSerialLength);

uint64_t FromBytes(const uint8_t* bt)
{
    uint64_t qwSerial = 0;
    for (uint32_t i = 0; i < kSerialLength; ++i)
        qwSerial = qwSerial << 8 | bt[i];
    return qwSerial;
}

void ToBytes(uint64_t qwSerial, uint8_t* bt)
{
    // The first byte takes bits 47 to 40 (shift 40), the last bits 7 to 0 (shift 0); higher bits
    // are dropped.
    for (uint32_t i = 0; i < kSerialLength; ++i)
        bt[i] = static_cast<uint8_t>(qwSerial >> (8 * (kSerialLength - 1 - i)));
}

const GEN_FIELD& SerialField()
{
    static const GEN_FIELD& field = *FindGenField("btSerial");
    return field;
}

}  // namespace

std::string FormatSerial(uint64_t qwSerial)
{
    // Even a full 64-bit number needs only 16 digits and the terminator.
    char szText[24];
    std::snprintf(szText, sizeof szText, "%012llX", static_cast<unsigned long long>(qwSerial));
    return szText;
}

bool ParseSerial(std::string_view text, uint64_t& qwSerial, std::string& why, size_t nMinDigits)
{
    uint64_t value = 0;
    if (text.size() < nMinDigits || !ParseHexDigits(text, kSerialDigits, value)) {
        why = "serial '" + std::string(text) + "' is not " + (nMinDigits == kSerialDigits ? "" : "up to ") +
              "12 hexadecimal digits";
        return false;
    }
    qwSerial = value;
    return true;
}

uint64_t RecordSerial(const GEN_CONFIG& rec) { return FromBytes(rec.btSerial); }

void SetRecordSerial(GEN_CONFIG& rec, uint64_t qwSerial) { ToBytes(qwSerial, rec.btSerial); }

uint64_t GetSerial(const uint8_t* pImage) { return FromBytes(pImage + SerialField().btBlockAt); }

void PutSerial(uint8_t* pImage, uint64_t qwSerial)
{
    static const GEN_FIELD& enable = *FindGenField(SerialField().szEnable);
    ToBytes(qwSerial, pImage + SerialField().btBlockAt);
    enable.Encode(pImage, 1);
}

}  // namespace VTQ_IMAGE
