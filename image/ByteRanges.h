// The byte ranges where two images differ, merged into runs, and their texts: the
// CLI's diff and verify and the window's read-back box all list them this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VTQ_IMAGE {

struct BYTE_RANGE {
    uint32_t dwFirst;
    uint32_t dwLast;  // inclusive
};

// Offsets where the two images differ, merged into runs; a byte present in only one of
// them (the images have different lengths) differs. Empty when they are equal.
std::vector<BYTE_RANGE> DiffBytes(const uint8_t* a, size_t nA, const uint8_t* b, size_t nB);

// "0x040-0x05F (32 bytes)" or "0x040 (1 byte)".
std::string FormatRange(const BYTE_RANGE& range);
// The number of bytes the ranges cover.
size_t CountBytes(const std::vector<BYTE_RANGE>& ranges);
// "0x010, 0x040-0x05F": the first maxShown ranges without byte counts (no words, for
// texts in either language), then ", ..." when there are more.
std::string FormatRangeList(const std::vector<BYTE_RANGE>& ranges, size_t maxShown);

}  // namespace VTQ_IMAGE
