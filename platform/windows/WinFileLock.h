// Locks on files, taken with LockFileEx: the named locks a simulated bench keeps as
// lock files in its own directory on Windows, and a simulated chip's board lock on
// its chip file. The system drops the lock of a process that ends. The locked byte
// lies far past any file's end, so that the lock never stands in the way of reading
// or writing the file itself. An in-process owner and count make a lock recursive
// for its owning thread and keep the process's other threads out, as on Linux.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devlib/INamedMutex.h"

namespace VTQ_PLATFORM {

// One lock file's state in this process, shared by every handle to that file.
class CWinFileLockState {
public:
    // Takes ownership of the open file handle.
    CWinFileLockState(void* file, std::string path);
    ~CWinFileLockState();
    CWinFileLockState(const CWinFileLockState&) = delete;
    CWinFileLockState& operator=(const CWinFileLockState&) = delete;

    int Lock(const USB46XX_MGR::LOCK_WAIT& wait, USB46XX_MGR::LOCK_ERROR& error);
    void Unlock();
    const std::string& Path() const { return m_strPath; }

private:
    void* m_hFile;
    const std::string m_strPath;
    std::mutex m_Mutex;
    std::condition_variable m_cvFree;
    std::thread::id m_OwnerThread;
    uint32_t m_dwCount = 0;
};

class CWinFileLock final : public USB46XX_MGR::INamedMutex {
public:
    explicit CWinFileLock(std::shared_ptr<CWinFileLockState> state) : m_pState(std::move(state)) {}
    int Lock(const USB46XX_MGR::LOCK_WAIT& wait, USB46XX_MGR::LOCK_ERROR& error) override
    {
        return m_pState->Lock(wait, error);
    }
    void Unlock() override { m_pState->Unlock(); }
    std::string LockFile() const override { return m_pState->Path(); }

private:
    std::shared_ptr<CWinFileLockState> m_pState;
};

// The lock on the file at `path` (made when missing with bCreate); one state per path
// in this process. nullptr, with `error` filled, when it cannot be opened or is a
// directory or a reparse point (a symbolic link or junction is never followed).
std::unique_ptr<USB46XX_MGR::INamedMutex> OpenFileLock(const std::string& path, bool bCreate,
                                                       USB46XX_MGR::LOCK_ERROR& error);

class CWinFileLockProvider final : public USB46XX_MGR::INamedMutexProvider {
public:
    explicit CWinFileLockProvider(std::string lockDir) : m_strLockDir(std::move(lockDir)) {}

    // nullptr with the reason when the directory or the file is missing, or is a
    // reparse point (a symbolic link or junction is never followed to a lock file).
    std::unique_ptr<USB46XX_MGR::INamedMutex> Open(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;
    // Makes the directory and the file when missing.
    std::unique_ptr<USB46XX_MGR::INamedMutex> Create(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;

private:
    std::unique_ptr<USB46XX_MGR::INamedMutex> Get(const std::string& name, bool bCreate,
                                                  USB46XX_MGR::LOCK_ERROR& error);

    std::string m_strLockDir;
};

}  // namespace VTQ_PLATFORM
