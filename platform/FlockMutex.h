// A machine-wide named lock on a lock file: flock() shares it with every process
// and user of the machine and the kernel drops it when its holder dies; an
// in-process owner and count make it recursive for its owning thread and keep
// other threads of this process out (flock alone cannot tell threads apart).
// A child made by fork() shares its parent's lock files until it execs (they are
// opened O_CLOEXEC), so it must not use a lock its parent holds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "devlib/INamedMutex.h"

namespace VTQ_PLATFORM {

// One lock file's state in this process, shared by every handle to that file so
// that two handles of one name behave as one lock, as named mutexes do.
class CFlockLockState {
public:
    // Takes ownership of the open lock file.
    explicit CFlockLockState(int fd);
    ~CFlockLockState();
    CFlockLockState(const CFlockLockState&) = delete;
    CFlockLockState& operator=(const CFlockLockState&) = delete;

    void Lock();
    bool TryLock();
    void Unlock();

private:
    int m_nFd;
    std::mutex m_Mutex;
    std::condition_variable m_cvFree;
    std::thread::id m_OwnerThread;
    uint32_t m_dwCount = 0;
};

class CFlockMutex final : public USB46XX_MGR::INamedMutex {
public:
    explicit CFlockMutex(std::shared_ptr<CFlockLockState> state) : m_pState(std::move(state)) {}

    // Waits with no time limit; the owning thread may take it again.
    void Lock() override { m_pState->Lock(); }
    // Takes the lock only when that needs no wait; true when this thread holds it then.
    bool TryLock() { return m_pState->TryLock(); }
    // Releases one Lock of the owning thread; from any other thread it does nothing.
    void Unlock() override { m_pState->Unlock(); }

private:
    std::shared_ptr<CFlockLockState> m_pState;
};

}  // namespace VTQ_PLATFORM
