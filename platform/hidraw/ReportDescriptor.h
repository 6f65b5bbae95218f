// Report lengths from a HID report descriptor, counted the way the chip's
// report types are defined: the longest input and output report in bytes,
// plus one byte for the report ID (counted whether or not the interface
// numbers its reports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VTQ_PLATFORM {

struct REPORT_LENGTHS {
    uint32_t dwInputLength = 0;   // 0: the interface has no input report
    uint32_t dwOutputLength = 0;  // 0: the interface has no output report
    bool bNumbered = false;       // the descriptor declares report IDs
};

// false when the descriptor is malformed (an item runs past the end, a pop
// without a push, a nesting deeper than the parser keeps).
bool ParseReportLengths(const uint8_t* descriptor, size_t length, REPORT_LENGTHS& out);

// The same, per top-level collection, in descriptor order: what one HID collection's
// capabilities give. Reports declared outside every collection count for the
// collection before them (or for one of their own when none came before).
bool ParseCollectionLengths(const uint8_t* descriptor, size_t length, std::vector<REPORT_LENGTHS>& out);

}  // namespace VTQ_PLATFORM
