// The report descriptor parser of the hidraw backend: any bytes as a descriptor.
// A descriptor that parses keeps parsing when one more input item follows it, and
// its input report can only grow by that (its output report stays).
#include <vector>

#include "FuzzTargets.h"
#include "platform/hidraw/ReportDescriptor.h"

namespace VTQ_FUZZ {

int FuzzReportDescriptor(const uint8_t* data, size_t size)
{
    using VTQ_PLATFORM::REPORT_LENGTHS;
    REPORT_LENGTHS first;
    const bool bParsed = VTQ_PLATFORM::ParseReportLengths(data, size, first);
    REPORT_LENGTHS again;
    FUZZ_CHECK(VTQ_PLATFORM::ParseReportLengths(data, size, again) == bParsed);
    FUZZ_CHECK(again.dwInputLength == first.dwInputLength && again.dwOutputLength == first.dwOutputLength);
    if (!bParsed)
        return 0;
    // A length counts the report ID byte, so a report that exists is at least 2 bytes.
    FUZZ_CHECK(first.dwInputLength != 1 && first.dwOutputLength != 1);

    std::vector<uint8_t> longer(data, data + size);
    longer.insert(longer.end(), {0x81, 0x02});  // Input (Data, Variable, Absolute)
    REPORT_LENGTHS grown;
    FUZZ_CHECK(VTQ_PLATFORM::ParseReportLengths(longer.data(), longer.size(), grown));
    FUZZ_CHECK(grown.dwInputLength >= first.dwInputLength);
    FUZZ_CHECK(grown.dwOutputLength == first.dwOutputLength);
    return 0;
}

}  // namespace VTQ_FUZZ
