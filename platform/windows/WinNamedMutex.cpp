/*
 * Makes, opens and takes named Windows mutexes that serve as locks between programs. The
 * provider's Create and OpenLock both end in a CWinNamedMutex that owns its handle but does not
 * yet hold the lock; Lock takes it by waiting in slices, and Unlock must follow on the same
 * thread. Failures to open, create or wait fill a LOCK_ERROR with the name and the system's text
 * through one helper.
 */
#include "platform/windows/WinNamedMutex.h"

#include <windows.h>
// sddl.h after windows.h
#include <sddl.h>

#include <algorithm>
#include <chrono>

#include "common/Trace.h"
#include "common/WinText.h"

namespace VTQ_PLATFORM {

using USB46XX_MGR::LOCK_ERROR;
using USB46XX_MGR::LOCK_WAIT;

namespace {

// Wait on it and release it: all a lock asks for (the "full access" of an open
// would be refused on a mutex another user made, for no use).
constexpr DWORD kLockRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// The system and administrators: everything; every signed-in user (authenticated
// users): wait and release, so that users of one machine take turns.
constexpr wchar_t kMutexSddl[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;AU)";

std::string Failure(LOCK_ERROR& error, const std::string& name, const std::string& what, DWORD code)
{
    error.strLockFile = name;
    error.strReason = what + ": " + VTQ_COMMON::SystemErrorText(code);
    VTQ_COMMON::Trace("named mutex %s: %s", name.c_str(), error.strReason.c_str());
    return error.strReason;
}

}  // namespace

CWinNamedMutex::CWinNamedMutex(void* handle, std::string name) : m_hMutex(handle), m_strName(std::move(name)) {}

// Closing the handle does not release a mutex that is held: every successful Lock needs its Unlock
// before this.
CWinNamedMutex::~CWinNamedMutex()
{
    if (m_hMutex != nullptr)
        CloseHandle(m_hMutex);
}

int CWinNamedMutex::Lock(const LOCK_WAIT& wait, LOCK_ERROR& error)
{
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const auto tStart = steady_clock::now();
    const bool bLimited = wait.dwTimeoutMs != USB46XX_MGR::kLockNoTimeLimit;
    for (;;) {
        const auto waited =
            static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(steady_clock::now() - tStart).count());
        DWORD slice = USB46XX_MGR::kLockPollMs;
        // The last slice is cut to what is left: with a 100 ms poll and a limit of 250 ms the
        // waits are about 100, 100 and 50. At or past the limit it is 0, which tries without
        // waiting.
        if (bLimited)
            slice = static_cast<DWORD>(
                std::min<uint64_t>(slice, waited >= wait.dwTimeoutMs ? 0 : wait.dwTimeoutMs - waited));
        // Short slices, not one long wait: the waiting thread runs its wait callback
        // (which may take this lock again, nested) and gives up on time.
        const DWORD result = WaitForSingleObject(m_hMutex, slice);
        if (result == WAIT_OBJECT_0)
            return USB46XX_MGR::kLockOk;
        // An abandoned mutex is owned by the caller just as after WAIT_OBJECT_0, so it must be
        // released too; reporting a failure here would leave it held.
        if (result == WAIT_ABANDONED) {
            VTQ_COMMON::Trace("named mutex %s: its holder ended without releasing it; taken", m_strName.c_str());
            return USB46XX_MGR::kLockOk;
        }
        if (result != WAIT_TIMEOUT) {
            Failure(error, m_strName, "cannot wait for the named mutex", GetLastError());
            return USB46XX_MGR::kLockFailed;
        }
        const auto now =
            static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(steady_clock::now() - tStart).count());
        // Checked after the wait, so a limit of 0 still gets one try. The text is cut to tenths:
        // 2345 ms gives "2.3 s".
        if (bLimited && now >= wait.dwTimeoutMs) {
            error.strLockFile = m_strName;
            error.strReason = "another program held it for " + std::to_string(now / 1000) + "." +
                              std::to_string(now % 1000 / 100) + " s, the whole time limit";
            return USB46XX_MGR::kLockTimedOut;
        }
        if (wait.OnWait)
            wait.OnWait(static_cast<uint32_t>(std::min<uint64_t>(now, UINT32_MAX)));
    }
}

void CWinNamedMutex::Unlock()
{
    if (!ReleaseMutex(m_hMutex))
        VTQ_COMMON::Trace("named mutex %s: unlock by a thread that does not hold it ignored", m_strName.c_str());
}

// The probe takes the mutex when it can, so it must release it again at once. When this thread
// already holds it, the wait succeeds by recursion and the release undoes only that one step. A
// failed wait also gives false.
bool CWinNamedMutex::HeldElsewhere()
{
    const DWORD result = WaitForSingleObject(m_hMutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        ReleaseMutex(m_hMutex);
        return false;
    }
    return result == WAIT_TIMEOUT;
}

std::unique_ptr<CWinNamedMutex> CWinNamedMutexProvider::OpenLock(const std::string& name, LOCK_ERROR& error,
                                                                 uint32_t* pSystemError)
{
    HANDLE handle = OpenMutexW(kLockRights, FALSE, VTQ_COMMON::WideFromUtf8(name).c_str());
    if (handle == nullptr) {
        const DWORD code = GetLastError();
        if (pSystemError != nullptr)
            *pSystemError = code;
        Failure(error, name, "cannot open the named mutex", code);
        return nullptr;
    }
    return std::make_unique<CWinNamedMutex>(handle, name);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWinNamedMutexProvider::Open(const std::string& name, LOCK_ERROR& error)
{
    return OpenLock(name, error);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWinNamedMutexProvider::Create(const std::string& name, LOCK_ERROR& error)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexSddl, SDDL_REVISION_1, &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    else
        VTQ_COMMON::Trace("named mutex %s: no security descriptor; the default one is used", name.c_str());
    // CreateMutexW asks for full access, so an existing mutex with narrower rights answers
    // ERROR_ACCESS_DENIED, and OpenLock then asks for less. The descriptor counts only when the
    // mutex is new. FALSE leaves it unowned: the caller must still Lock.
    HANDLE handle = CreateMutexW(&attributes, FALSE, VTQ_COMMON::WideFromUtf8(name).c_str());
    // Saved before LocalFree can change it.
    const DWORD code = GetLastError();
    if (descriptor != nullptr)
        LocalFree(descriptor);
    if (handle == nullptr) {
        // It exists already with rights that let us open it but not "create" it.
        if (code == ERROR_ACCESS_DENIED)
            return OpenLock(name, error);
        Failure(error, name, "cannot create the named mutex", code);
        return nullptr;
    }
    return std::make_unique<CWinNamedMutex>(handle, name);
}

}  // namespace VTQ_PLATFORM
