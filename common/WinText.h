// Windows only: the system speaks UTF-16, the tool UTF-8 everywhere (paths, names,
// messages), so every Windows call goes through these two conversions; and the
// system's own words for an error code.
#pragma once

#include <cstdint>
#include <string>

namespace VTQ_COMMON {

// Invalid input is replaced (U+FFFD), never dropped silently into another name.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, size_t length);
std::string Utf8FromWide(const std::wstring& text);
// The system's message for a GetLastError() code, without its line end; "error N"
// when it has none.
std::string SystemErrorText(uint32_t code);

}  // namespace VTQ_COMMON
