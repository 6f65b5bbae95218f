#include "cli/ImageDiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/ConfigFields.h"
#include "cli/ImageReport.h"
#include "image/RecordEdits.h"

namespace VTQ_CLI {
namespace {

using VTQ_IMAGE::GEN_CONFIG;

std::string FieldValue(const CONFIG_FIELD& f, const GEN_CONFIG& rec)
{
    char szText[16];
    if (f.pwField)
        std::snprintf(szText, sizeof szText, "0x%.4X", f.Get(rec));
    else
        std::snprintf(szText, sizeof szText, "%u", f.Get(rec));
    return szText;
}

std::string Quoted(std::string_view text) { return "\"" + EscapedText(text) + "\""; }

std::string Serial(const GEN_CONFIG& rec)
{
    char szSerial[VTQ_IMAGE::kSerialDigits + 1];
    VTQ_IMAGE::FormatSerial(rec, szSerial);
    return szSerial;
}

}  // namespace

std::vector<FIELD_DIFF> DiffFields(const GEN_CONFIG& a, const GEN_CONFIG& b)
{
    std::vector<FIELD_DIFF> vDiffs;
    for (const CONFIG_FIELD& f : g_ConfigFields)
        if (f.Get(a) != f.Get(b))
            vDiffs.push_back({f.pszName, FieldValue(f, a), FieldValue(f, b)});
    if (VTQ_IMAGE::ProductText(a) != VTQ_IMAGE::ProductText(b))
        vDiffs.push_back({"szProduct", Quoted(VTQ_IMAGE::ProductText(a)), Quoted(VTQ_IMAGE::ProductText(b))});
    if (VTQ_IMAGE::ManufacturerText(a) != VTQ_IMAGE::ManufacturerText(b))
        vDiffs.push_back(
            {"szManufacturer", Quoted(VTQ_IMAGE::ManufacturerText(a)), Quoted(VTQ_IMAGE::ManufacturerText(b))});
    if (std::memcmp(a.btSerial, b.btSerial, sizeof a.btSerial) != 0)
        vDiffs.push_back({"btSerial", Serial(a), Serial(b)});
    return vDiffs;
}

nlohmann::ordered_json RangesToJson(const std::vector<BYTE_RANGE>& ranges)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const BYTE_RANGE& r : ranges)
        j.push_back({{"first", r.dwFirst}, {"last", r.dwLast}, {"bytes", r.dwLast - r.dwFirst + 1}});
    return j;
}

}  // namespace VTQ_CLI
