// The file version of a program file: the four-part version that the build stores
// in the executable (a version note in an ELF file, the version resource's fixed
// file information on Windows), as text.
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

// Reads the stored version of the program file at `path`. false when the file
// cannot be read or carries none (no ELF file or no version note; no version
// resource). Never reads past the file.
bool ReadFileVersion(const std::string& path, FILE_VERSION& out);

// "%u.%u.%u.%u" of the four 16-bit parts, most significant first.
std::string FormatFileVersion(const FILE_VERSION& version);

// The version text of the file at `path`; kNoFileVersion when it has none.
std::string GetFileVersionText(const std::string& path);

// The full path of the running program; empty when the system tells none.
std::string RunningExecutablePath();

}  // namespace VTQ_FILEVERSION
