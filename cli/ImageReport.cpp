#include "cli/ImageReport.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cli/ConfigFields.h"
#include "image/EditorTables.h"
#include "image/GainSteps.h"
#include "image/ImageFiles.h"
#include "image/RecordEdits.h"

namespace VTQ_CLI {
namespace {

using namespace VTQ_IMAGE;

constexpr uint32_t kEqOffsetByte = 0x8E;
constexpr const char* kPlayNames[] = {"Speaker", "Headset", "Headphone"};
constexpr const char* kRecordNames[] = {"Mic", "Headset", "Mic array"};

std::string Format(const char* format, unsigned a, unsigned b = 0)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, format, a, b);
    return szText;
}

std::string TermPair(uint8_t type, uint8_t subType) { return Format("0x%.2X%.2X", type, subType); }

std::string DeviceText(int item, const char* const* names, uint8_t type, uint8_t subType)
{
    if (item < 0)
        return TermPair(type, subType) + " (not in the list)";
    return std::string(names[item]) + " (" + TermPair(type, subType) + ")";
}

std::string OnOff(uint8_t flag) { return flag ? "on" : "off"; }
std::string Enabled(uint8_t flag) { return flag ? "enabled" : "disabled"; }

std::string VolumeText(uint8_t code)
{
    return VolumeItemText(63 - static_cast<int>(code & 0x3F)) + Format(" (code %u)", code);
}

std::string RecordVolumeText(uint8_t code)
{
    const int nItem = FindRecordVolumeItem(code);
    if (nItem < 0)
        return Format("code %u (no list item)", code);
    return RecordVolumeItemText(nItem) + Format(" (code %u)", code);
}

// The number of a list text ("-6 dB", "-0.75 dB"); null for "Mute" or no text.
nlohmann::ordered_json DbValue(const std::string& text)
{
    char* pEnd = nullptr;
    const double d = std::strtod(text.c_str(), &pEnd);
    if (text.empty() || pEnd == text.c_str())
        return nullptr;
    return d;
}

nlohmann::ordered_json DeviceName(int item, const char* const* names)
{
    if (item < 0)
        return nullptr;
    std::string name = names[item];
    for (char& ch : name)
        ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

// What the editor shows, with units in the field names (_db): the decoded side of
// show --json next to the raw record.
nlohmann::ordered_json DecodedValues(const GEN_CONFIG& r)
{
    nlohmann::ordered_json v = nlohmann::ordered_json::object();
    v["vid"] = Format("0x%.4X", r.wVID);
    v["pid"] = Format("0x%.4X", r.wPID);
    char szSerial[kSerialDigits + 1];
    FormatSerial(r, szSerial);
    v["serial"] = szSerial;
    v["serial_enabled"] = r.btSerialEnable != 0;
    v["product"] = std::string(ProductText(r));
    v["product_enabled"] = r.btProductEnable != 0;
    v["manufacturer"] = std::string(ManufacturerText(r));
    v["manufacturer_enabled"] = r.btManufacturerEnable != 0;
    v["play_volume_db"] = DbValue(VolumeItemText(63 - static_cast<int>(r.btPlayVolume & 0x3F)));
    const int nRecordVolume = FindRecordVolumeItem(r.btRecordVolume);
    v["record_volume_db"] =
        nRecordVolume < 0 ? nlohmann::ordered_json(nullptr) : DbValue(RecordVolumeItemText(nRecordVolume));
    v["monitor_volume_db"] = DbValue(VolumeItemText(63 - static_cast<int>(r.btMixerVolume & 0x3F)));
    v["headphone_power_db"] = DbValue(MaxPowerItemText(r.btMaxPowerGain & 0x3F));
    v["monitor_mute"] = r.btMonitorMute != 0;
    v["mic_boost_control"] = r.btMicBoostControl != 0;
    v["mic_boost_default"] = r.btMicBoostDefault != 0;
    v["hpf_r"] = r.btHpfR != 0;
    v["hpf_l"] = r.btHpfL != 0;
    v["play_device"] = DeviceName(FindPlayTermItem(r.btPlayTermType, r.btPlayTermSubType), kPlayNames);
    v["play_terminal"] = TermPair(r.btPlayTermType, r.btPlayTermSubType);
    v["record_device"] = DeviceName(FindRecTermItem(r.btRecTermType, r.btRecTermSubType), kRecordNames);
    v["record_terminal"] = TermPair(r.btRecTermType, r.btRecTermSubType);
    v["second_input_terminal"] = TermPair(r.btRec2TermType, r.btRec2TermSubType);
    const int nGain = FindGainIndex(r.btGainA, r.btGainB, r.btGainC);
    if (nGain < kRecGainStepCount) {
        char szStep[32];
        FormatGainStep(nGain, szStep, sizeof szStep);
        v["record_gain_db"] = DbValue(szStep);
        v["record_gain_step"] = nGain;
    } else {
        v["record_gain_db"] = nullptr;
        v["record_gain_step"] = nullptr;
    }
    std::string max, min;
    FormatRecordVolumeRange(nGain, r.btMicBoostDefault != 0, max, min);
    v["record_volume_max_db"] = DbValue(max);
    v["record_volume_min_db"] = DbValue(min);
    return v;
}

void Line(std::ostream& out, const char* label, const std::string& value)
{
    char szLabel[32];
    std::snprintf(szLabel, sizeof szLabel, "%-24s", label);
    out << szLabel << value << '\n';
}

}  // namespace

