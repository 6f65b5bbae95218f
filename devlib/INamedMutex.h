// Machine-wide named locks, shared by every program and user of the machine,
// recursive for their owning thread. Implemented by platform/ (and by the
// simulated bench, which keeps its own). Taking a lock can fail: a lock that
// cannot be had says why, and the caller must then send nothing to the chip.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace USB46XX_MGR {

// Results of INamedMutex::Lock.
constexpr int kLockOk = 0;
constexpr int kLockTimedOut = 1;  // another holder kept it for the whole time limit
constexpr int kLockFailed = 2;    // the lock cannot be taken at all (its file is unusable)

constexpr uint32_t kLockNoTimeLimit = UINT32_MAX;
// How often a waiting Lock tries again and calls its wait callback.
constexpr uint32_t kLockPollMs = 25;

// How long Lock may wait and what it does meanwhile. OnWait runs on the waiting
// thread, about every kLockPollMs, with the milliseconds waited so far; it may
// process a window's events, and a nested Lock of the same lock from it (a plug
// handler, say) is allowed: it waits (or fails) on its own, without deadlock.
struct LOCK_WAIT {
    uint32_t dwTimeoutMs = kLockNoTimeLimit;  // 0: take it only when that needs no wait
    std::function<void(uint32_t dwWaitedMs)> OnWait;
};

// Why a lock is not held: the lock file (or directory) and the reason, for the user.
struct LOCK_ERROR {
    std::string strLockFile;
    std::string strReason;
};

class INamedMutex {
public:
    virtual ~INamedMutex() = default;
    // kLockOk when this thread holds the lock (again: it is recursive); otherwise
    // kLockTimedOut or kLockFailed with `error` filled, and the lock is not held.
    // A lock whose holder died counts as free.
    virtual int Lock(const LOCK_WAIT& wait, LOCK_ERROR& error) = 0;
    // Releases one successful Lock of the owning thread.
    virtual void Unlock() = 0;
    // The lock's file, for messages.
    virtual std::string LockFile() const = 0;
};

class INamedMutexProvider {
public:
    virtual ~INamedMutexProvider() = default;
    // Opens an existing lock by name; nullptr, with `error` filled, when there is none
    // or it cannot be used.
    virtual std::unique_ptr<INamedMutex> Open(const std::string& name, LOCK_ERROR& error) = 0;
    // Creates the lock by name, or opens it when it exists; nullptr with `error` on failure.
    virtual std::unique_ptr<INamedMutex> Create(const std::string& name, LOCK_ERROR& error) = 0;
};

}  // namespace USB46XX_MGR
