// The file version of a program file: the four-part version that the build stores
// in the executable's version note, as text.
#pragma once

#include <cstdint>
#include <string>

namespace VTQ_FILEVERSION {

// What a file without a readable version note gives.
constexpr const char kNoFileVersion[] = "0.0.0.0";

struct FILE_VERSION {
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
};

// Reads the version note of the ELF file at `path`. false when the file cannot be
// read, is no ELF file, or carries no version note. Never reads past the file.
bool ReadFileVersion(const std::string& path, FILE_VERSION& out);

// "%u.%u.%u.%u" of the four 16-bit parts, most significant first.
std::string FormatFileVersion(const FILE_VERSION& version);

// The version text of the file at `path`; kNoFileVersion when it has none.
std::string GetFileVersionText(const std::string& path);

}  // namespace VTQ_FILEVERSION
