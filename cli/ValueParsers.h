// The values `set` accepts, read the way the editor's lists and boxes offer them, and
// CLI11 validators made from them so that a bad value is refused while parsing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

namespace VTQ_CLI {

// Each parser gives false and a one-line reason for a text that is no value of its list.

// 1 to 4 hexadecimal digits, with or without 0x.
bool ParseHexId(const std::string& text, uint16_t& value, std::string& why);
// Up to 12 hexadecimal digits (right-aligned into the six bytes).
bool ParseSerialDigits(const std::string& text, std::string& digits, std::string& why);
// Play or monitor volume in dB as the list shows it (0, -0.75, ... -47.25, "dB" optional),
// as its 6-bit code (63 - item).
bool ParseVolumeDb(const std::string& text, uint8_t& code, std::string& why);
// A record volume table value in dB (21, 20.25, ... -4.5), as its code.
bool ParseRecordVolumeDb(const std::string& text, uint8_t& code, std::string& why);
// Headphone power: "Mute", an item text in dB ("-62.4 dB" ... "0 dB" ... "12.0"), or a
// plain index 0..63 (so "0" is item 0, Mute, while "0 dB" is item 53).
bool ParseHeadphonePower(const std::string& text, uint8_t& index, std::string& why);
// A record gain step in dB, as the list shows it ("-2.8") or to two decimals ("-2.77").
bool ParseRecordGainDb(const std::string& text, int& index, std::string& why);

// The check of an EEPROM type option (--size, --eeprom): a name of the types' table,
// case-blind; else "'X' is not 24C02, 24C04, 24C08 or 24C16".
CLI::Validator EepromTypeValidator();

// The check of an option whose value names something (--db, --port, --since, ...):
// an empty value is refused, never taken for the option not given.
CLI::Validator NonEmptyValidator();

// A station's name: 1 to 64 characters (of UTF-8 text, counted as characters), all
// printable: no newline, tab or other control character.
bool CheckStationName(const std::string& text, std::string& why);
CLI::Validator StationNameValidator();

// A CLI11 validator that accepts exactly what `parse` accepts.
CLI::Validator MakeValidator(const std::string& name, std::function<bool(const std::string&, std::string&)> parse);

}  // namespace VTQ_CLI
