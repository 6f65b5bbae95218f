// The recursive, per-thread side of the flock lock, its wait with a time limit
// and the check that the locked file is still the one at its path.
#include "platform/FlockMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/Trace.h"

namespace VTQ_PLATFORM {

using USB46XX_MGR::LOCK_ERROR;
using USB46XX_MGR::LOCK_WAIT;

CFlockLockState::CFlockLockState(int fd, LOCK_PLACE place) : m_nFd(fd), m_Place(std::move(place)) {}

CFlockLockState::~CFlockLockState()
{
    // Closing the last descriptor of the file releases a lock still held.
    if (m_nFd >= 0)
        close(m_nFd);
}

bool CFlockLockState::StillAtPath() const
{
    struct stat held {};
    struct stat atPath {};
    if (fstat(m_nFd, &held) != 0)
        return false;
    const std::string path = LockFile();
    if (lstat(path.c_str(), &atPath) != 0)
        return false;
    return held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino;
}

CFlockLockState::ETake CFlockLockState::TryTake(LOCK_ERROR& error)
{
    // A few rounds only: each one means that someone replaced the file meanwhile.
    constexpr int kMaxReopens = 8;
    for (int round = 0; round < kMaxReopens; ++round) {
        if (m_nFd < 0) {
            m_nFd = OpenLockFile(m_Place, error);
            if (m_nFd < 0)
                return TAKE_FAILED;
        }
        if (flock(m_nFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK || errno == EINTR)
                return TAKE_BUSY;
            error.strLockFile = LockFile();
            error.strReason = std::strerror(errno);
            return TAKE_FAILED;
        }
        if (StillAtPath())
            return TAKE_HELD;
        VTQ_COMMON::Trace("FlockMutex: %s was replaced while it was being locked; opening it again",
                          LockFile().c_str());
        flock(m_nFd, LOCK_UN);
        close(m_nFd);
        m_nFd = -1;
    }
    error.strLockFile = LockFile();
    error.strReason = "the lock file keeps being replaced by another program";
    return TAKE_FAILED;
}

int CFlockLockState::Lock(const LOCK_WAIT& wait, LOCK_ERROR& error)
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
        if (m_dwCount > 0 && m_OwnerThread == self) {
            ++m_dwCount;
            return USB46XX_MGR::kLockOk;
        }
        bool bOtherProcess = false;
        if (m_dwCount == 0) {
            // Polling, not a blocking flock: the waiting thread must be able to give
            // up, to run its wait callback, and to take the lock again from that
            // callback (a nested plug handler) without deadlocking itself.
            const ETake take = TryTake(error);
            if (take == TAKE_HELD) {
                m_OwnerThread = self;
                m_dwCount = 1;
                return USB46XX_MGR::kLockOk;
            }
            if (take == TAKE_FAILED)
                return USB46XX_MGR::kLockFailed;
            bOtherProcess = true;
        }
        const auto tNow = steady_clock::now();
        const uint64_t waitedMs =
            static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(tNow - tStart).count());
        if (bLimited && tNow >= tLimit) {
            error.strLockFile = LockFile();
            error.strReason = "held by another program for the whole time limit (" + std::to_string(waitedMs / 1000) +
                              "." + std::to_string(waitedMs % 1000 / 100) + " s)";
            return USB46XX_MGR::kLockTimedOut;
        }
        if (tNow >= tNextCall && wait.OnWait) {
            tNextCall = tNow + milliseconds(USB46XX_MGR::kLockPollMs);
            guard.unlock();
            wait.OnWait(static_cast<uint32_t>(waitedMs > UINT32_MAX ? UINT32_MAX : waitedMs));
            continue;
        }
        auto tWake = tNow + milliseconds(USB46XX_MGR::kLockPollMs);
        if (bLimited && tLimit < tWake)
            tWake = tLimit;
        if (bOtherProcess) {
            guard.unlock();
            std::this_thread::sleep_until(tWake);
        } else {
            // Another thread of ours holds it: its Unlock wakes us at once.
            m_cvFree.wait_until(guard, tWake);
        }
    }
}

bool CFlockLockState::TryLock()
{
    LOCK_ERROR error;
    return Lock(LOCK_WAIT{0, {}}, error) == USB46XX_MGR::kLockOk;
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
        m_cvFree.notify_all();
    }
}

}  // namespace VTQ_PLATFORM
