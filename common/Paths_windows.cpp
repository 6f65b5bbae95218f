/*
 * Does the path work through the wide-character Windows calls, converting each UTF-8 path on the
 * way in and accepting both separators. MakeDirectories asks FirstCreatable where to start,
 * creates one component after another, and lets IsDirectory settle both the doubtful errors and
 * the final result.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/Paths.h"
#include "common/WinText.h"

namespace VTQ_COMMON {

namespace {

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

// Where the first component that can be created begins: past "C:\", past the
// server and share of "\\server\share\", else 1 (a leading separator is the root).
size_t FirstCreatable(const std::string& dir)
{
    // "C:\data" gives 3 and the drive-relative "C:data" gives 2, so the drive itself is never
    // passed to CreateDirectoryW.
    if (dir.size() >= 2 && dir[1] == ':')
        return dir.size() > 2 && IsSeparator(dir[2]) ? 3 : 2;
    if (dir.size() >= 2 && IsSeparator(dir[0]) && IsSeparator(dir[1])) {
        // In "\\srv\share\a" the separator after the server is at 5 and the one after the share at
        // 11, so the result is 12, where "a" begins.
        size_t pos = dir.find_first_of("/\\", 2);
        pos = pos == std::string::npos ? dir.size() : dir.find_first_of("/\\", pos + 1);
        return pos == std::string::npos ? dir.size() : pos + 1;
    }
    return 1;
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool MakeDirectories(const std::string& dir, unsigned, std::string& reason)
{
    for (size_t pos = FirstCreatable(dir); pos <= dir.size(); ++pos) {
        if (pos != dir.size() && !IsSeparator(dir[pos]))
            continue;
        if (pos > 0 && IsSeparator(dir[pos - 1]))
            continue;  // "a//b": nothing between the two
        const std::string part = dir.substr(0, pos);
        if (CreateDirectoryW(WideFromUtf8(part).c_str(), nullptr) != 0)
            continue;
        // Read at once, because IsDirectory makes further system calls that can replace the error
        // code.
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
            // An existing directory we may not change is fine; anything else is not.
            if (IsDirectory(part))
                continue;
        }
        reason = "cannot create " + part + ": " + SystemErrorText(error);
        return false;
    }
    if (dir.empty() || !IsDirectory(dir)) {
        reason = dir + " is not a directory";
        return false;
    }
    return true;
}

int OpenForAppendNoLink(const std::string& path)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(file);
        return -1;
    }
    // On success the descriptor owns the handle and closing it closes both; on failure the handle
    // still has to be closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0)
        CloseHandle(file);
    return fd;
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return IsSeparator(dir.back()) ? dir + name : dir + "\\" + name;
}

}  // namespace VTQ_COMMON
