/*
 * Turns a CImageState into a plain IMAGE_SUMMARY and writes that summary as aligned text or as
 * JSON. SummariseImage copies what both outputs need, so neither of them goes back to the state.
 * Both walk the g_GenFields table and choose by a field's nValue: ShownText makes the text line,
 * PutValues the decoded JSON keys, so a new kind of value needs a case in both switches. The JSON
 * also holds the raw record next to the decoded values.
 */
#include "cli/ImageReport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "image/EditorTables.h"
#include "image/GainSteps.h"
#include "image/GenConfigFields.h"
#include "image/ImageFiles.h"
#include "image/RecordEdits.h"

namespace VTQ_CLI {
namespace {

using namespace VTQ_IMAGE;

constexpr uint32_t kEqOffsetByte = 0x8E;
// The record volume range is no field of its own: the record volume list's span moved
// by the record gain and MIC boost, which the host's record volume moves within.
constexpr const char* kRecordVolumeRangeNote =
    " (the span the host may set the record volume in, given the record gain and MIC boost)";

// Both numbers are passed to snprintf even when the format uses one, which printf allows. The
// format must take unsigned conversions only, and a result longer than 63 characters is cut.
std::string Format(const char* format, unsigned a, unsigned b = 0)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, format, a, b);
    return szText;
}

// Joins the two bytes as one four-digit number, the type first: 0x03 and 0x01 give "0x0301".
std::string TermPair(uint8_t type, uint8_t subType) { return Format("0x%.2X%.2X", type, subType); }

// `item` is an index into `items`, negative when the pair was not found. That test has to come
// before the cast, which would turn a negative index into a huge one.
template <size_t N>
std::string DeviceText(int item, const std::array<TERM_TYPE, N>& items, uint8_t type, uint8_t subType)
{
    if (item < 0)
        return TermPair(type, subType) + " (not in the list)";
    return std::string(items[static_cast<size_t>(item)].szName) + " (" + TermPair(type, subType) + ")";
}

std::string OnOff(bool bFlag) { return bFlag ? "on" : "off"; }
std::string Enabled(bool bFlag) { return bFlag ? "enabled" : "disabled"; }

std::string VolumeText(uint8_t code)
{
    // The list runs opposite to the code, and only the low six bits choose the item, while the
    // text shows the whole byte. Code 69 (0x45) masks to 5, so it shows item 63 - 5 = 58 with
    // "(code 69)".
    return VolumeItemText(63 - static_cast<int>(code & 0x3F)) + Format(" (code %u)", code);
}

std::string RecordVolumeText(uint8_t code)
{
    // Unlike VolumeText this is a search and not arithmetic, so a code may have no item; its
    // number is then shown alone.
    const int nItem = FindRecordVolumeItem(code);
    if (nItem < 0)
        return Format("code %u (no list item)", code);
    return RecordVolumeItemText(nItem) + Format(" (code %u)", code);
}

// The number of a list text ("-6 dB", "-0.75 dB"); null for "Mute" or no text.
nlohmann::ordered_json DbValue(const std::string& text)
{
    char* pEnd = nullptr;
    // strtod stops at the unit, so "-0.75 dB" gives -0.75. When it converts nothing it leaves pEnd
    // at the start, which tells "Mute" (null) from a real "0 dB" (0.0).
    const double d = std::strtod(text.c_str(), &pEnd);
    if (text.empty() || pEnd == text.c_str())
        return nullptr;
    return d;
}

template <size_t N>
nlohmann::ordered_json DeviceName(int item, const std::array<TERM_TYPE, N>& items)
{
    // Null says only that the list has no such pair; PutValues writes the raw pair under the
    // field's second key, so nothing is lost.
    if (item < 0)
        return nullptr;
    return TermTypeWord(items[static_cast<size_t>(item)]);
}

// The name must be one that FindGenField knows, since the result is dereferenced at once. The
// callers pass the szEnable of a table entry.
const GEN_FIELD& Field(const char* name) { return *FindGenField(name); }

