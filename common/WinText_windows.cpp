/*
 * Each conversion calls the system twice, first for the length and then to fill a string of
 * exactly that length. Lengths are passed explicitly, so no terminator is counted and embedded
 * zeros are kept. Empty input and a failed length query both give an empty string.
 */
#include "common/WinText.h"

#include <windows.h>

#include <cstdio>

namespace VTQ_COMMON {

std::wstring WideFromUtf8(const std::string& text)
{
    // The conversion call treats a zero length as an error, so empty text is answered before it.
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text, size_t length)
{
    if (text == nullptr || length == 0)
        return {};
    const int wideLength = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wideLength, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

std::string SystemErrorText(uint32_t code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own buffer through the pointer
    // argument, hence the cast, and LocalFree must release it. IGNORE_INSERTS leaves placeholders
    // such as %1 alone, as no values are supplied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length != 0 ? Utf8FromWide(buffer, length) : std::string();
    if (buffer != nullptr)
        LocalFree(buffer);
    // System messages usually end in a full stop and a line break; without them the text fits
    // inside a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "error %lu", static_cast<unsigned long>(code));
        text = fallback;
    }
    return text;
}

}  // namespace VTQ_COMMON
