// A board lock that only this process honours: recursive for its owning thread,
// excluding the other threads, with the wait of LOCK_WAIT. It serves backends whose
// boards no other process can reach (in-memory simulated chips, test transports);
// a backend that reaches boards other programs can reach locks them machine-wide.
// Header-only, so that the backends, which use only devlib's interfaces, can have it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devlib/INamedMutex.h"

namespace USB46XX_MGR {

class CProcessLockState {
public:
    explicit CProcessLockState(std::string name) : m_strName(std::move(name)) {}

    int Lock(const LOCK_WAIT& wait, LOCK_ERROR& error)
    {
        using std::chrono::milliseconds;
        using std::chrono::steady_clock;
        const std::thread::id self = std::this_thread::get_id();
        const auto tStart = steady_clock::now();
        const bool bLimited = wait.dwTimeoutMs != kLockNoTimeLimit;
        const auto tLimit = tStart + milliseconds(bLimited ? wait.dwTimeoutMs : 0);
        std::unique_lock<std::mutex> guard(m_Mutex);
        for (;;) {
            if (m_dwCount == 0 || m_Owner == self) {
                m_Owner = self;
                ++m_dwCount;
                return kLockOk;
            }
            const auto tNow = steady_clock::now();
            const auto waited = std::chrono::duration_cast<milliseconds>(tNow - tStart).count();
            if (bLimited && tNow >= tLimit) {
                error.strLockFile = m_strName;
                error.strReason = "held by another program for the whole time limit";
                return kLockTimedOut;
            }
            if (wait.OnWait) {
                // The callback may take this lock again (a nested handler): never under m_Mutex.
                guard.unlock();
                wait.OnWait(static_cast<uint32_t>(waited));
                guard.lock();
            }
            auto tWake = steady_clock::now() + milliseconds(kLockPollMs);
            if (bLimited && tLimit < tWake)
                tWake = tLimit;
            m_cvFree.wait_until(guard, tWake);
        }
    }
    void Unlock()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_dwCount == 0 || m_Owner != std::this_thread::get_id())
            return;
        if (--m_dwCount == 0) {
            m_Owner = std::thread::id();
            m_cvFree.notify_all();
        }
    }
    const std::string& Name() const { return m_strName; }

private:
    const std::string m_strName;
    std::mutex m_Mutex;
    std::condition_variable m_cvFree;
    std::thread::id m_Owner;
    uint32_t m_dwCount = 0;
};

class CProcessBoardLock final : public INamedMutex {
public:
    explicit CProcessBoardLock(std::shared_ptr<CProcessLockState> state) : m_pState(std::move(state)) {}
    int Lock(const LOCK_WAIT& wait, LOCK_ERROR& error) override { return m_pState->Lock(wait, error); }
    void Unlock() override { m_pState->Unlock(); }
    std::string LockFile() const override { return m_pState->Name(); }

private:
    std::shared_ptr<CProcessLockState> m_pState;
};

// The process's lock of that name: every handle of one name shares one state.
inline std::unique_ptr<INamedMutex> OpenProcessBoardLock(const std::string& name)
{
    static std::mutex s_Mutex;
    static std::map<std::string, std::weak_ptr<CProcessLockState>> s_mapStates;
    std::lock_guard<std::mutex> guard(s_Mutex);
    std::shared_ptr<CProcessLockState> state = s_mapStates[name].lock();
    if (!state) {
        state = std::make_shared<CProcessLockState>(name);
        s_mapStates[name] = state;
        for (auto it = s_mapStates.begin(); it != s_mapStates.end();)
            it = it->second.expired() ? s_mapStates.erase(it) : std::next(it);
    }
    return std::make_unique<CProcessBoardLock>(state);
}

}  // namespace USB46XX_MGR
