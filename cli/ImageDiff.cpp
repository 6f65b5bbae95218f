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

std::vector<BYTE_RANGE> DiffBytes(const uint8_t* a, size_t nA, const uint8_t* b, size_t nB)
{
    std::vector<BYTE_RANGE> vRanges;
    const size_t nMax = std::max(nA, nB);
    for (size_t i = 0; i < nMax; ++i) {
        const bool bDiffers = i >= nA || i >= nB || a[i] != b[i];
        if (!bDiffers)
            continue;
        const auto dw = static_cast<uint32_t>(i);
        if (!vRanges.empty() && vRanges.back().dwLast + 1 == dw)
            vRanges.back().dwLast = dw;
        else
            vRanges.push_back({dw, dw});
    }
    return vRanges;
}

std::string FormatRange(const BYTE_RANGE& range)
{
    char szText[64];
    const uint32_t n = range.dwLast - range.dwFirst + 1;
    if (n == 1)
        std::snprintf(szText, sizeof szText, "0x%.3X (1 byte)", range.dwFirst);
    else
        std::snprintf(szText, sizeof szText, "0x%.3X-0x%.3X (%u bytes)", range.dwFirst, range.dwLast, n);
    return szText;
}

size_t CountBytes(const std::vector<BYTE_RANGE>& ranges)
{
    size_t n = 0;
    for (const BYTE_RANGE& r : ranges)
        n += r.dwLast - r.dwFirst + 1;
    return n;
}

nlohmann::ordered_json RangesToJson(const std::vector<BYTE_RANGE>& ranges)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const BYTE_RANGE& r : ranges)
        j.push_back({{"first", r.dwFirst}, {"last", r.dwLast}, {"bytes", r.dwLast - r.dwFirst + 1}});
    return j;
}

}  // namespace VTQ_CLI
