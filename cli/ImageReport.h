// What an image holds, as a person reads it: a plain summary of a CImageState, printed
// as text or turned into JSON. The summary is the data; the two formats only print it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "image/ImageState.h"

namespace VTQ_CLI {

struct BANKS_SUMMARY {
    bool bI2CPresent = false;
    uint32_t nI2CCount = 0;
    bool bAgcIrPresent = false;
    uint8_t btIrEnable = 0;
    uint8_t btNecIrGpoNum = 0;
    bool bEqPresent = false;
    uint32_t nEqCount = 0;
    uint32_t dwEqOffset = 0;  // byte 0x8E bits 5..0 x 16
};

struct IMAGE_SUMMARY {
    VTQ_IMAGE::GEN_CONFIG rec{};  // m_RecInternalOpt
    uint32_t dwImageSize = 0;
    bool bSignatureValid = false;
    BANKS_SUMMARY banks;
};

IMAGE_SUMMARY SummariseImage(const VTQ_IMAGE::CImageState& state);

// The texts the window's lists would show for a record's fields.
std::string PlayDeviceText(const VTQ_IMAGE::GEN_CONFIG& rec);
std::string RecordDeviceText(const VTQ_IMAGE::GEN_CONFIG& rec);
std::string RecordGainText(const VTQ_IMAGE::GEN_CONFIG& rec);
// A string field for a terminal: printable ASCII as it is, other bytes as \xNN.
std::string EscapedText(std::string_view bytes);

void PrintImageText(const IMAGE_SUMMARY& summary, std::ostream& out);
// The show --json fields: "image_bytes", "eeprom" (type name or null), "signature_valid",
// "record" (the GEN_CONFIG field names with their raw values, szProduct and szManufacturer
// as text), "values" (decoded, units in the names: "play_volume_db"), "banks".
nlohmann::ordered_json ImageToJson(const IMAGE_SUMMARY& summary);

}  // namespace VTQ_CLI