// A field's line of show, as the editor shows the value.
std::string ShownText(const GEN_FIELD& f, const GEN_CONFIG& r)
{
    // Get is called for number fields only. The serial, text and device cases read the record
    // themselves and do not use v.
    const unsigned v = f.IsNumber() ? f.Get(r) : 0;
    // Only the serial and text cases append this state; for other kinds it is built and dropped.
    const std::string enabled = f.szEnable ? " (" + Enabled(Field(f.szEnable).Get(r) != 0) + ")" : "";
    switch (f.nValue) {
    case VALUE_HEX_ID:
        return Format("0x%.4X", v);
    case VALUE_SERIAL:
        return FormatSerial(RecordSerial(r)) + enabled;
    case VALUE_TEXT:
        return "\"" + EscapedText(f.Text(r)) + "\"" + enabled;
    case VALUE_FLAG:
        return OnOff(v != 0);
    case VALUE_VOLUME_DB:
        return VolumeText(static_cast<uint8_t>(v));
    case VALUE_RECORD_VOLUME_DB:
        return RecordVolumeText(static_cast<uint8_t>(v));
    case VALUE_HEADPHONE_POWER:
        // The low six bits pick the item but the whole value is printed: 65 shows item 1 with
        // "(index 65)".
        return MaxPowerItemText(static_cast<int>(v & 0x3F)) + Format(" (index %u)", v);
    case VALUE_PLAY_DEVICE:
        return PlayDeviceText(r);
    case VALUE_RECORD_DEVICE:
        return RecordDeviceText(r);
    case VALUE_SECOND_INPUT:
        return TermPair(r.btRec2TermType, r.btRec2TermSubType);
    case VALUE_RECORD_GAIN:
        return RecordGainText(r);
    case VALUE_RAW:
        break;
    }
    return std::to_string(v);
}

// A field's keys of show --json "values": what the editor shows, with units in the
// names (_db).
void PutValues(const GEN_FIELD& f, const GEN_CONFIG& r, nlohmann::ordered_json& v)
{
    const unsigned code = f.IsNumber() ? f.Get(r) : 0;
    // ordered_json keeps an object's members in a vector, so adding a key can move them and leave
    // `first` dangling. Each case therefore assigns `first` before it touches the second key; keep
    // that order.
    nlohmann::ordered_json& first = v[f.szKeys[0]];
    switch (f.nValue) {
    case VALUE_HEX_ID:
        first = Format("0x%.4X", code);
        break;
    case VALUE_SERIAL:
        first = FormatSerial(RecordSerial(r));
        break;
    case VALUE_TEXT:
        first = std::string(f.Text(r));
        break;
    case VALUE_FLAG:
        first = code != 0;
        break;
    case VALUE_VOLUME_DB:
        first = DbValue(VolumeItemText(63 - static_cast<int>(code & 0x3F)));
        break;
    case VALUE_RECORD_VOLUME_DB: {
        const int nItem = FindRecordVolumeItem(static_cast<uint8_t>(code));
        // The explicit null gives both arms of the conditional the same type.
        first = nItem < 0 ? nlohmann::ordered_json(nullptr) : DbValue(RecordVolumeItemText(nItem));
        break;
    }
    case VALUE_HEADPHONE_POWER:
        first = DbValue(MaxPowerItemText(static_cast<int>(code & 0x3F)));
        break;
    case VALUE_PLAY_DEVICE:
        first = DeviceName(FindPlayTermItem(r.btPlayTermType, r.btPlayTermSubType), g_PlayTermTypes);
        v[f.szKeys[1]] = TermPair(r.btPlayTermType, r.btPlayTermSubType);
        break;
    case VALUE_RECORD_DEVICE:
        first = DeviceName(FindRecTermItem(r.btRecTermType, r.btRecTermSubType), g_RecTermTypes);
        v[f.szKeys[1]] = TermPair(r.btRecTermType, r.btRecTermSubType);
        break;
    case VALUE_SECOND_INPUT:
        first = TermPair(r.btRec2TermType, r.btRec2TermSubType);
        break;
    case VALUE_RECORD_GAIN: {
        const int nGain = FindGainIndex(r.btGainA, r.btGainB, r.btGainC);
        // An index at or past kRecGainStepCount means that the three codes give no listed step.
        // Both keys are then written as null, so a reader finds them in either case.
        if (nGain < kRecGainStepCount) {
            char szStep[32];
            FormatGainStep(nGain, szStep, sizeof szStep);
            first = DbValue(szStep);
            v[f.szKeys[1]] = nGain;
        } else {
            first = nullptr;
            v[f.szKeys[1]] = nullptr;
        }
        break;
    }
    case VALUE_RAW:
        first = code;
        break;
    }
    // Writes the enabling flag's keys right after the field's own. The recursion ends at a field
    // without szEnable, so these links in the table must not form a loop.
    if (f.szEnable)
        PutValues(Field(f.szEnable), r, v);
}

// The decoded side of show --json next to the raw record: every field with a line of
// its own, in the editor's order, then the record volume range.
nlohmann::ordered_json DecodedValues(const GEN_CONFIG& r)
{
    nlohmann::ordered_json v = nlohmann::ordered_json::object();
    // A field without a label gets no call of its own here, yet its keys can still appear as the
    // szEnable of another field.
    for (const GEN_FIELD& f : g_GenFields)
        if (f.szLabel)
            PutValues(f, r, v);
    std::string max, min;
    // Takes the same arguments as PrintImageText does, so the text and the JSON give the same
    // range; DbValue then drops the units.
    FormatRecordVolumeRange(FindGainIndex(r.btGainA, r.btGainB, r.btGainC), r.btMicBoostDefault != 0, max, min);
    v["record_volume_max_db"] = DbValue(max);
    v["record_volume_min_db"] = DbValue(min);
    return v;
}

