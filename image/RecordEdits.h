// The field changes of the configuration editor on a GEN_CONFIG record, free of any
// control: the window's handlers and the CLI's `set` both make their edits here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/GenConfig.h"
#include "image/SerialNumber.h"

namespace VTQ_IMAGE {

constexpr size_t kMaxStringBoxChars = 56;  // each string box, and the two together

// Hexadecimal digits (0-9, a-f, A-F) and nothing else, at most maxDigits of them (an
// empty text gives 0); false for any other text, and `value` is then left as it was.
bool ParseHexDigits(std::string_view text, size_t maxDigits, uint64_t& value);
// 1 to 4 hexadecimal digits (an empty text gives 0, as an empty box does); false for
// any other character or more digits, and `value` is then left as it was.
bool ParseHex16(std::string_view text, uint16_t& value);

// The serial box: up to 12 hexadecimal digits read by ParseSerial, stored right-aligned,
// most significant byte first ("123" gives 00 00 00 00 01 23; empty gives six zeros).
// False, and the record unchanged, for a non-hexadecimal character or more digits.
bool SetSerialFromHex(GEN_CONFIG& rec, std::string_view digits);
// The 12 upper-case hexadecimal digits of btSerial, by FormatSerial.
void FormatSerial(const GEN_CONFIG& rec, char out[kSerialDigits + 1]);

// Rebuilds the string fields from the two texts as the editor does (lengths plus one,
// szProduct, szManufacturer, szStrings); each text is cut to 56 bytes. The enable bits
// are not touched.
void SetRecordStrings(GEN_CONFIG& rec, std::string_view product, std::string_view manufacturer);
// The strings of a record up to their terminators.
std::string_view ProductText(const GEN_CONFIG& rec);
std::string_view ManufacturerText(const GEN_CONFIG& rec);
// Printable ASCII only (0x20-0x7E).
bool IsPrintableAscii(std::string_view text);

// The device lists' picks: play item 0..2 sets the play pair only; record item 0..2 sets
// the record pair, and item 1 (Headset) the second input pair too. Out-of-range items
// change nothing and give false.
bool SetPlayDevice(GEN_CONFIG& rec, int item);
bool SetRecordDevice(GEN_CONFIG& rec, int item);

// The record gain list's pick: the three stage codes of step 0..85; false, and the
// record unchanged, for any other index.
bool SetRecordGain(GEN_CONFIG& rec, int step);

}  // namespace VTQ_IMAGE
