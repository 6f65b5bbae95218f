// Whole-file writes through a temporary name and opens of regular files, on Windows.
// A file is replaced with MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH) once its new
// content is flushed; a never-replace write takes the name with the same call
// without REPLACE_EXISTING, which fails on an existing name. A reparse point
// (symbolic link, junction) in the target's place is refused, never followed or
// replaced. Paths are UTF-8 and reach the system as UTF-16.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "common/WinText.h"
#include "image/ImageFilesSafe.h"

namespace VTQ_IMAGE {
namespace {

using VTQ_COMMON::SystemErrorText;
using VTQ_COMMON::WideFromUtf8;

constexpr int kTempNameTries = 16;

std::string DirectoryOf(const std::string& path)
{
    const size_t nSlash = path.find_last_of("/\\");
    if (nSlash == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    // "C:\x" keeps its root; "\x" is the current drive's.
    if (nSlash == 0 || (nSlash == 2 && path[1] == ':'))
        return path.substr(0, nSlash + 1);
    return path.substr(0, nSlash);
}

std::string Join(const std::string& dir, const std::string& name)
{
    const char last = dir.empty() ? '\0' : dir.back();
    return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

bool WriteAll(HANDLE file, const uint8_t* bytes, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        const DWORD nPart = n - nDone > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n - nDone);
        DWORD nWritten = 0;
        if (!WriteFile(file, bytes + nDone, nPart, &nWritten, nullptr) || nWritten == 0)
            return false;
        nDone += nWritten;
    }
    return true;
}

// What is at `path` now: nothing, a regular file, or something a file never replaces.
enum EAtPath { AT_NOTHING, AT_FILE, AT_LINK, AT_DIRECTORY, AT_OTHER, AT_UNKNOWN };

EAtPath WhatIsAt(const std::string& path, DWORD& error)
{
    const std::wstring wide = WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? AT_NOTHING : AT_UNKNOWN;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return AT_LINK;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return AT_DIRECTORY;
    // Device names (NUL, COM1, CON) answer with attributes too: only a disk file is a file.
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return AT_UNKNOWN;
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? AT_FILE : AT_OTHER;
}

}  // namespace

int WriteFileWhole(const std::string& path, const uint8_t* bytes, size_t n, bool replace, std::string& reason)
{
    reason.clear();
    DWORD error = 0;
    switch (WhatIsAt(path, error)) {
    case AT_NOTHING:
        break;
    case AT_FILE:
        if (!replace) {
            reason = "the file exists";
            return SAFE_WRITE_EXISTS;
        }
        break;
    case AT_LINK:
        if (!replace) {
            reason = "the file exists";
            return SAFE_WRITE_EXISTS;
        }
        reason = "a symbolic link has that name; it is not followed";
        return SAFE_WRITE_CANNOT_CREATE;
    case AT_DIRECTORY:
        reason = "a directory has that name";
        return SAFE_WRITE_CANNOT_CREATE;
    case AT_OTHER:
        reason = "not a regular file";
        return SAFE_WRITE_CANNOT_CREATE;
    case AT_UNKNOWN:
        reason = SystemErrorText(error);
        return SAFE_WRITE_CANNOT_CREATE;
    }
    static std::atomic<unsigned> s_nSerial{0};
    const std::string dir = DirectoryOf(path);
    std::string tmp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int i = 0; i < kTempNameTries && file == INVALID_HANDLE_VALUE; ++i) {
        tmp = Join(dir, ".vtq4620-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(s_nSerial++) +
                            ".tmp");
        file = CreateFileW(WideFromUtf8(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = "cannot create a file in " + dir + ": " + SystemErrorText(error);
        return SAFE_WRITE_CANNOT_CREATE;
    }
    // On the disk before it takes the name, so that a crash never leaves an empty or
    // cut file under it.
    bool bOk = WriteAll(file, bytes, n) && FlushFileBuffers(file);
    error = GetLastError();
    if (!CloseHandle(file) && bOk) {
        bOk = false;
        error = GetLastError();
    }
    const std::wstring wideTmp = WideFromUtf8(tmp);
    if (!bOk) {
        DeleteFileW(wideTmp.c_str());
        reason = "writing failed: " + SystemErrorText(error);
        return SAFE_WRITE_FAILED;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(wideTmp.c_str(), WideFromUtf8(path).c_str(), flags)) {
        error = GetLastError();
        DeleteFileW(wideTmp.c_str());
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            reason = "the file exists";
            return SAFE_WRITE_EXISTS;
        }
        reason = "cannot rename the new file into place: " + SystemErrorText(error);
        return SAFE_WRITE_FAILED;
    }
    return SAFE_WRITE_OK;
}

bool PathExists(const std::string& path)
{
    return GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int OpenRegularFile(const std::string& path, int& fd, uint64_t& size, std::string& reason)
{
    fd = -1;
    size = 0;
    reason.clear();
    const std::wstring wide = WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "a directory, not a file";
        return SAFE_OPEN_NOT_REGULAR;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemErrorText(GetLastError());
        return SAFE_OPEN_FAILED;
    }
    // A pipe, a console or a device is no file, whatever its name.
    LARGE_INTEGER length{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length)) {
        CloseHandle(file);
        reason = "not a regular file";
        return SAFE_OPEN_NOT_REGULAR;
    }
    // The reader reads through a C descriptor, in binary mode.
    const int nFd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (nFd < 0) {
        CloseHandle(file);
        reason = "no descriptor for the file";
        return SAFE_OPEN_FAILED;
    }
    fd = nFd;
    size = static_cast<uint64_t>(length.QuadPart);
    return SAFE_OPEN_OK;
}

}  // namespace VTQ_IMAGE
