// The numeric fields of GEN_CONFIG by name, in record order: the keys of `show --json`
// and the names `diff` reports. The byte arrays (strings, serial) are handled apart.
#pragma once

#include <array>
#include <cstdint>

#include "image/GenConfig.h"

namespace VTQ_CLI {

struct CONFIG_FIELD {
    const char* pszName;
    uint8_t VTQ_IMAGE::GEN_CONFIG::*pbtField;  // a byte field, or
    uint16_t VTQ_IMAGE::GEN_CONFIG::*pwField;  // a 16-bit field (shown in hex)
    unsigned Get(const VTQ_IMAGE::GEN_CONFIG& rec) const { return pwField ? rec.*pwField : rec.*pbtField; }
};

constexpr size_t kConfigFieldCount = 27;
extern const std::array<CONFIG_FIELD, kConfigFieldCount> g_ConfigFields;

}  // namespace VTQ_CLI
