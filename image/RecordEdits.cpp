/*
 * Turns editor input (hexadecimal text, list positions, strings) into changes of a GEN_CONFIG
 * record and reads its serial and strings back as text. Setters that can refuse input finish their
 * checks before the first write, so a false return never leaves a record half changed;
 * SetRecordStrings cuts long texts instead of refusing them. SetSerialFromHex goes through
 * ParseSerial, which itself relies on ParseHexDigits here, so a change to the digit rules reaches
 * serials too.
 */
#include "image/RecordEdits.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "image/EditorTables.h"
#include "image/GainSteps.h"

namespace VTQ_IMAGE {
namespace {

// An index into g_RecTermTypes, so it must follow any reordering of that table.
constexpr int kHeadsetItem = 1;

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

std::string_view Terminated(const uint8_t* text, size_t capacity)
{
    // The search stops at capacity: a field with no zero byte yields its full length. The view
    // points into the record and lasts only as long as it.
    const void* pEnd = std::memchr(text, 0, capacity);
    const size_t n = pEnd == nullptr ? capacity : static_cast<size_t>(static_cast<const uint8_t*>(pEnd) - text);
    return {reinterpret_cast<const char*>(text), n};
}

}  // namespace

bool ParseHexDigits(std::string_view text, size_t maxDigits, uint64_t& value)
{
    if (text.size() > maxDigits)
        return false;
    uint64_t v = 0;
    for (char ch : text) {
        const int digit = HexValue(ch);
        if (digit < 0)
            return false;
        // Earlier digits move up four bits: "1F" gives 1, then 1 << 4 | 15 = 31. Past 16 digits
        // the top ones would be lost, so maxDigits must stay within 16.
        v = v << 4 | static_cast<uint64_t>(digit);
    }
    value = v;
    return true;
}

bool ParseHex16(std::string_view text, uint16_t& value)
{
    uint64_t v = 0;
    if (!ParseHexDigits(text, 4, v))
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool SetSerialFromHex(GEN_CONFIG& rec, std::string_view digits)
{
    uint64_t qwSerial = 0;
    std::string why;
    if (!ParseSerial(digits, qwSerial, why, 0))
        return false;
    SetRecordSerial(rec, qwSerial);
    return true;
}

void FormatSerial(const GEN_CONFIG& rec, char out[kSerialDigits + 1])
{
    const std::string text = FormatSerial(RecordSerial(rec));
    // Six bytes give exactly 12 digits, so this copy ends with the terminator.
    std::memcpy(out, text.c_str(), kSerialDigits + 1);
}

void SetRecordStrings(GEN_CONFIG& rec, std::string_view product, std::string_view manufacturer)
{
    // Neither text may be a view into this record's own string fields, which are cleared before
    // the copy.
    const size_t nProduct = std::min(product.size(), kMaxStringBoxChars);
    const size_t nManufacturer = std::min(manufacturer.size(), kMaxStringBoxChars);
    rec.btProductLen = static_cast<uint8_t>(nProduct + 1);
    rec.btManufacturerLen = static_cast<uint8_t>(nManufacturer + 1);

    // copy_n, not memcpy: an empty view may carry a null pointer.
    std::memset(rec.szProduct, 0, sizeof rec.szProduct);
    std::copy_n(product.data(), nProduct, rec.szProduct);
    std::memset(rec.szManufacturer, 0, sizeof rec.szManufacturer);
    std::copy_n(manufacturer.data(), nManufacturer, rec.szManufacturer);

    // Nothing beyond the 64 bytes of the combined area.
    std::memset(rec.szStrings, 0, sizeof rec.szStrings);
    std::memcpy(rec.szStrings, rec.szProduct, nProduct);
    // At least 8, since nProduct is at most 56. With two texts of 40 bytes the room is 24, so
    // szStrings gets 24 bytes of the manufacturer while szManufacturer keeps all 40.
    const size_t nRoom = sizeof rec.szStrings - nProduct;
    std::memcpy(rec.szStrings + nProduct, rec.szManufacturer, std::min(nManufacturer, nRoom));
}

std::string_view ProductText(const GEN_CONFIG& rec) { return Terminated(rec.szProduct, sizeof rec.szProduct); }

std::string_view ManufacturerText(const GEN_CONFIG& rec)
{
    return Terminated(rec.szManufacturer, sizeof rec.szManufacturer);
}

bool IsPrintableAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
}

bool SetPlayDevice(GEN_CONFIG& rec, int item)
{
    if (item < 0 || item >= static_cast<int>(g_PlayTermTypes.size()))
        return false;
    const TERM_TYPE& t = g_PlayTermTypes[static_cast<size_t>(item)];
    rec.btPlayTermType = t.btType;
    rec.btPlayTermSubType = t.btSubType;
    return true;
}

bool SetRecordDevice(GEN_CONFIG& rec, int item)
{
    if (item < 0 || item >= static_cast<int>(g_RecTermTypes.size()))
        return false;
    const TERM_TYPE& t = g_RecTermTypes[static_cast<size_t>(item)];
    rec.btRecTermType = t.btType;
    rec.btRecTermSubType = t.btSubType;
    // Other picks leave the second pair as it was, even after an earlier Headset pick.
    if (item == kHeadsetItem) {
        rec.btRec2TermType = t.btType;
        rec.btRec2TermSubType = t.btSubType;
    }
    return true;
}

bool SetRecordGain(GEN_CONFIG& rec, int step)
{
    // Locals take the codes so that a refused step cannot touch the record.
    int a = 0, b = 0, c = 0;
    if (!GetGainCodes(step, a, b, c))
        return false;
    rec.btGainA = static_cast<uint8_t>(a);
    rec.btGainB = static_cast<uint8_t>(b);
    rec.btGainC = static_cast<uint8_t>(c);
    return true;
}

}  // namespace VTQ_IMAGE
