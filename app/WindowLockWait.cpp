/*
 * Wraps the locks of another provider so that the window stays alive while it waits for one. Open
 * and Create hand out wrapped locks, whose Lock calls are counted on the way in and out. During a
 * wait the OnWait callback processes events and announces a long wait once; the return of the
 * outermost Lock withdraws the announcement.
 */
#include "app/WindowLockWait.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "common/Trace.h"

namespace VTQ_APP {

class CWindowLockWait::CWatchedMutex final : public USB46XX_MGR::INamedMutex {
public:
    CWatchedMutex(CWindowLockWait& owner, std::unique_ptr<USB46XX_MGR::INamedMutex> lock)
        : m_Owner(owner), m_pLock(std::move(lock))
    {
    }
    int Lock(const USB46XX_MGR::LOCK_WAIT& wait, USB46XX_MGR::LOCK_ERROR& error) override
    {
        // Counted before the real Lock, because events processed inside it may ask Waiting(). The
        // return is counted whether the lock was taken or not.
        m_Owner.LockStarted();
        const int result = m_pLock->Lock(wait, error);
        m_Owner.LockReturned();
        return result;
    }
    void Unlock() override { m_pLock->Unlock(); }
    std::string LockFile() const override { return m_pLock->LockFile(); }

private:
    // Only a reference: the owner must outlive every lock it hands out.
    CWindowLockWait& m_Owner;
    std::unique_ptr<USB46XX_MGR::INamedMutex> m_pLock;
};

CWindowLockWait::CWindowLockWait(USB46XX_MGR::INamedMutexProvider* locks) : m_pLocks(locks) {}

USB46XX_MGR::LOCK_WAIT CWindowLockWait::Wait()
{
    USB46XX_MGR::LOCK_WAIT wait;
    // The callback holds this object's address, so the returned wait must not be used after the
    // object is gone.
    wait.OnWait = [this](uint32_t waitedMs) { OnWait(waitedMs); };
    return wait;
}

void CWindowLockWait::SetHandlers(std::function<void()> onWaiting, std::function<void()> onWaitOver)
{
    m_OnWaiting = std::move(onWaiting);
    m_OnWaitOver = std::move(onWaitOver);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWindowLockWait::Open(const std::string& name, USB46XX_MGR::LOCK_ERROR& error)
{
    return Watch(m_pLocks->Open(name, error));
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWindowLockWait::Create(const std::string& name,
                                                                  USB46XX_MGR::LOCK_ERROR& error)
{
    return Watch(m_pLocks->Create(name, error));
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWindowLockWait::Watch(std::unique_ptr<USB46XX_MGR::INamedMutex> lock)
{
    // A failed open or create stays null, so the caller sees the failure as the real provider gave
    // it.
    if (!lock)
        return nullptr;
    return std::make_unique<CWatchedMutex>(*this, std::move(lock));
}

void CWindowLockWait::OnWait(uint32_t waitedMs)
{
    // With the limit at 1000, a report of 900 ms only processes events, one of 1000 announces, and
    // one of 1100 finds the flag set and stays silent.
    if (!m_bAnnounced && waitedMs >= kAnnounceLockWaitAfterMs) {
        m_bAnnounced = true;
        VTQ_COMMON::Trace("[LockWait] another program holds the device lock; waiting");
        if (m_OnWaiting)
            m_OnWaiting();
    }
    // Paints, timers and queued calls; the user's clicks and keys stay queued until
    // the lock is taken, so that none of them starts a transfer inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// If an event handled during a wait locks again, the count goes from 1 to 2. The inner return
// brings it to 1 and stops here; the outer one reaches 0 and, if the wait was announced, calls
// m_OnWaitOver.
void CWindowLockWait::LockReturned()
{
    // The outermost Lock ends the wait; a nested one returns while it still goes on.
    if (--m_nLocking > 0 || !m_bAnnounced)
        return;
    m_bAnnounced = false;
    VTQ_COMMON::Trace("[LockWait] the wait for the device lock is over");
    if (m_OnWaitOver)
        m_OnWaitOver();
}

}  // namespace VTQ_APP
