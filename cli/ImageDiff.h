// Comparing two images: the configuration fields that differ, by name, and the byte
// ranges that differ, written compactly ("0x040-0x05F (32 bytes)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/ByteRanges.h"
#include "image/GenConfig.h"

namespace VTQ_CLI {

struct FIELD_DIFF {
    std::string strName;
    std::string strA;
    std::string strB;
};

// The byte ranges live with the image, for the window's read-back box too.
using VTQ_IMAGE::BYTE_RANGE;
using VTQ_IMAGE::CountBytes;
using VTQ_IMAGE::DiffBytes;
using VTQ_IMAGE::FormatRange;

// Fields of the two records that differ, in record order, with both values as text.
std::vector<FIELD_DIFF> DiffFields(const VTQ_IMAGE::GEN_CONFIG& a, const VTQ_IMAGE::GEN_CONFIG& b);

// [{"first": 64, "last": 95, "bytes": 32}, ...]
nlohmann::ordered_json RangesToJson(const std::vector<BYTE_RANGE>& ranges);

}  // namespace VTQ_CLI
