// The serial number: a 48-bit number kept most significant byte first in the record's
// btSerial (image bytes 0x1C-0x21) and written as 12 upper-case hexadecimal digits.
// The one formatter and the one parser of it, and its place in a record and an image,
// for the window's serial box, `show`, `diff`, `set --serial` and `program` alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/GenConfig.h"

namespace VTQ_IMAGE {

constexpr uint32_t kSerialLength = 6;  // bytes
constexpr size_t kSerialDigits = 2 * kSerialLength;
constexpr uint64_t kSerialMax = (uint64_t{1} << (8 * kSerialLength)) - 1;

// "00A0B0C0D0E0": 12 upper-case hexadecimal digits (more only for a number beyond 48
// bits, which no image holds, so that such a number is never shown cut).
std::string FormatSerial(uint64_t qwSerial);

// Hexadecimal digits (0-9, a-f, A-F) and nothing else, no more than 12 and no fewer than
// nMinDigits; fewer than 12 are right-aligned ("123" is 000000000123, no digit at all 0).
// The serial box and `set --serial` take 0 to 12 digits, a serial given in full (`program
// --serial-start`) exactly 12. False with why, and qwSerial untouched, for any other text.
bool ParseSerial(std::string_view text, uint64_t& qwSerial, std::string& why, size_t nMinDigits = kSerialDigits);

// The serial of a record and of an image (its general block), as a number.
uint64_t RecordSerial(const GEN_CONFIG& rec);
void SetRecordSerial(GEN_CONFIG& rec, uint64_t qwSerial);
uint64_t GetSerial(const uint8_t* pImage);
// Puts the serial into an image's six serial bytes and switches it on (the serial bit of
// byte 0x01); no other bit of the image changes.
void PutSerial(uint8_t* pImage, uint64_t qwSerial);

}  // namespace VTQ_IMAGE
