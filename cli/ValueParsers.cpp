/*
 * Turns the texts typed for options into the codes and indexes an image stores, and refuses those
 * that match no list value. The dB parsers share ParseDb for the number, then accept it only if it
 * lies within a small tolerance of a list step, so nothing is rounded to a neighbour. A refusal
 * goes through Fail, which sets the reason and gives false. The validators wrap such checks for
 * CLI11, where an empty string means accepted and other text is the error; they leave the option's
 * text unchanged.
 */
#include "cli/ValueParsers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "image/EditorTables.h"
#include "image/EepromTypes.h"
#include "image/GainSteps.h"
#include "image/RecordEdits.h"

namespace VTQ_CLI {
namespace {

using namespace VTQ_IMAGE;

constexpr double kSame = 1e-6;  // list values are exact to far fewer digits
constexpr double kVolumeStepDb = 0.75;
constexpr double kPowerStepDb = 1.2;
// The item that stands for 0 dB. With steps of 1.2 dB, item 1 is (1 - 53) * 1.2 = -62.4 dB and
// item 63 is 12.0 dB.
constexpr int kPowerZeroItem = 53;
// Far below 0.01, so a text that is off by one in its second decimal does not match.
constexpr double kGainTwoDecimals = 0.0005;

std::string Trim(const std::string& text)
{
    const size_t nFirst = text.find_first_not_of(" \t");
    if (nFirst == std::string::npos)
        return {};
    const size_t nLast = text.find_last_not_of(" \t");
    return text.substr(nFirst, nLast - nFirst + 1);
}

// A decimal number with an optional " dB" after it; nothing else.
bool ParseDb(const std::string& text, double& value)
{
    std::string t = Trim(text);
    // The suffix is cut before the number is checked, and the rest trimmed again for the blank in
    // "-1.5 dB". A bare "dB" leaves nothing and is refused below.
    if (t.size() >= 2 && strcasecmp(t.c_str() + t.size() - 2, "dB") == 0)
        t = Trim(t.substr(0, t.size() - 2));
    // strtod alone would also take "inf", "nan", hexadecimal and exponent forms; this character
    // set keeps them out.
    if (t.empty() || t.find_first_not_of("+-.0123456789") != std::string::npos)
        return false;
    char* pEnd = nullptr;
    value = std::strtod(t.c_str(), &pEnd);
    // The end pointer refuses texts such as "1.2.3" or "1-2", where strtod stops early. The finite
    // test catches a run of digits too long for a double. value may have been written even when
    // the result is false.
    return pEnd == t.c_str() + t.size() && std::isfinite(value);
}

bool Fail(std::string& why, std::string text)
{
    why = std::move(text);
    return false;
}

}  // namespace

bool ParseHexId(const std::string& text, uint16_t& value, std::string& why)
{
    std::string t = text;
    // Needs a digit after the prefix: "0x" alone is not cut and goes to ParseHex16 as it stands.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (t.empty() || !ParseHex16(t, value))
        return Fail(why, "'" + text + "' is not 1 to 4 hexadecimal digits");
    return true;
}

bool ParseSerialDigits(const std::string& text, std::string& digits, std::string& why)
{
    // The digits are set into a throwaway record just to apply the setter's own rule; the caller
    // gets the text itself, not the bytes.
    GEN_CONFIG scratch{};
    if (!SetSerialFromHex(scratch, text))
        return Fail(why, "'" + text + "' is not up to 12 hexadecimal digits");
    digits = text;
    return true;
}

bool ParseVolumeDb(const std::string& text, uint8_t& code, std::string& why)
{
    double dValue = 0;
    if (ParseDb(text, dValue)) {
        // Finds the nearest item, which the test below then checks by computing back. -1.5 gives
        // item 2 and code 61; -1 also rounds to item 1, but that is -0.75 dB, so it is refused.
        const long nItem = std::lround(-dValue / kVolumeStepDb);
        if (nItem >= 0 && nItem < kVolumeItemCount &&
            std::fabs(-kVolumeStepDb * static_cast<double>(nItem) - dValue) < kSame) {
            code = static_cast<uint8_t>(63 - nItem);
            return true;
        }
    }
    return Fail(why, "'" + text + "' is not a volume of the list (0, -0.75, -1.5, ... -47.25 dB)");
}

bool ParseRecordVolumeDb(const std::string& text, uint8_t& code, std::string& why)
{
    double dValue = 0;
    if (ParseDb(text, dValue))
        for (const RECORD_VOLUME_ITEM& item : g_RecordVolumeTable)
            if (std::fabs(item.dB - dValue) < kSame) {
                code = item.btCode;
                return true;
            }
    return Fail(why, "'" + text + "' is not a record volume of the list (21.00, 20.25, ... -4.50 dB)");
}

bool ParseHeadphonePower(const std::string& text, uint8_t& index, std::string& why)
{
    const std::string t = Trim(text);
    if (strcasecmp(t.c_str(), "mute") == 0) {
        index = 0;
        return true;
    }
    // One or two bare digits are an index, not dB: "12" is item 12, while "12.0" and "12 dB" go to
    // the other branch and give item 63. "64" to "99" fail the range test and drop to the refusal.
    if (!t.empty() && t.size() <= 2 && t.find_first_not_of("0123456789") == std::string::npos) {
        index = static_cast<uint8_t>(std::atoi(t.c_str()));
        if (index < kMaxPowerItemCount)
            return true;
    } else {
        double dValue = 0;
        if (ParseDb(t, dValue)) {
            const long nItem = kPowerZeroItem + std::lround(dValue / kPowerStepDb);
            const double dItem = static_cast<double>(nItem - kPowerZeroItem) * kPowerStepDb;
            // Item 0 is left out because it is Mute and has no dB value; -63.6 dB would otherwise
            // reach it.
            if (nItem >= 1 && nItem < kMaxPowerItemCount && std::fabs(dItem - dValue) < kSame) {
                index = static_cast<uint8_t>(nItem);
                return true;
            }
        }
    }
    return Fail(why, "'" + text + "' is not a headphone power item (Mute, -62.4 ... 0 ... 12.0 dB, or index 0..63)");
}

bool ParseRecordGainDb(const std::string& text, int& index, std::string& why)
{
    double dValue = 0;
    if (ParseDb(text, dValue)) {
        // Table values are tried before the shown texts, so "-2.77" finds its step here, while
        // "-2.8" is 0.03 away from it and is left to the second pass.
        for (int i = 0; i < kRecGainStepCount; ++i)
            if (std::fabs(static_cast<double>(g_RecGainSteps[static_cast<size_t>(i)].fdbValue) - dValue) <
                kGainTwoDecimals) {
                index = i;
                return true;
            }
        // The list's one-decimal texts are unique, so the text names one step.
        for (int i = 0; i < kRecGainStepCount; ++i) {
            char szText[32];
            FormatGainStep(i, szText, sizeof szText);
            if (std::fabs(std::strtod(szText, nullptr) - dValue) < kGainTwoDecimals) {
                index = i;
                return true;
            }
        }
    }
    return Fail(why, "'" + text + "' is not a record gain step (13.5 dB down to -26.9 dB as the list shows them)");
}

CLI::Validator EepromTypeValidator()
{
    return CLI::Validator(
        [](std::string& text) {
            return VTQ_IMAGE::FindEepromTypeByName(text) != nullptr
                       ? std::string()
                       : "'" + text + "' is not " + VTQ_IMAGE::EepromTypeListText();
        },
        VTQ_IMAGE::EepromTypeChoices(), "EEPROM type");
}

CLI::Validator NonEmptyValidator()
{
    return CLI::Validator(
        [](std::string& text) {
            return text.empty() ? std::string("an empty value; give one, or leave the option out") : std::string();
        },
        "", "not empty");
}

bool CheckStationName(const std::string& text, std::string& why)
{
    constexpr size_t kMaxStationChars = 64;
    size_t nChars = 0;
    // i moves by bytes and nChars by characters, so 64 characters may take up to 256 bytes.
    for (size_t i = 0; i < text.size(); ++nChars) {
        const auto b = static_cast<uint8_t>(text[i]);
        // The length of the sequence a lead byte starts, and the least code point it may
        // carry (no over-long forms).
        const size_t nLen = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // Length 0 means a stray continuation byte or a lead byte of 0xF8 and up. The second test
        // stops a sequence cut off by the end of the text before the loop below reads past it.
        if (nLen == 0 || i + nLen > text.size())
            return Fail(why, "not UTF-8 text");
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
        // bytes. E4 B8 AD starts as 4, becomes 0x138, then 0x4E2D.
        uint32_t cp = nLen == 1 ? b : b & (0x7Fu >> nLen);
        for (size_t k = 1; k < nLen; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return Fail(why, "not UTF-8 text");
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Indexed by sequence length. C0 80 decodes to 0, below the 0x80 due for two bytes, and is
        // refused; so are surrogates and values above 0x10FFFF.
        constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[nLen] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return Fail(why, "not UTF-8 text");
        // C0 controls, DEL and the C1 controls.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            return Fail(why, "a control character (newline, tab, ...) in the name; printable characters only");
        i += nLen;
    }
    if (nChars == 0 || nChars > kMaxStationChars)
        return Fail(why, "1 to 64 characters");
    return true;
}

CLI::Validator StationNameValidator()
{
    return CLI::Validator(
        [](std::string& text) {
            std::string why;
            return CheckStationName(text, why) ? std::string() : why;
        },
        "NAME", "station name");
}

CLI::Validator MakeValidator(const std::string& name, std::function<bool(const std::string&, std::string&)> parse)
{
    // parse is captured by copy, so the validator still works after this function has returned.
    return CLI::Validator(
        [parse](std::string& value) {
            std::string why;
            return parse(value, why) ? std::string() : why;
        },
        name);
}

}  // namespace VTQ_CLI
