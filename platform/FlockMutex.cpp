// The recursive, per-thread side of the flock lock.
#include "platform/FlockMutex.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Trace.h"

namespace VTQ_PLATFORM {

CFlockLockState::CFlockLockState(int fd) : m_nFd(fd) {}

CFlockLockState::~CFlockLockState()
{
    // Closing the last descriptor of the file releases a lock still held.
    close(m_nFd);
}

void CFlockLockState::Lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_Mutex);
    if (m_dwCount > 0 && m_OwnerThread == self) {
        ++m_dwCount;
        return;
    }
    m_cvFree.wait(guard, [this] { return m_dwCount == 0; });
    m_OwnerThread = self;
    m_dwCount = 1;
    // The wait for other processes may be long: other threads must still be able
    // to see that the lock is taken, so the in-process mutex is not held across it.
    guard.unlock();
    while (flock(m_nFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // The interface has no failure to report; this thread keeps the
            // in-process exclusion, as a named mutex whose wait failed would.
            VTQ_COMMON::Trace("FlockMutex: flock failed: %s", std::strerror(errno));
            break;
        }
    }
}

bool CFlockLockState::TryLock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_dwCount > 0) {
        if (m_OwnerThread != self) {
            return false;
        }
        ++m_dwCount;
        return true;
    }
    if (flock(m_nFd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    m_OwnerThread = self;
    m_dwCount = 1;
    return true;
}

void CFlockLockState::Unlock()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_dwCount == 0 || m_OwnerThread != std::this_thread::get_id()) {
        VTQ_COMMON::Trace("FlockMutex: unlock by a thread that does not hold the lock ignored");
        return;
    }
    if (--m_dwCount == 0) {
        flock(m_nFd, LOCK_UN);
        m_OwnerThread = std::thread::id();
        m_cvFree.notify_one();
    }
}

}  // namespace VTQ_PLATFORM
