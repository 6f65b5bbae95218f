// The per-collection descriptor walk the hidraw backend uses to find the chip's
// interface: any bytes as a descriptor. It parses exactly when the whole-descriptor
// walk does, no collection is longer than the whole, and a new top-level collection
// after a parsed descriptor is one more collection with its own lengths.
#include <vector>

#include "FuzzTargets.h"
#include "platform/hidraw/ReportDescriptor.h"

namespace VTQ_FUZZ {

int FuzzCollectionLengths(const uint8_t* data, size_t size)
{
    using VTQ_PLATFORM::REPORT_LENGTHS;
    std::vector<REPORT_LENGTHS> collections;
    const bool bParsed = VTQ_PLATFORM::ParseCollectionLengths(data, size, collections);
    REPORT_LENGTHS whole;
    FUZZ_CHECK(VTQ_PLATFORM::ParseReportLengths(data, size, whole) == bParsed);
    if (!bParsed) {
        FUZZ_CHECK(collections.empty());
        return 0;
    }
    bool bAnyNumbered = false;
    for (const REPORT_LENGTHS& c : collections) {
        FUZZ_CHECK(c.dwInputLength <= whole.dwInputLength && c.dwOutputLength <= whole.dwOutputLength);
        FUZZ_CHECK(c.dwInputLength != 1 && c.dwOutputLength != 1);
        bAnyNumbered = bAnyNumbered || c.bNumbered;
    }
    FUZZ_CHECK(bAnyNumbered == whole.bNumbered);
    // A report the whole walk counted is in some collection.
    if (whole.dwInputLength != 0 || whole.dwOutputLength != 0)
        FUZZ_CHECK(!collections.empty());

    // Closing what is open and adding a collection with one 8-byte output report of
    // its own (report ID 0x7E, not used elsewhere only by chance: so the bytes are
    // compared for the new collection alone).
    std::vector<uint8_t> more(data, data + size);
    for (int i = 0; i < 64; ++i)
        more.push_back(0xC0);  // End Collection, past any nesting the walk keeps
    more.insert(more.end(), {0xA4, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x7E, 0x75, 0x08, 0x95, 0x08, 0x91,
                             0x02, 0xC0, 0xB4});
    std::vector<REPORT_LENGTHS> grown;
    if (!VTQ_PLATFORM::ParseCollectionLengths(more.data(), more.size(), grown))
        return 0;  // a push the descriptor left too deep refuses the new one's push
    FUZZ_CHECK(grown.size() >= collections.size());
    FUZZ_CHECK(grown.size() <= collections.size() + 1);
    FUZZ_CHECK(!grown.empty() && grown.back().bNumbered);
    FUZZ_CHECK(grown.back().dwOutputLength >= 9);
    return 0;
}

}  // namespace VTQ_FUZZ
