// The Windows calls of the file writer's table, and opens of regular files. A file
// takes its name with MoveFileExW: MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
// to replace, the same call without REPLACE_EXISTING never to. A reparse point
// (symbolic link, junction) is a link: replaced itself, never followed. Paths are UTF-8
// and reach the system as UTF-16; the system's errors are told as errno values.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "common/Paths.h"
#include "common/WinText.h"
#include "image/ImageFilesSafe.h"

namespace VTQ_IMAGE {
namespace {

using VTQ_COMMON::WideFromUtf8;

constexpr int kTempNameTries = 16;

int ErrnoOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

EFileKind KindOf(const std::string& path)
{
    const std::wstring wide = WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FILE_KIND_NONE;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FILE_KIND_LINK;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FILE_KIND_DIRECTORY;
    // Device names (NUL, COM1, CON) answer with attributes too: only a disk file is a file.
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FILE_KIND_OTHER;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? FILE_KIND_REGULAR : FILE_KIND_OTHER;
}

int CreateTemp(const std::string& dir, std::string& tmpPath, int& handle)
{
    static std::atomic<unsigned> s_nSerial{0};
    DWORD code = 0;
    for (int i = 0; i < kTempNameTries; ++i) {
        tmpPath = VTQ_COMMON::JoinPath(dir, ".vtq4620-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                std::to_string(s_nSerial++) + ".tmp");
        HANDLE file = CreateFileW(WideFromUtf8(tmpPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            return ErrnoOf(code);
        }
        handle = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        if (handle < 0) {
            CloseHandle(file);
            DeleteFileW(WideFromUtf8(tmpPath).c_str());
            return EMFILE;
        }
        return 0;
    }
    return ErrnoOf(code);
}

int WriteAll(int handle, const uint8_t* bytes, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        const DWORD nPart = n - nDone > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n - nDone);
        DWORD nWritten = 0;
        if (!WriteFile(HandleOf(handle), bytes + nDone, nPart, &nWritten, nullptr))
            return ErrnoOf(GetLastError());
        if (nWritten == 0)
            return EIO;
        nDone += nWritten;
    }
    return 0;
}

int Flush(int handle) { return FlushFileBuffers(HandleOf(handle)) ? 0 : ErrnoOf(GetLastError()); }

int Close(int handle) { return _close(handle) == 0 ? 0 : EIO; }

int Rename(const std::string& from, const std::string& to, bool replace)
{
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(), flags) ? 0 : ErrnoOf(GetLastError());
}

void Remove(const std::string& path) { DeleteFileW(WideFromUtf8(path).c_str()); }

// MOVEFILE_WRITE_THROUGH has the name on the disk when the move returns.
void FlushDirectory(const std::string&) {}

constexpr FILE_OPS kSystemFileOps = {KindOf, CreateTemp, WriteAll, Flush, Close, Rename, Remove, FlushDirectory};

}  // namespace

const FILE_OPS& SystemFileOps() { return kSystemFileOps; }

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
        reason = VTQ_COMMON::SystemErrorText(GetLastError());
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
