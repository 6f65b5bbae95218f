// The machine-wide named locks on Windows: named mutexes ("Global\..."), shared by
// every program and user of the machine. A mutex is recursive for its owning thread
// by itself, and one whose holder ended without releasing it is handed to the next
// waiter as abandoned, which counts as taken.
#pragma once

#include <memory>
#include <string>

#include "devlib/INamedMutex.h"

namespace VTQ_PLATFORM {

class CWinNamedMutex final : public USB46XX_MGR::INamedMutex {
public:
    // Takes ownership of the mutex handle.
    CWinNamedMutex(void* handle, std::string name);
    ~CWinNamedMutex() override;
    CWinNamedMutex(const CWinNamedMutex&) = delete;
    CWinNamedMutex& operator=(const CWinNamedMutex&) = delete;

    int Lock(const USB46XX_MGR::LOCK_WAIT& wait, USB46XX_MGR::LOCK_ERROR& error) override;
    // Releases one Lock of the owning thread; from any other thread it does nothing.
    void Unlock() override;
    // The mutex's name: what a user can look for in a handle viewer.
    std::string LockFile() const override { return m_strName; }

    // Whether another thread or program holds it now (tried without waiting): the
    // system does not name the holder. false also when this thread holds it.
    bool HeldElsewhere();

private:
    void* m_hMutex;
    const std::string m_strName;
};

class CWinNamedMutexProvider final : public USB46XX_MGR::INamedMutexProvider {
public:
    // Opens the existing mutex with the rights a lock needs (wait and release).
    std::unique_ptr<USB46XX_MGR::INamedMutex> Open(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;
    // Creates it, or opens it when it exists. A mutex made here lets every signed-in
    // user wait on it and release it, and nobody but the system and administrators
    // change its rights; the mutex lives as long as a handle to it is open.
    std::unique_ptr<USB46XX_MGR::INamedMutex> Create(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;

    // The same, with the concrete lock (for HeldElsewhere); pSystemError gets the
    // system's error code of a failed open (ERROR_FILE_NOT_FOUND: no such mutex).
    std::unique_ptr<CWinNamedMutex> OpenLock(const std::string& name, USB46XX_MGR::LOCK_ERROR& error,
                                             uint32_t* pSystemError = nullptr);
};

}  // namespace VTQ_PLATFORM