void Line(std::ostream& out, const char* label, const std::string& value)
{
    // Pads the label to 24 columns. One of 24 characters or more would touch its value, and past
    // 31 it is cut.
    char szLabel[32];
    std::snprintf(szLabel, sizeof szLabel, "%-24s", label);
    out << szLabel << value << '\n';
}

}  // namespace

// The record comes from m_RecInternalOpt, but the signature and the EQ offset are read from the
// bytes of m_RomData, so the summary reflects both as they stand at the call.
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
    // The low six bits count units of 16 bytes; the upper two are masked off. A byte of 0x52 gives
    // 0x12 x 16 = 0x120, and the largest offset is 0x3F0.
    b.dwEqOffset = (state.m_RomData.Data()[kEqOffsetByte] & 0x3Fu) * 16u;
    return s;
}

std::string PlayDeviceText(const GEN_CONFIG& rec)
{
    return DeviceText(FindPlayTermItem(rec.btPlayTermType, rec.btPlayTermSubType), g_PlayTermTypes, rec.btPlayTermType,
                      rec.btPlayTermSubType);
}

std::string RecordDeviceText(const GEN_CONFIG& rec)
{
    return DeviceText(FindRecTermItem(rec.btRecTermType, rec.btRecTermSubType), g_RecTermTypes, rec.btRecTermType,
                      rec.btRecTermSubType);
}

std::string RecordGainText(const GEN_CONFIG& rec)
{
    const int nIndex = FindGainIndex(rec.btGainA, rec.btGainB, rec.btGainC);
    std::string codes = "codes A=" + std::to_string(rec.btGainA) + " B=" + std::to_string(rec.btGainB) +
                        " C=" + std::to_string(rec.btGainC);
    // This test guards FormatGainStep, which is called for listed steps only.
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
        // Without the cast a byte from 0x80 up could be negative as a char and would print as
        // eight hex digits instead of two.
        const auto u = static_cast<unsigned char>(ch);
        // The backslash is escaped too, as \x5C, so a backslash in the output always starts an
        // escape.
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
    // Null when the size matches no EEPROM type, so it is tested before it joins a string.
    const char* pszRom = GetRomSizeName(s.dwImageSize);
    Line(out, "Image size:", std::to_string(s.dwImageSize) + " bytes (" + (pszRom ? pszRom : "no EEPROM type") + ")");
    Line(out, "Signature:", s.bSignatureValid ? "valid" : "not valid");
    for (const GEN_FIELD& f : g_GenFields)
        if (f.szLabel)
            Line(out, f.szLabel, ShownText(f, r));
    std::string max, min;
    FormatRecordVolumeRange(FindGainIndex(r.btGainA, r.btGainB, r.btGainC), r.btMicBoostDefault != 0, max, min);
    Line(out, "Record volume range:", "max " + max + ", min " + min + kRecordVolumeRangeNote);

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

    // The raw record: numbers as they are, the texts as text, byte arrays as numbers.
    nlohmann::ordered_json& rec = j["record"];
    // `rec` refers into j, so this loop must finish before another key is added to j, which can
    // move the members.
    for (const GEN_FIELD* f : GenFieldsInRecordOrder()) {
        if (f->IsNumber())
            rec[f->Record.szName] = f->Get(r);
        else if (f->nStorage == STORE_TEXT)
            rec[f->Record.szName] = std::string(f->Text(r));
        else
            rec[f->Record.szName] = std::vector<uint8_t>(f->Bytes(r), f->Bytes(r) + f->Record.wSize);
    }

    j["values"] = DecodedValues(r);

    const BANKS_SUMMARY& b = s.banks;
    // Each braced list of name and value pairs becomes a JSON object. The counts and the offset
    // are written even for an absent bank, where the text says only "none".
    j["banks"] = {
        {"i2c_initial", {{"present", b.bI2CPresent}, {"count", b.nI2CCount}}},
        {"agc_ir",
         {{"present", b.bAgcIrPresent}, {"ir_enable", b.btIrEnable != 0}, {"nec_ir_gpo_number", b.btNecIrGpoNum}}},
        {"eq_extern", {{"present", b.bEqPresent}, {"count", b.nEqCount}, {"offset", b.dwEqOffset}}},
    };
    return j;
}

}  // namespace VTQ_CLI
