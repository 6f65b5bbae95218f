// A machine-wide named lock on a lock file: flock() shares it with every process
// and user of the machine and the kernel drops it when its holder dies; an
// in-process owner and count make it recursive for its owning thread and keep
// other threads of this process out (flock alone cannot tell threads apart).
// After each flock the file is checked to be still the one at its path (same
// device and inode): a lock on a file that was unlinked or replaced meanwhile
// excludes nobody, so it is dropped and the path opened again.
// A child made by fork() shares its parent's lock files until it execs (they are
// opened O_CLOEXEC), so it must not use a lock its parent holds.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devlib/INamedMutex.h"

namespace VTQ_PLATFORM {

// Where a lock file lives and how it is opened again.
struct LOCK_PLACE {
    std::string strDir;
    std::string strFile;   // the name inside strDir
    bool bCreate = false;  // make the file (and the directory) when missing
    // A board's own node (a hidraw character device, or a simulated chip's file): locked
    // as it is, whoever owns it, never made. Whoever may open the board may lock it, and
    // nobody can plant a node in its place without the rights to replace the board.
    bool bNode = false;
};

// Opens and checks the lock file of `place` (see CFlockMutexProvider for the
// checks); the descriptor, or -1 with `error` filled.
int OpenLockFile(const LOCK_PLACE& place, USB46XX_MGR::LOCK_ERROR& error);

class CFlockMutex;
// The lock of a board's node at `path` (LOCK_PLACE::bNode): one state per path in
// this process. nullptr, with `error` filled, when the node cannot be opened or is no
// character device or regular file.
std::unique_ptr<CFlockMutex> OpenNodeLock(const std::string& path, USB46XX_MGR::LOCK_ERROR& error);

// One lock file's state in this process, shared by every handle to that file so
// that two handles of one name behave as one lock, as named mutexes do.
class CFlockLockState {
public:
    // Takes ownership of the open lock file.
    CFlockLockState(int fd, LOCK_PLACE place);
    ~CFlockLockState();
    CFlockLockState(const CFlockLockState&) = delete;
    CFlockLockState& operator=(const CFlockLockState&) = delete;

    int Lock(const USB46XX_MGR::LOCK_WAIT& wait, USB46XX_MGR::LOCK_ERROR& error);
    bool TryLock();
    void Unlock();
    std::string LockFile() const { return m_Place.strDir + "/" + m_Place.strFile; }

private:
    enum ETake { TAKE_HELD, TAKE_BUSY, TAKE_FAILED };
    // One attempt without waiting; m_Mutex is held.
    ETake TryTake(USB46XX_MGR::LOCK_ERROR& error);
    // true when m_nFd is still the file at the path; m_Mutex is held.
    bool StillAtPath() const;

    int m_nFd;
    const LOCK_PLACE m_Place;
    std::mutex m_Mutex;
    std::condition_variable m_cvFree;
    std::thread::id m_OwnerThread;
    uint32_t m_dwCount = 0;
};

class CFlockMutex final : public USB46XX_MGR::INamedMutex {
public:
    explicit CFlockMutex(std::shared_ptr<CFlockLockState> state) : m_pState(std::move(state)) {}

    int Lock(const USB46XX_MGR::LOCK_WAIT& wait, USB46XX_MGR::LOCK_ERROR& error) override
    {
        return m_pState->Lock(wait, error);
    }
    // Waits with no time limit; false only when the lock cannot be had at all.
    bool Lock()
    {
        USB46XX_MGR::LOCK_ERROR error;
        return m_pState->Lock({}, error) == USB46XX_MGR::kLockOk;
    }
    // Takes the lock only when that needs no wait; true when this thread holds it then.
    bool TryLock() { return m_pState->TryLock(); }
    // Releases one Lock of the owning thread; from any other thread it does nothing.
    void Unlock() override { m_pState->Unlock(); }
    std::string LockFile() const override { return m_pState->LockFile(); }

private:
    std::shared_ptr<CFlockLockState> m_pState;
};

}  // namespace VTQ_PLATFORM
