// The text of .hex image files: two upper-case hex digits and a carriage return per
// byte when written; read leniently, digit and letter by letter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VTQ_IMAGE {

constexpr size_t kHexCharsPerByte = 3;  // "%.2X\r"

// Decodes .hex text in pieces. Every ASCII digit and letter is a nibble ('0'-'9' 0-9,
// 'A'-'Z' and 'a'-'z' 10-35), everything else is skipped; a byte is
// ((first x 16) & 0xFF) | second, and a last unpaired nibble is dropped.
class CHexDecoder {
public:
    // Appends the bytes of `text` to out[Count()...]; false, with nothing more stored,
    // as soon as one more byte than `capacity` would be needed.
    bool Feed(const char* text, size_t length, uint8_t* out, size_t capacity);
    size_t Count() const { return m_nCount; }

private:
    size_t m_nCount = 0;
    int m_nPending = -1;  // first nibble of an unfinished pair
};

// Writes "%.2X\r" for each byte; returns the characters written (3 per byte), or 0
// when `capacity` is too small for all of them.
size_t EncodeHexText(const uint8_t* bytes, size_t n, uint8_t* out, size_t capacity);

}  // namespace VTQ_IMAGE
