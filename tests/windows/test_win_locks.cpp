// The locks on Windows: the named mutexes the device's programs share (recursive for
// the owning thread, excluding other threads and programs, a time limit that holds,
// abandonment by a holder that ended taken as acquired), and the LockFileEx locks of
// a simulated bench (the same rules, refusing what is no regular file).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/windows/WinFileLock.h"
#include "platform/windows/WinNamedMutex.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSystem.h"

namespace {

using USB46XX_MGR::kLockFailed;
using USB46XX_MGR::kLockOk;
using USB46XX_MGR::kLockTimedOut;
using USB46XX_MGR::LOCK_ERROR;
using USB46XX_MGR::LOCK_WAIT;

// A name of this test run's own, in the machine-wide namespace the real ones use.
std::string UniqueName(const char* what)
{
    return "Global\\VTQ_Test_" + std::string(what) + "_" + std::to_string(GetCurrentProcessId());
}

// Lock in another thread with a time limit; its result.
int LockElsewhere(USB46XX_MGR::INamedMutex& lock, uint32_t timeoutMs)
{
    int result = -1;
    std::thread other([&] {
        LOCK_ERROR error;
        result = lock.Lock(LOCK_WAIT{timeoutMs, {}}, error);
        if (result == kLockOk)
            lock.Unlock();
    });
    other.join();
    return result;
}

// Starts the helper holding `target` in `mode`; false when it never said so.
bool StartHolder(VTQ_TEST::CChildProcess& child, const char* mode, const std::string& target)
{
    std::string line;
    return child.Start({VTQ_WIN_LOCK_HELPER, mode, target}) && child.ReadLine(line, 20000) && line == "held";
}

TEST(WinNamedMutex, RecursiveForItsThreadAndExcludingOthers)
{
    VTQ_PLATFORM::CWinNamedMutexProvider provider;
    LOCK_ERROR error;
    const std::string name = UniqueName("Recursive");
    EXPECT_EQ(provider.Open(name, error), nullptr) << "none there yet";
    EXPECT_EQ(error.strLockFile, name);
    EXPECT_FALSE(error.strReason.empty());
    auto lock = provider.Create(name, error);
    ASSERT_NE(lock, nullptr) << error.strReason;
    auto again = provider.Open(name, error);
    ASSERT_NE(again, nullptr) << "created, it opens";
    EXPECT_EQ(lock->LockFile(), name);
    ASSERT_EQ(lock->Lock({}, error), kLockOk);
    ASSERT_EQ(again->Lock({}, error), kLockOk) << "the same thread takes it again";
    EXPECT_EQ(LockElsewhere(*lock, 100), kLockTimedOut);
    lock->Unlock();
    EXPECT_EQ(LockElsewhere(*lock, 100), kLockTimedOut) << "held once more";
    again->Unlock();
    EXPECT_EQ(LockElsewhere(*lock, 100), kLockOk);
}

TEST(WinNamedMutex, AnotherProgramHoldsItUntilItLetsGoAndTheTimeLimitHolds)
{
    const std::string name = UniqueName("Held");
    VTQ_TEST::CChildProcess holder;
    ASSERT_TRUE(StartHolder(holder, "mutex", name));
    VTQ_PLATFORM::CWinNamedMutexProvider provider;
    LOCK_ERROR error;
    auto lock = provider.OpenLock(name, error);
    ASSERT_NE(lock, nullptr) << error.strReason;
    EXPECT_TRUE(lock->HeldElsewhere());
    int waits = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock->Lock(LOCK_WAIT{400, [&](uint32_t) { ++waits; }}, error), kLockTimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_GT(waits, 3) << "the wait callback runs while it waits";
    EXPECT_NE(error.strReason.find("another program held it"), std::string::npos) << error.strReason;
    holder.CloseStdin();
    EXPECT_EQ(lock->Lock(LOCK_WAIT{20000, {}}, error), kLockOk);
    EXPECT_FALSE(lock->HeldElsewhere()) << "held by this thread is not elsewhere";
    lock->Unlock();
    EXPECT_EQ(holder.Wait(), 0);
}

TEST(WinNamedMutex, AMutexItsHolderAbandonedIsTaken)
{
    const std::string name = UniqueName("Abandoned");
    VTQ_PLATFORM::CWinNamedMutexProvider provider;
    LOCK_ERROR error;
    // Held open here, so that the mutex outlives the helper that abandons it.
    auto lock = provider.Create(name, error);
    ASSERT_NE(lock, nullptr) << error.strReason;
    VTQ_TEST::CChildProcess holder;
    ASSERT_TRUE(StartHolder(holder, "abandon", name));
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(lock->Lock(LOCK_WAIT{2000, {}}, error), kLockOk);
    lock->Unlock();
}

TEST(WinFileLock, RecursiveExcludingAndHeldByAnotherProgramUntilItLetsGo)
{
    VTQ_TEST::CTempDir dir{"vtq-winlock"};
    VTQ_PLATFORM::CWinFileLockProvider provider(dir.File("locks"));
    LOCK_ERROR error;
    EXPECT_EQ(provider.Open("Global\\Missing", error), nullptr);
    auto lock = provider.Create("Global\\VTQ_HidMutex_{x}", error);
    ASSERT_NE(lock, nullptr) << error.strReason;
    EXPECT_EQ(lock->LockFile(), dir.File("locks") + "\\VTQ_HidMutex_{x}.lock");
    ASSERT_EQ(lock->Lock({}, error), kLockOk);
    ASSERT_EQ(lock->Lock({}, error), kLockOk);
    EXPECT_EQ(LockElsewhere(*lock, 100), kLockTimedOut);
    lock->Unlock();
    lock->Unlock();
    EXPECT_EQ(LockElsewhere(*lock, 100), kLockOk);

    VTQ_TEST::CChildProcess holder;
    ASSERT_TRUE(StartHolder(holder, "file", lock->LockFile()));
    EXPECT_EQ(lock->Lock(LOCK_WAIT{300, {}}, error), kLockTimedOut);
    // The lock is a byte past the end: the file itself reads and writes as ever.
    VTQ_TEST::WriteBytes(lock->LockFile(), {1, 2, 3});
    EXPECT_EQ(VTQ_TEST::ReadBytes(lock->LockFile()), (std::vector<uint8_t>{1, 2, 3}));
    holder.CloseStdin();
    EXPECT_EQ(lock->Lock(LOCK_WAIT{20000, {}}, error), kLockOk);
    lock->Unlock();
    EXPECT_EQ(holder.Wait(), 0);
}

TEST(WinFileLock, WhatIsNoRegularFileIsRefused)
{
    VTQ_TEST::CTempDir dir{"vtq-winlock"};
    ASSERT_TRUE(VTQ_TEST::MakeDir(dir.File("locks")));
    ASSERT_TRUE(VTQ_TEST::MakeDir(dir.File("locks\\VTQ_HidMutex_{x}.lock")));
    VTQ_PLATFORM::CWinFileLockProvider provider(dir.File("locks"));
    LOCK_ERROR error;
    EXPECT_EQ(provider.Create("Global\\VTQ_HidMutex_{x}", error), nullptr);
    EXPECT_NE(error.strReason.find("no regular file"), std::string::npos) << error.strReason;
    EXPECT_EQ(provider.Create("Global\\", error), nullptr) << "a name that gives no file name";
}

}  // namespace
