// The bench directory on Windows: files opened by their full path with reparse
// points opened, seen and refused rather than followed; the EEPROM content read and
// written at an offset (SetFilePointerEx, then ReadFile and WriteFile) on a handle
// that every process shares; new chip files written under a hidden name,
// flushed and moved into place with MoveFileExW without replacing; no directory
// watch (every dispatch rescans). Names and paths are UTF-8, converted at each call.
#include <windows.h>

#include <atomic>

#include "common/Paths.h"
#include "common/WinText.h"
#include "sim/SimBenchDir.h"

namespace VTQ_SIM {

namespace {

using VTQ_COMMON::SystemErrorText;
using VTQ_COMMON::WideFromUtf8;

constexpr int kTempNameTries = 16;

HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string ErrorText(const char* what, DWORD code) { return std::string(what) + ": " + SystemErrorText(code); }

bool IsNotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

SIM_FILE_ID IdOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return SIM_FILE_ID{info.dwVolumeSerialNumber,
                       (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Reads and writes at an offset move the handle's own file pointer first rather than
// pass an OVERLAPPED position: the same calls, but under wine an OVERLAPPED read of a
// handle opened without FILE_FLAG_OVERLAPPED is a round trip to the wine server,
// some 70 us against 1.5 us, at every byte of every report. The file's mutex keeps
// the move and the transfer together.
bool MoveTo(intptr_t handle, uint64_t offset)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(H(handle), at, nullptr, FILE_BEGIN) != 0;
}

HANDLE ChangeNotice(intptr_t handle) { return handle == -1 || handle == 0 ? nullptr : H(handle); }

// Every process opens a chip file for reading and writing at once with the others,
// and a chip file may be removed or replaced while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenNoFollow(const std::string& path, DWORD access)
{
    return CreateFileW(WideFromUtf8(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

CSimBenchFile::~CSimBenchFile()
{
    if (m_nHandle != -1)
        CloseHandle(H(m_nHandle));
}

long CSimBenchFile::ReadStart(char* out, size_t length, std::string& error)
{
    OVERLAPPED at{};
    DWORD got = 0;
    if (!ReadFile(H(m_nHandle), out, static_cast<DWORD>(length), &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return 0;
        error = ErrorText("cannot read", code);
        return -1;
    }
    return static_cast<long>(got);
}

bool CSimBenchFile::ReadAt(uint64_t offset, void* out, size_t count) const
{
    std::lock_guard<std::mutex> guard(m_Position);
    if (!MoveTo(m_nHandle, offset))
        return false;
    auto* bytes = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < count) {
        DWORD got = 0;
        // A read at the end succeeds with nothing read: the file was cut short.
        if (!ReadFile(H(m_nHandle), bytes + done, static_cast<DWORD>(count - done), &got, nullptr) || got == 0)
            return false;
        done += got;
    }
    return true;
}

bool CSimBenchFile::WriteAt(uint64_t offset, const void* in, size_t count)
{
    std::lock_guard<std::mutex> guard(m_Position);
    DWORD written = 0;
    return MoveTo(m_nHandle, offset) && WriteFile(H(m_nHandle), in, static_cast<DWORD>(count), &written, nullptr) &&
           written == count;
}

bool CSimBenchFile::SizeNow(uint64_t& size) const
{
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(H(m_nHandle), &now))
        return false;
    size = static_cast<uint64_t>(now.QuadPart);
    return true;
}

CSimBenchDir::~CSimBenchDir() { Close(); }

bool CSimBenchDir::Open(const std::string& path, std::string& error)
{
    Close();
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = SystemErrorText(GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = "not a directory";
        return false;
    }
    m_strPath = path;
    // Every call names its file by the full path; the directory's handle is a notice
    // of names that come, go or change, for StillThere. Without one (0) every answer
    // is looked up.
    HANDLE notice = FindFirstChangeNotificationW(WideFromUtf8(path).c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    m_nDir = notice == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<intptr_t>(notice);
    return true;
}

void CSimBenchDir::Close()
{
    StopWatch();
    if (HANDLE notice = ChangeNotice(m_nDir))
        FindCloseChangeNotification(notice);
    m_nDir = -1;
}

bool CSimBenchDir::ListNames(std::vector<std::string>& names) const
{
    names.clear();
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(WideFromUtf8(VTQ_COMMON::JoinPath(m_strPath, "*")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::string name = VTQ_COMMON::Utf8FromWide(std::wstring(found.cFileName));
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return true;
}

bool CSimBenchDir::FileIdOf(const std::string& name, SIM_FILE_ID& id) const
{
    // No access asked for: the open only reads the file's identity.
    HANDLE file = OpenNoFollow(VTQ_COMMON::JoinPath(m_strPath, name), 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool bRegular = GetFileInformationByHandle(file, &info) &&
                          (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    CloseHandle(file);
    if (bRegular)
        id = IdOf(info);
    return bRegular;
}

bool CSimBenchDir::StillThere(const std::string& name, const SIM_FILE_ID& id, uint64_t& seen) const
{
    uint64_t changes = 0;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        HANDLE notice = ChangeNotice(m_nDir);
        if (notice == nullptr) {
            ++m_qwChanges;  // no notice: every answer is looked up
        } else if (WaitForSingleObject(notice, 0) == WAIT_OBJECT_0) {
            ++m_qwChanges;
            FindNextChangeNotification(notice);
        }
        changes = m_qwChanges;
    }
    if (seen == changes)
        return true;
    SIM_FILE_ID now;
    const bool bSame = FileIdOf(name, now) && now == id;
    if (bSame)
        seen = changes;
    return bSame;
}

int CSimBenchDir::OpenFile(const std::string& name, bool bWrite, CSimBenchFile& file, std::string& error) const
{
    HANDLE handle = OpenNoFollow(VTQ_COMMON::JoinPath(m_strPath, name), GENERIC_READ | (bWrite ? GENERIC_WRITE : 0));
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = ErrorText("cannot open", code);
        return IsNotFound(code) ? kBenchNotFound : kBenchIo;
    }
    file.m_nHandle = reinterpret_cast<intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        error = ErrorText("cannot stat", GetLastError());
        return kBenchIo;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = "is a symbolic link, not taken";
        return kBenchMalformed;
    }
    file.m_bRegular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && GetFileType(handle) == FILE_TYPE_DISK;
    file.m_qwSize = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    file.m_Id = IdOf(info);
    return kBenchOk;
}

int CSimBenchDir::CreateNew(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) const
{
    static std::atomic<unsigned> s_nSerial{0};
    std::string tmpPath;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    for (int i = 0; i < kTempNameTries && file == INVALID_HANDLE_VALUE; ++i) {
        // A leading dot keeps the half-made file out of the listings.
        tmpPath =
            VTQ_COMMON::JoinPath(m_strPath, "." + name + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                std::to_string(GetTickCount64()) + "-" + std::to_string(s_nSerial++));
        file = CreateFileW(WideFromUtf8(tmpPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        code = GetLastError();
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = ErrorText("cannot create", code);
        return kBenchIo;
    }
    DWORD written = 0;
    const bool bWritten = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size() && FlushFileBuffers(file);
    code = GetLastError();
    CloseHandle(file);
    const std::wstring wideTmp = WideFromUtf8(tmpPath);
    if (!bWritten) {
        DeleteFileW(wideTmp.c_str());
        error = ErrorText("cannot write", code);
        return kBenchIo;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that exists.
    if (!MoveFileExW(wideTmp.c_str(), WideFromUtf8(VTQ_COMMON::JoinPath(m_strPath, name)).c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
        code = GetLastError();
        DeleteFileW(wideTmp.c_str());
        const bool bExists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
        error = bExists ? std::string("exists already") : ErrorText("cannot rename", code);
        return bExists ? kBenchExists : kBenchIo;
    }
    return kBenchOk;
}

int CSimBenchDir::RemoveFile(const std::string& name, std::string& error) const
{
    // A file another program holds open (a tool in the middle of a transfer, its
    // EEPROM reached through it) keeps its name until the last handle closes. Moved to a hidden
    // name first, it leaves the bench at once, as an unplugged chip does, and the
    // transfer sees its chip gone at the next report.
    static std::atomic<unsigned> s_nSerial{0};
    const std::wstring from = WideFromUtf8(VTQ_COMMON::JoinPath(m_strPath, name));
    const std::wstring gone =
        WideFromUtf8(VTQ_COMMON::JoinPath(m_strPath, "." + name + ".removed-" + std::to_string(GetCurrentProcessId()) +
                                                         "-" + std::to_string(s_nSerial++)));
    if (!MoveFileExW(from.c_str(), gone.c_str(), 0)) {
        const DWORD code = GetLastError();
        error = ErrorText("cannot remove", code);
        return IsNotFound(code) ? kBenchNotFound : kBenchIo;
    }
    DeleteFileW(gone.c_str());
    return kBenchOk;
}

int CSimBenchDir::RenameFile(const std::string& from, const std::string& to, std::string& error) const
{
    // Every program opens chip files sharing their deletion, so an open file moves too.
    if (MoveFileExW(WideFromUtf8(VTQ_COMMON::JoinPath(m_strPath, from)).c_str(),
                    WideFromUtf8(VTQ_COMMON::JoinPath(m_strPath, to)).c_str(), MOVEFILE_REPLACE_EXISTING))
        return kBenchOk;
    const DWORD code = GetLastError();
    error = ErrorText("cannot rename", code);
    return IsNotFound(code) ? kBenchNotFound : kBenchIo;
}

void CSimBenchDir::StartWatch() {}

void CSimBenchDir::StopWatch() {}

bool CSimBenchDir::TakeWatchEvents() { return true; }

uint64_t ThisProcessId() { return GetCurrentProcessId(); }

bool AppendJournalLine(const std::string& path, const char* line, size_t length)
{
    // FILE_APPEND_DATA alone: every write goes to the end, whoever else appends. A
    // link at the name is opened itself, then refused.
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD written = 0;
    const bool bAppended = GetFileInformationByHandle(file, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                           WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr) && written == length;
    CloseHandle(file);
    return bAppended;
}

}  // namespace VTQ_SIM
