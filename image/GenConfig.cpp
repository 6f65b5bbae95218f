#include "image/GenConfig.h"

#include <algorithm>
#include <cstring>

#include "image/GenConfigFields.h"

namespace VTQ_IMAGE {
namespace {

constexpr uint8_t kOptionsValidMask = 0x60;
// Up to this length byte both strings fit their 28-byte halves of the area.
constexpr uint8_t kHalfAreaLen = 29;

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

// String bytes that would fall beyond 0x59 are dropped.
void ComposeStrings(const GEN_CONFIG& r, uint8_t* image)
{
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
}

}  // namespace

bool IsValidSignature(const uint8_t* image)
{
    static const GEN_FIELD& signature = *FindGenField("btSignature");
    static const GEN_FIELD& options = *FindGenField("btOptions");
    GEN_CONFIG rec{};
    rec.btSignature = static_cast<uint8_t>(signature.Decode(image));
    rec.btOptions = static_cast<uint8_t>(options.Decode(image));
    return IsValidSignature(rec);
}

bool IsValidSignature(const GEN_CONFIG& rec)
{
    return rec.btSignature == kSignature && (rec.btOptions & kOptionsValidMask) == kOptionsValidMask;
}

void CGenConfigMgr::ParseGenConfig(const uint8_t* image)
{
    m_Rec = GEN_CONFIG{};
    for (const GEN_FIELD& f : g_GenFields) {
        if (f.IsNumber())
            f.Set(m_Rec, f.Decode(image));
        else if (f.nStorage == STORE_BYTES || f.nStorage == STORE_AREA)
            std::memcpy(f.Bytes(m_Rec), image + f.btBlockAt, f.btBlockBytes);
    }
    // The texts come out of the area by the length bytes, both decoded above.
    CutStrings(m_Rec);
}

void CGenConfigMgr::BuildGenConfig(uint8_t* image) const
{
    for (const GEN_FIELD& f : g_GenFields) {
        if (f.bReadOnly)
            continue;
        if (f.IsNumber())
            f.Encode(image, f.Get(m_Rec));
        else if (f.nStorage == STORE_BYTES)
            std::memcpy(image + f.btBlockAt, f.Bytes(m_Rec), f.btBlockBytes);
    }
    ComposeStrings(m_Rec, image);
}

}  // namespace VTQ_IMAGE
