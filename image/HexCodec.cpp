/*
 * Converts between bytes and .hex text; the decoder keeps its byte count and a waiting nibble
 * between calls, so text may arrive in chunks that split a pair.
 */
#include "image/HexCodec.h"

namespace VTQ_IMAGE {
namespace {

int NibbleValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    return -1;
}

constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

bool CHexDecoder::Feed(const char* text, size_t length, uint8_t* out, size_t capacity)
{
    for (size_t i = 0; i < length; ++i) {
        const int nNibble = NibbleValue(text[i]);
        if (nNibble < 0)
            continue;
        if (m_nPending < 0) {
            m_nPending = nNibble;
            continue;
        }
        // Capacity is tested only when a pair completes, so separators or one lone nibble after a
        // full buffer still succeed.
        if (m_nCount >= capacity)
            return false;
        // Letters past F give values above 15; they are kept as the reader always took them.
        out[m_nCount++] = static_cast<uint8_t>(((m_nPending * 16) & 0xFF) | nNibble);
        m_nPending = -1;
    }
    return true;
}

size_t EncodeHexText(const uint8_t* bytes, size_t n, uint8_t* out, size_t capacity)
{
    // Dividing the capacity avoids the overflow that 3 * n could have; room for 8 characters takes
    // 2 bytes, not 3.
    if (n > capacity / kHexCharsPerByte)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        out[kHexCharsPerByte * i] = static_cast<uint8_t>(kUpperDigits[bytes[i] >> 4]);
        out[kHexCharsPerByte * i + 1] = static_cast<uint8_t>(kUpperDigits[bytes[i] & 0x0F]);
        out[kHexCharsPerByte * i + 2] = '\r';
    }
    return kHexCharsPerByte * n;
}

}  // namespace VTQ_IMAGE
