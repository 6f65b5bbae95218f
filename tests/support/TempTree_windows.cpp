/*
 * Picks a base directory and makes a randomly named one under it, trying another suffix while the
 * name is taken.
 */
#include <windows.h>

#include <cstdlib>
#include <random>

#include "common/WinText.h"
#include "tests/support/TempTree.h"

namespace VTQ_TEST {

std::string TempBase()
{
    const char* pszTmp = std::getenv("TMPDIR");
    if (pszTmp != nullptr && *pszTmp != '\0')
        return pszTmp;
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    // GetTempPathW returns 0 on failure and more than MAX_PATH when the buffer is too short; both
    // fall back to the current directory.
    std::string base = n > 0 && n <= MAX_PATH ? VTQ_COMMON::Utf8FromWide(path, n) : std::string(".");
    while (base.size() > 3 && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    return base;
}

std::string MakeTempTree(const std::string& prefix, std::string& error, const std::string& base)
{
    static std::mt19937_64 s_Random{std::random_device{}() ^ GetCurrentProcessId()};
    const std::string root = base.empty() ? TempBase() : base;
    DWORD code = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(s_Random() & 0xFFFFFF));
        const std::string path = root + "\\" + prefix + "-" + suffix;
        // Fails on a name that exists: the directory is ours alone.
        if (CreateDirectoryW(VTQ_COMMON::WideFromUtf8(path).c_str(), nullptr))
            return path;
        code = GetLastError();
        // Only a taken name is worth another try; any other error ends the loop and is the one
        // reported.
        if (code != ERROR_ALREADY_EXISTS)
            break;
    }
    error = "cannot make a temporary directory in " + root + ": " + VTQ_COMMON::SystemErrorText(code);
    return {};
}

}  // namespace VTQ_TEST
