/*
 * Compares two buffers byte by byte and collects the differing offsets into inclusive ranges,
 * which the other functions count or turn into text. DiffBytes returns its ranges in ascending
 * order and without overlap, so CountBytes can simply add up their lengths.
 */
#include "image/ByteRanges.h"

#include <algorithm>
#include <cstdio>

namespace VTQ_IMAGE {

std::vector<BYTE_RANGE> DiffBytes(const uint8_t* a, size_t nA, const uint8_t* b, size_t nB)
{
    std::vector<BYTE_RANGE> vRanges;
    const size_t nMax = std::max(nA, nB);
    for (size_t i = 0; i < nMax; ++i) {
        // The length tests come first, so neither buffer is read past its end.
        const bool bDiffers = i >= nA || i >= nB || a[i] != b[i];
        if (!bDiffers)
            continue;
        const auto dw = static_cast<uint32_t>(i);
        // A range grows only while offsets are adjacent: differences at 3, 4, 5 and 9 become {3,
        // 5} and {9, 9}.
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
    // Both ends are included, hence the + 1: 0x05F - 0x040 + 1 = 32.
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

std::string FormatRangeList(const std::vector<BYTE_RANGE>& ranges, size_t maxShown)
{
    std::string text;
    // The longest text, two offsets of eight hex digits, takes 21 characters and the terminator.
    char szRange[32];
    for (size_t i = 0; i < ranges.size() && i < maxShown; ++i) {
        if (ranges[i].dwFirst == ranges[i].dwLast)
            std::snprintf(szRange, sizeof szRange, "0x%.3X", ranges[i].dwFirst);
        else
            std::snprintf(szRange, sizeof szRange, "0x%.3X-0x%.3X", ranges[i].dwFirst, ranges[i].dwLast);
        if (!text.empty())
            text += ", ";
        text += szRange;
    }
    if (ranges.size() > maxShown)
        text += ", ...";
    return text;
}

}  // namespace VTQ_IMAGE
