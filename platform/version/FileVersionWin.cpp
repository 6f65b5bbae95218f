// The fixed file information of a file's version resource, as the system reads it.
#include <windows.h>

#include <vector>

#include "common/WinText.h"
#include "platform/version/FileVersion.h"

namespace VTQ_FILEVERSION {

// The version words of `out` are written only after every check has passed, so a failed call
// leaves the caller's record as it was.
bool ReadFileVersion(const std::string& path, FILE_VERSION& out)
{
    if (path.empty())
        return false;
    const std::wstring wide = VTQ_COMMON::WideFromUtf8(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0)
        return false;
    std::vector<uint8_t> block(size, 0);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data()))
        return false;
    // `info` will point into `block`, so both words must be copied out while the block is alive.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    out.dwFileVersionMS = info->dwFileVersionMS;
    out.dwFileVersionLS = info->dwFileVersionLS;
    return true;
}

std::string RunningExecutablePath()
{
    // The buffer doubles from 260 characters (520, 1040, ...) up to 33280, where the size check
    // below gives up with an empty string.
    std::vector<wchar_t> path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A cut path returns the full buffer size, so only a smaller count proves that the whole
        // path arrived.
        if (n < path.size())
            return VTQ_COMMON::Utf8FromWide(path.data(), n);
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace VTQ_FILEVERSION
