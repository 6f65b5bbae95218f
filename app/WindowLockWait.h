// The window's wait for the device lock. While another program holds the chip the
// window keeps processing its events (repaints, timers, queued calls), without the
// user's input, which could start a second transfer inside the waiting one: that
// input is delivered once the lock is taken. A wait longer than a second is
// announced; the announcement is withdrawn when the lock is taken or given up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devlib/INamedMutex.h"

namespace VTQ_APP {

// Shows a wait longer than this.
constexpr uint32_t kAnnounceLockWaitAfterMs = 1000;

// Stands between the facade and the machine-wide locks: it hands out the real
// provider's locks, each of which reports when a Lock returns, so that the window
// knows when a wait is over.
class CWindowLockWait final : public USB46XX_MGR::INamedMutexProvider {
public:
    // `locks` may be null (no locking wanted); Provider() is then null too.
    explicit CWindowLockWait(USB46XX_MGR::INamedMutexProvider* locks);
    CWindowLockWait(const CWindowLockWait&) = delete;
    CWindowLockWait& operator=(const CWindowLockWait&) = delete;

    // What the facade is to be built with.
    USB46XX_MGR::INamedMutexProvider* Provider() { return m_pLocks != nullptr ? this : nullptr; }
    // The facade's wait: no time limit, the window's events processed meanwhile.
    USB46XX_MGR::LOCK_WAIT Wait();
    // A wait that takes the lock only when it is free at once.
    static USB46XX_MGR::LOCK_WAIT NoWait() { return USB46XX_MGR::LOCK_WAIT{0, {}}; }

    // onWaiting: a wait has lasted longer than kAnnounceLockWaitAfterMs;
    // onWaitOver: the wait so announced has ended (the lock taken or given up).
    void SetHandlers(std::function<void()> onWaiting, std::function<void()> onWaitOver);
    // true while a Lock is under way: window code that runs then runs from the
    // wait's event processing.
    bool Waiting() const { return m_nLocking > 0; }

    std::unique_ptr<USB46XX_MGR::INamedMutex> Open(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;
    std::unique_ptr<USB46XX_MGR::INamedMutex> Create(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;

private:
    class CWatchedMutex;
    std::unique_ptr<USB46XX_MGR::INamedMutex> Watch(std::unique_ptr<USB46XX_MGR::INamedMutex> lock);
    void OnWait(uint32_t waitedMs);
    void LockStarted() { ++m_nLocking; }
    void LockReturned();

    USB46XX_MGR::INamedMutexProvider* m_pLocks;
    std::function<void()> m_OnWaiting;
    std::function<void()> m_OnWaitOver;
    // Lock calls under way: a nested one runs from the events an outer wait processes.
    int m_nLocking = 0;
    bool m_bAnnounced = false;
};

}  // namespace VTQ_APP
