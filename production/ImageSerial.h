// The serial number field of an image: 48 bits, most significant byte first, at
// 0x1C-0x21, in use when the serial control byte at 0x01 says so.
#pragma once

#include <cstdint>
#include <string>

namespace VTQ_PRODUCTION {

constexpr uint32_t kSerialLength = 6;

// Puts the serial into the field and switches it on (the control byte's serial bit).
void PutSerial(uint8_t* pImage, uint64_t qwSerial);
uint64_t GetSerial(const uint8_t* pImage);
// "00A0B0C0D0E0": 12 upper-case hexadecimal digits.
std::string FormatSerial(uint64_t qwSerial);
// Exactly 12 hexadecimal digits (no 0x). false with why otherwise.
bool ParseSerial(const std::string& szText, uint64_t& qwSerial, std::string& why);

}  // namespace VTQ_PRODUCTION
