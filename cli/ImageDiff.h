// Comparing two images: the configuration fields that differ, by name, and the byte
// ranges that differ, written compactly ("0x040-0x05F (32 bytes)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/GenConfig.h"

namespace VTQ_CLI {

struct FIELD_DIFF {
    std::string strName;
    std::string strA;
    std::string strB;
};

struct BYTE_RANGE {
    uint32_t dwFirst;
    uint32_t dwLast;  // inclusive
};

// Fields of the two records that differ, in record order, with both values as text.
std::vector<FIELD_DIFF> DiffFields(const VTQ_IMAGE::GEN_CONFIG& a, const VTQ_IMAGE::GEN_CONFIG& b);

// Offsets where the two images differ, merged into runs; a byte present in only one of
// them (the images have different lengths) differs.
std::vector<BYTE_RANGE> DiffBytes(const uint8_t* a, size_t nA, const uint8_t* b, size_t nB);

// "0x040-0x05F (32 bytes)" or "0x040 (1 byte)".
std::string FormatRange(const BYTE_RANGE& range);
// The number of bytes the ranges cover.
size_t CountBytes(const std::vector<BYTE_RANGE>& ranges);
// [{"first": 64, "last": 95, "bytes": 32}, ...]
nlohmann::ordered_json RangesToJson(const std::vector<BYTE_RANGE>& ranges);

}  // namespace VTQ_CLI