IMAGE_SUMMARY SummariseImage(const CImageState& state)
{
    IMAGE_SUMMARY s;
    s.rec = state.m_RecInternalOpt;
    s.dwImageSize = state.m_dwImageSize;
    s.bSignatureValid = IsValidSignature(state.m_RomData.Data());
    BANKS_SUMMARY& b = s.banks;
    b.bI2CPresent = state.m_I2CInit.GetExist();
    b.nI2CCount = static_cast<uint32_t>(state.m_I2CInit.Banks().size());
    b.bAgcIrPresent = state.m_AgcIr.GetExist();
    b.btIrEnable = state.m_AgcIr.GetIrEnable();
    b.btNecIrGpoNum = state.m_AgcIr.GetNecIrGpoNum();
    b.bEqPresent = state.m_EQGain.GetExist();
    b.nEqCount = static_cast<uint32_t>(state.m_EQGain.Banks().size());
    b.dwEqOffset = (state.m_RomData.Data()[kEqOffsetByte] & 0x3Fu) * 16u;
    return s;
}

std::string PlayDeviceText(const GEN_CONFIG& rec)
{
    return DeviceText(FindPlayTermItem(rec.btPlayTermType, rec.btPlayTermSubType), kPlayNames, rec.btPlayTermType,
                      rec.btPlayTermSubType);
}

std::string RecordDeviceText(const GEN_CONFIG& rec)
{
    return DeviceText(FindRecTermItem(rec.btRecTermType, rec.btRecTermSubType), kRecordNames, rec.btRecTermType,
                      rec.btRecTermSubType);
}

std::string RecordGainText(const GEN_CONFIG& rec)
{
    const int nIndex = FindGainIndex(rec.btGainA, rec.btGainB, rec.btGainC);
    std::string codes = "codes A=" + std::to_string(rec.btGainA) + " B=" + std::to_string(rec.btGainB) +
                        " C=" + std::to_string(rec.btGainC);
    if (nIndex >= kRecGainStepCount)
        return "none (" + codes + " give no positive gain)";
    char szStep[32];
    FormatGainStep(nIndex, szStep, sizeof szStep);
    return std::string(szStep) + " (" + codes + ", step " + std::to_string(nIndex) + ")";
}

std::string EscapedText(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u <= 0x7E && ch != '\\')
            out += ch;
        else
            out += Format("\\x%.2X", u);
    }
    return out;
}

