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
constexpr int kPowerZeroItem = 53;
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
    if (t.size() >= 2 && strcasecmp(t.c_str() + t.size() - 2, "dB") == 0)
        t = Trim(t.substr(0, t.size() - 2));
    if (t.empty() || t.find_first_not_of("+-.0123456789") != std::string::npos)
        return false;
    char* pEnd = nullptr;
    value = std::strtod(t.c_str(), &pEnd);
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
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (t.empty() || !ParseHex16(t, value))
        return Fail(why, "'" + text + "' is not 1 to 4 hexadecimal digits");
    return true;
}

bool ParseSerialDigits(const std::string& text, std::string& digits, std::string& why)
{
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
    if (!t.empty() && t.size() <= 2 && t.find_first_not_of("0123456789") == std::string::npos) {
        index = static_cast<uint8_t>(std::atoi(t.c_str()));
        if (index < kMaxPowerItemCount)
            return true;
    } else {
        double dValue = 0;
        if (ParseDb(t, dValue)) {
            const long nItem = kPowerZeroItem + std::lround(dValue / kPowerStepDb);
            const double dItem = static_cast<double>(nItem - kPowerZeroItem) * kPowerStepDb;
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

CLI::Validator MakeValidator(const std::string& name, std::function<bool(const std::string&, std::string&)> parse)
{
    return CLI::Validator(
        [parse](std::string& value) {
            std::string why;
            return parse(value, why) ? std::string() : why;
        },
        name);
}

}  // namespace VTQ_CLI
