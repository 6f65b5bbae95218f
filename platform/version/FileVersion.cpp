// The version text of a program file, whatever the system stores it in (an ELF
// note on Linux, the version resource on Windows: FileVersionElf.cpp, FileVersionWin.cpp).
#include "platform/version/FileVersion.h"

#include <cstdio>

namespace VTQ_FILEVERSION {

std::string FormatFileVersion(const FILE_VERSION& version)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", version.dwFileVersionMS >> 16, version.dwFileVersionMS & 0xFFFFu,
                  version.dwFileVersionLS >> 16, version.dwFileVersionLS & 0xFFFFu);
    return text;
}

std::string GetFileVersionText(const std::string& path)
{
    FILE_VERSION version;
    if (!ReadFileVersion(path, version))
        return kNoFileVersion;
    return FormatFileVersion(version);
}

}  // namespace VTQ_FILEVERSION