void PrintImageText(const IMAGE_SUMMARY& s, std::ostream& out)
{
    const GEN_CONFIG& r = s.rec;
    const char* pszRom = GetRomSizeName(s.dwImageSize);
    Line(out, "Image size:", std::to_string(s.dwImageSize) + " bytes (" + (pszRom ? pszRom : "no EEPROM type") + ")");
    Line(out, "Signature:", s.bSignatureValid ? "valid" : "not valid");
    Line(out, "VID:", Format("0x%.4X", r.wVID));
    Line(out, "PID:", Format("0x%.4X", r.wPID));
    char szSerial[kSerialDigits + 1];
    FormatSerial(r, szSerial);
    Line(out, "Serial number:", std::string(szSerial) + " (" + Enabled(r.btSerialEnable) + ")");
    Line(out, "Product string:", "\"" + EscapedText(ProductText(r)) + "\" (" + Enabled(r.btProductEnable) + ")");
    Line(out, "Manufacturer string:",
         "\"" + EscapedText(ManufacturerText(r)) + "\" (" + Enabled(r.btManufacturerEnable) + ")");
    Line(out, "Play volume:", VolumeText(r.btPlayVolume));
    Line(out, "Record volume:", RecordVolumeText(r.btRecordVolume));
    Line(out, "Monitor volume:", VolumeText(r.btMixerVolume));
    Line(out, "Headphone power:", MaxPowerItemText(r.btMaxPowerGain & 0x3F) + Format(" (index %u)", r.btMaxPowerGain));
    Line(out, "Monitor mute:", OnOff(r.btMonitorMute));
    Line(out, "MIC boost control:", OnOff(r.btMicBoostControl));
    Line(out, "MIC boost default:", OnOff(r.btMicBoostDefault));
    Line(out, "MIC high-pass filter R:", OnOff(r.btHpfR));
    Line(out, "MIC high-pass filter L:", OnOff(r.btHpfL));
    Line(out, "Play device:", PlayDeviceText(r));
    Line(out, "Record device:", RecordDeviceText(r));
    Line(out, "Second input:", TermPair(r.btRec2TermType, r.btRec2TermSubType));
    Line(out, "Record gain:", RecordGainText(r));
    std::string max, min;
    FormatRecordVolumeRange(FindGainIndex(r.btGainA, r.btGainB, r.btGainC), r.btMicBoostDefault != 0, max, min);
    Line(out, "Record volume range:", "max " + max + ", min " + min);

    const BANKS_SUMMARY& b = s.banks;
    out << "Banks:\n";
    Line(out, "  I2C initial:", b.bI2CPresent ? std::to_string(b.nI2CCount) + " bank(s) from 0x100" : "none");
    Line(out, "  AGC/IR:",
         b.bAgcIrPresent
             ? std::string("present, IR ") + Enabled(b.btIrEnable) + Format(", NEC IR GPO number %X", b.btNecIrGpoNum)
             : "none");
    Line(out, "  EQ extern:",
         b.bEqPresent ? std::to_string(b.nEqCount) + " bank(s) at " + Format("0x%.3X", b.dwEqOffset) : "none");
}

nlohmann::ordered_json ImageToJson(const IMAGE_SUMMARY& s)
{
    const GEN_CONFIG& r = s.rec;
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["image_bytes"] = s.dwImageSize;
    const char* pszRom = GetRomSizeName(s.dwImageSize);
    j["eeprom"] = pszRom != nullptr ? nlohmann::ordered_json(pszRom) : nlohmann::ordered_json(nullptr);
    j["signature_valid"] = s.bSignatureValid;

    nlohmann::ordered_json& rec = j["record"];
    for (const CONFIG_FIELD& f : g_ConfigFields)
        rec[f.pszName] = f.Get(r);
    rec["szProduct"] = std::string(ProductText(r));
    rec["szManufacturer"] = std::string(ManufacturerText(r));
    rec["szStrings"] = std::vector<uint8_t>(r.szStrings, r.szStrings + sizeof r.szStrings);
    rec["btSerial"] = std::vector<uint8_t>(r.btSerial, r.btSerial + sizeof r.btSerial);

    j["values"] = DecodedValues(r);

    const BANKS_SUMMARY& b = s.banks;
    j["banks"] = {
        {"i2c_initial", {{"present", b.bI2CPresent}, {"count", b.nI2CCount}}},
        {"agc_ir",
         {{"present", b.bAgcIrPresent}, {"ir_enable", b.btIrEnable != 0}, {"nec_ir_gpo_number", b.btNecIrGpoNum}}},
        {"eq_extern", {{"present", b.bEqPresent}, {"count", b.nEqCount}, {"offset", b.dwEqOffset}}},
    };
    return j;
}

}  // namespace VTQ_CLI
