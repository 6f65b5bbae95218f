/*
 * Builds recursive locks, exclusive between threads and between processes, out of one locked byte
 * in a file. A provider turns a lock name into a path, and OpenFileLock finds or makes the single
 * state for that path; the returned lock objects share it. The state pairs a file handle with an
 * owner thread and a count: the count settles matters inside the process, and the system is asked
 * only when the count is zero. One global mutex guards the table of states, while each state has
 * its own mutex for owner and count.
 */
#include "platform/windows/WinFileLock.h"

#include <windows.h>

#include <chrono>
#include <map>

#include "common/Paths.h"
#include "common/Trace.h"
#include "common/WinText.h"
#include "platform/LockFileName.h"

namespace VTQ_PLATFORM {

using USB46XX_MGR::LOCK_ERROR;
using USB46XX_MGR::LOCK_WAIT;

namespace {

std::mutex g_StatesMutex;
// Weak references, so the table keeps no file open: a state and its handle go with the last lock
// object that uses them.
std::map<std::string, std::weak_ptr<CWinFileLockState>> g_mapStates;

void Fail(LOCK_ERROR& error, const std::string& where, const std::string& why)
{
    error.strLockFile = where;
    error.strReason = why;
    VTQ_COMMON::Trace("file lock: %s: %s", where.c_str(), why.c_str());
}

// A path whose attributes cannot be read counts as no reparse point; a missing directory therefore
// passes here and is reported when the file is opened.
bool IsReparsePoint(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(VTQ_COMMON::WideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The byte that stands for the lock: far past the end of any file, where a lock is
// allowed and blocks no read or write of the content.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Locking and unlocking must name exactly the same range, so both take it from here: offset
// 0x7FFFFFFF00000000, length 1.
OVERLAPPED LockedByte()
{
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return at;
}

// One attempt, no wait: true when the byte is ours now.
bool TryLockFile(HANDLE file, DWORD& error)
{
    OVERLAPPED at = LockedByte();
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    error = GetLastError();
    return false;
}

}  // namespace

CWinFileLockState::CWinFileLockState(void* file, std::string path) : m_hFile(file), m_strPath(std::move(path)) {}

CWinFileLockState::~CWinFileLockState() { CloseHandle(m_hFile); }

// Each round tries to take the lock, then checks the time limit, then reports or waits. Since the
// attempt comes first, a limit of 0 ms still makes one try. Every successful call needs its own
// Unlock from the same thread.
int CWinFileLockState::Lock(const LOCK_WAIT& wait, LOCK_ERROR& error)
{
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const std::thread::id self = std::this_thread::get_id();
    const auto tStart = steady_clock::now();
    auto tNextCall = tStart + milliseconds(USB46XX_MGR::kLockPollMs);
    const bool bLimited = wait.dwTimeoutMs != USB46XX_MGR::kLockNoTimeLimit;
    const auto tLimit = tStart + milliseconds(bLimited ? wait.dwTimeoutMs : 0);
    for (;;) {
        std::unique_lock<std::mutex> guard(m_Mutex);
        // The owner only raises the count. Asking the system again would fail, as an exclusive
        // range cannot be locked twice, even through the same handle.
        if (m_dwCount > 0 && m_OwnerThread == self) {
            ++m_dwCount;
            return USB46XX_MGR::kLockOk;
        }
        bool bOtherProcess = false;
        // With a count above zero another thread of this process holds the byte, so the system is
        // not asked and the wait below is for that thread.
        if (m_dwCount == 0) {
            DWORD code = 0;
            if (TryLockFile(m_hFile, code)) {
                m_OwnerThread = self;
                m_dwCount = 1;
                return USB46XX_MGR::kLockOk;
            }
            // These two codes mean that the byte is held elsewhere and waiting makes sense; with
            // any other code a retry is not expected to help, so the call fails at once.
            if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
                Fail(error, m_strPath, "cannot lock the lock file: " + VTQ_COMMON::SystemErrorText(code));
                return USB46XX_MGR::kLockFailed;
            }
            bOtherProcess = true;
        }
        const auto tNow = steady_clock::now();
        const uint64_t waitedMs =
            static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(tNow - tStart).count());
        if (bLimited && tNow >= tLimit) {
            error.strLockFile = m_strPath;
            // Shown in tenths, cut and not rounded: 1270 ms gives 1270 / 1000 = 1 and 270 / 100 =
            // 2, hence "1.2 s".
            error.strReason = "another program held it for " + std::to_string(waitedMs / 1000) + "." +
                              std::to_string(waitedMs % 1000 / 100) + " s, the whole time limit";
            return USB46XX_MGR::kLockTimedOut;
        }
        if (tNow >= tNextCall && wait.OnWait) {
            tNextCall = tNow + milliseconds(USB46XX_MGR::kLockPollMs);
            // The callback runs without the mutex, so a slow one does not hold up Unlock or other
            // threads. The lock may have changed hands meanwhile, hence the new round instead of a
            // wait.
            guard.unlock();
            wait.OnWait(static_cast<uint32_t>(waitedMs > UINT32_MAX ? UINT32_MAX : waitedMs));
            continue;
        }
        auto tWake = tNow + milliseconds(USB46XX_MGR::kLockPollMs);
        // The last wait is shortened to end at the limit, so the timeout is not late by up to a
        // whole poll interval.
        if (bLimited && tLimit < tWake)
            tWake = tLimit;
        // Another process cannot signal this condition variable, so its lock is polled, with the
        // mutex released during the sleep. A thread of this process wakes the waiter through
        // Unlock, and an early or spurious wake merely starts another round.
        if (bOtherProcess) {
            guard.unlock();
            std::this_thread::sleep_until(tWake);
        } else {
            m_cvFree.wait_until(guard, tWake);
        }
    }
}

void CWinFileLockState::Unlock()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_dwCount == 0 || m_OwnerThread != std::this_thread::get_id()) {
        VTQ_COMMON::Trace("file lock: unlock by a thread that does not hold the lock ignored");
        return;
    }
    // Only the outermost Unlock frees the byte: after three Locks the count goes 3, 2, 1, 0.
    // Releasing the byte and clearing the owner under the mutex keeps other threads from seeing a
    // half-released lock.
    if (--m_dwCount == 0) {
        OVERLAPPED at = LockedByte();
        UnlockFileEx(m_hFile, 0, 1, 0, &at);
        m_OwnerThread = std::thread::id();
        m_cvFree.notify_all();
    }
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWinFileLockProvider::Open(const std::string& name, LOCK_ERROR& error)
{
    return Get(name, false, error);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWinFileLockProvider::Create(const std::string& name, LOCK_ERROR& error)
{
    return Get(name, true, error);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWinFileLockProvider::Get(const std::string& name, bool bCreate,
                                                                    LOCK_ERROR& error)
{
    const std::string file = LockFileName(name);
    // An empty name must stop here, as there would be no file to join to the directory.
    if (file.empty()) {
        Fail(error, m_strLockDir, "the lock name \"" + name + "\" gives no file name");
        return nullptr;
    }
    std::string reason;
    if (bCreate && !VTQ_COMMON::MakeDirectories(m_strLockDir, 0700, reason)) {
        Fail(error, m_strLockDir, "cannot create the lock directory: " + reason);
        return nullptr;
    }
    // Checked after the creation step, so a link that already stood in the directory's place is
    // refused for Create as well as for Open.
    if (IsReparsePoint(m_strLockDir)) {
        Fail(error, m_strLockDir, "the lock directory is refused: it is a symbolic link or junction");
        return nullptr;
    }
    return OpenFileLock(VTQ_COMMON::JoinPath(m_strLockDir, file), bCreate, error);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> OpenFileLock(const std::string& path, bool bCreate, LOCK_ERROR& error)
{
    // Held until the new state is in the table; otherwise two threads could each open the same
    // path. Two handles would then lock each other out within one process, and the owner count
    // could not make the lock recursive.
    std::lock_guard<std::mutex> guard(g_StatesMutex);
    auto found = g_mapStates.find(path);
    // An expired entry gives no state and falls through to a fresh open. The key is the path text
    // as given.
    if (found != g_mapStates.end())
        if (std::shared_ptr<CWinFileLockState> state = found->second.lock())
            return std::make_unique<CWinFileLock>(state);
    // CreateFileW cannot open a directory with these flags, so asking first gives a clear reason
    // instead of a general access error.
    const DWORD attributes = GetFileAttributesW(VTQ_COMMON::WideFromUtf8(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Fail(error, path, "the lock file is refused: it is no regular file");
        return nullptr;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT: a link in the file's place is opened itself, seen
    // and refused, never followed. Every program shares the file: the lock is the
    // byte, not the open.
    HANDLE handle = CreateFileW(
        VTQ_COMMON::WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, bCreate ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Fail(error, path, "cannot open the lock file: " + VTQ_COMMON::SystemErrorText(GetLastError()));
        return nullptr;
    }
    // The opened handle is examined, not the path, so the answer concerns the very file that will
    // be locked even if the path was replaced in between.
    BY_HANDLE_FILE_INFORMATION info{};
    std::string why;
    if (!GetFileInformationByHandle(handle, &info))
        why = VTQ_COMMON::SystemErrorText(GetLastError());
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        why = "the lock file is refused: it is a symbolic link";
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        why = "the lock file is refused: it is no regular file";
    if (!why.empty()) {
        // No state owns the handle yet, so it must be closed here; from make_shared on, the
        // state's destructor does it.
        CloseHandle(handle);
        Fail(error, path, why);
        return nullptr;
    }
    auto state = std::make_shared<CWinFileLockState>(handle, path);
    g_mapStates[path] = state;
    // Drops entries whose locks are all gone, so the table does not grow with every path ever
    // used. The new entry stays, as `state` still holds it.
    for (auto it = g_mapStates.begin(); it != g_mapStates.end();)
        it = it->second.expired() ? g_mapStates.erase(it) : std::next(it);
    return std::make_unique<CWinFileLock>(state);
}

}  // namespace VTQ_PLATFORM
