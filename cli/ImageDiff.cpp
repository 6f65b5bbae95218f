#include "cli/ImageDiff.h"

#include <cstdio>
#include <cstring>

#include "cli/ImageReport.h"
#include "image/GenConfigFields.h"
#include "image/SerialNumber.h"

namespace VTQ_CLI {
namespace {

using VTQ_IMAGE::GEN_CONFIG;
using VTQ_IMAGE::GEN_FIELD;

// A field's value as diff writes it: identifiers in hexadecimal, other numbers in
// decimal, texts quoted, and the serial number, the one byte array it reports, as its
// digits.
std::string FieldValue(const GEN_FIELD& f, const GEN_CONFIG& rec)
{
    char szText[16];
    switch (f.nStorage) {
    case VTQ_IMAGE::STORE_WORD:
        std::snprintf(szText, sizeof szText, "0x%.4X", f.Get(rec));
        return szText;
    case VTQ_IMAGE::STORE_CODE:
        std::snprintf(szText, sizeof szText, "%u", f.Get(rec));
        return szText;
    case VTQ_IMAGE::STORE_TEXT:
        return "\"" + EscapedText(f.Text(rec)) + "\"";
    case VTQ_IMAGE::STORE_BYTES:
    case VTQ_IMAGE::STORE_AREA:
        break;
    }
    return VTQ_IMAGE::FormatSerial(VTQ_IMAGE::RecordSerial(rec));
}

bool Differ(const GEN_FIELD& f, const GEN_CONFIG& a, const GEN_CONFIG& b)
{
    if (f.IsNumber())
        return f.Get(a) != f.Get(b);
    if (f.nStorage == VTQ_IMAGE::STORE_TEXT)
        return f.Text(a) != f.Text(b);
    return std::memcmp(f.Bytes(a), f.Bytes(b), f.Record.wSize) != 0;
}

}  // namespace

std::vector<FIELD_DIFF> DiffFields(const GEN_CONFIG& a, const GEN_CONFIG& b)
{
    std::vector<FIELD_DIFF> vDiffs;
    for (const GEN_FIELD* f : VTQ_IMAGE::GenFieldsInRecordOrder()) {
        // The area is what the two texts are cut from; its bytes show in the byte ranges.
        if (f->nStorage == VTQ_IMAGE::STORE_AREA)
            continue;
        if (Differ(*f, a, b))
            vDiffs.push_back({f->Record.szName, FieldValue(*f, a), FieldValue(*f, b)});
    }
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
