// The machine-wide lock: recursion per thread, exclusion of other threads and
// processes, release when the holder dies, and refusal of unsafe lock places.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/FlockMutexProvider.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using VTQ_PLATFORM::CFlockMutex;
using VTQ_PLATFORM::CFlockMutexProvider;

namespace {

constexpr const char* kHidName = "Global\\VTQ_HidMutex_{A7D2E915-0C3B-4F68-B1E4-92C7D05F3B86}";
// The file that belongs to kHidName: the part up to the backslash is dropped and .lock is added.
// The tests use it to look at the file, or to put something else in its place.
constexpr const char* kHidFile = "VTQ_HidMutex_{A7D2E915-0C3B-4F68-B1E4-92C7D05F3B86}.lock";
// Only guards against a hang when something is broken; nothing is timed by it.
constexpr auto kHangGuard = std::chrono::seconds(30);
// The same 30 seconds as kHangGuard, for calls that take milliseconds as an int.
constexpr int kHangGuardMs = 30000;

// Uses lstat so that a symbolic link is judged itself and not its target. The mask drops the file
// type and keeps the permissions with the sticky bit, so a directory's 041777 becomes 01777.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// TryLock from a thread of its own; releases there what it got.
bool TryLockElsewhere(CFlockMutex& lock)
{
    // launch::async forces a new thread. The lock is recursive, so a try from the calling thread
    // would succeed while it holds the lock and prove nothing. The unlock has to happen in the
    // same thread, because an unlock from any other is ignored.
    return std::async(std::launch::async,
                      [&lock] {
                          const bool bGot = lock.TryLock();
                          if (bGot) {
                              lock.Unlock();
                          }
                          return bGot;
                      })
        .get();
}

// Gives each test a temporary directory and the path of a lock directory inside it. That lock
// directory is not made here, so tests can check who creates it and with what mode.
class FlockMutexTest : public ::testing::Test {
protected:
    std::vector<std::string> HelperArgs(std::vector<std::string> rest) const
    {
        // The helper program's path goes in front because the first argument is also the program
        // to start.
        rest.insert(rest.begin(), VTQ_LOCK_HELPER);
        return rest;
    }

    // Has to stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    VTQ_TEST::CTempDir m_Dir{"vtq-flock"};
    const std::string m_strBase = m_Dir.Path();
    const std::string m_strLockDir = m_Dir.File("locks");
};

TEST_F(FlockMutexTest, RecursiveForItsThreadAndClosedToOthers)
{
    CFlockMutexProvider provider(m_strLockDir);
    auto lock = provider.CreateLock(kHidName);
    ASSERT_NE(lock, nullptr);
    lock->Lock();
    lock->Lock();
    // The third hold of the same thread. Two unlocks bring the depth from 3 to 1, which must still
    // keep others out, and only the third frees the lock.
    EXPECT_TRUE(lock->TryLock());
    EXPECT_FALSE(TryLockElsewhere(*lock));
    lock->Unlock();
    lock->Unlock();
    EXPECT_FALSE(TryLockElsewhere(*lock));
    lock->Unlock();
    EXPECT_TRUE(TryLockElsewhere(*lock));
}

TEST_F(FlockMutexTest, HandlesOfOneNameAreOneLock)
{
    CFlockMutexProvider provider(m_strLockDir);
    auto first = provider.CreateLock(kHidName);
    auto second = provider.CreateLock(kHidName);
    // OpenLock finds the lock because CreateLock has already made its file.
    auto opened = provider.OpenLock(kHidName);
    ASSERT_TRUE(first && second && opened);
    first->Lock();
    // The holder may take it through any handle, as with a named mutex.
    EXPECT_TRUE(second->TryLock());
    EXPECT_FALSE(TryLockElsewhere(*opened));
    // The depth was 2, taken once through each handle. This unlock leaves 1, so the lock stays
    // closed to other threads although the handle that took it second has let go.
    second->Unlock();
    EXPECT_FALSE(TryLockElsewhere(*opened));
    first->Unlock();
    EXPECT_TRUE(TryLockElsewhere(*opened));

    // Another name is another lock.
    auto other = provider.CreateLock("Global\\VTQ_AudioMutex_{3F1C9A2E-7B44-4D0A-9E61-5C2B8F0D7A13}");
    ASSERT_NE(other, nullptr);
    first->Lock();
    // The first lock is held at this moment, so success shows that locks of different names do not
    // block each other.
    EXPECT_TRUE(TryLockElsewhere(*other));
    first->Unlock();
}

TEST_F(FlockMutexTest, UnlockByAThreadThatDoesNotHoldItIsIgnored)
{
    CFlockMutexProvider provider(m_strLockDir);
    auto lock = provider.CreateLock(kHidName);
    ASSERT_NE(lock, nullptr);
    lock->Lock();
    // This thread holds nothing, so its unlock must not lower the holder's depth.
    std::async(std::launch::async, [&lock] { lock->Unlock(); }).get();
    EXPECT_FALSE(TryLockElsewhere(*lock));
    lock->Unlock();
    // A surplus unlock of the former holder changes nothing either.
    lock->Unlock();
    // Checks what the surplus unlock left behind. Had it brought the depth to -1, this Lock would
    // only raise it to 0 and the other thread could get in.
    lock->Lock();
    EXPECT_FALSE(TryLockElsewhere(*lock));
    lock->Unlock();
}

TEST_F(FlockMutexTest, ThreadsOfOneProcessAreSerialised)
{
    CFlockMutexProvider provider(m_strLockDir);
    auto first = provider.CreateLock(kHidName);
    auto second = provider.CreateLock(kHidName);
    ASSERT_TRUE(first && second);
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    long counter = 0;  // deliberately no atomic: the lock alone must protect it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Threads take turns between two handles of one name, so the count comes out right only if
        // both handles stand for the same lock.
        CFlockMutex& lock = t % 2 == 0 ? *first : *second;
        threads.emplace_back([&lock, &counter] {
            for (int i = 0; i < kRounds; ++i) {
                lock.Lock();
                // The nested hold makes each round pass through depth 2, so a first Unlock that
                // already freed the lock would show as lost updates.
                lock.Lock();
                const long seen = counter;
                // Yielding between the read and the write gives other threads the chance to run in
                // the gap, where a lock that does not exclude them loses counts.
                std::this_thread::yield();
                counter = seen + 1;
                lock.Unlock();
                lock.Unlock();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four threads with 5000 rounds each must give 20000; any lost update leaves less.
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST_F(FlockMutexTest, TwoProcessesAreSerialised)
{
    const std::string counterFile = m_strBase + "/counter";
    // The helpers read a number from this file and write it back raised by one, so it starts with
    // 0.
    std::ofstream(counterFile) << 0 << '\n';
    constexpr int kRounds = 400;
    VTQ_TEST::CChildProcess a;
    VTQ_TEST::CChildProcess b;
    // Both children get the same directory, name and counter file, so the lock is all that keeps
    // their updates apart.
    const auto args = HelperArgs({"count", m_strLockDir, kHidName, counterFile, std::to_string(kRounds)});
    ASSERT_TRUE(a.Start(args));
    ASSERT_TRUE(b.Start(args));
    // Both children are waited for before either status is checked, so the first failed check does
    // not hide how the other one ended.
    const int statusA = a.Wait();
    const int statusB = b.Wait();
    ASSERT_EQ(statusA, 0);
    ASSERT_EQ(statusB, 0);
    long value = 0;
    std::ifstream(counterFile) >> value;
    // Two processes with 400 rounds each give 800. If one read the number before the other had
    // written it, an update would be lost.
    EXPECT_EQ(value, 2L * kRounds);
}

TEST_F(FlockMutexTest, AHolderInAnotherProcessKeepsUsWaitingUntilItReleases)
{
    CFlockMutexProvider provider(m_strLockDir);
    VTQ_TEST::CChildProcess holder;
    ASSERT_TRUE(holder.Start(HelperArgs({"hold", m_strLockDir, kHidName})));
    std::string line;
    // The helper prints this line only after it has the lock, so from here on the lock is known to
    // be held by another process.
    ASSERT_TRUE(holder.ReadLine(line, kHangGuardMs));
    ASSERT_EQ(line, "locked");

    auto lock = provider.OpenLock(kHidName);
    ASSERT_NE(lock, nullptr);
    const bool bGotIt = lock->TryLock();
    if (bGotIt) {
        lock->Unlock();  // so that a broken lock fails here instead of hanging below
    }
    ASSERT_FALSE(bGotIt);
    // The waiter is a second thread because this one still has to tell the holder to let go. It
    // takes and frees the lock itself, since an unlock from here would be ignored.
    auto waiter = std::async(std::launch::async, [&lock] {
        lock->Lock();
        lock->Unlock();
    });
    // End of input is the helper's signal to unlock. It prints "released" after both of its
    // unlocks, so reading that line means the lock is free.
    holder.CloseStdin();
    ASSERT_TRUE(holder.ReadLine(line, kHangGuardMs));
    EXPECT_EQ(line, "released");
    EXPECT_EQ(waiter.wait_for(kHangGuard), std::future_status::ready);
    const int status = holder.Wait();
    EXPECT_EQ(status, 0);
}

TEST_F(FlockMutexTest, AHolderKilledWithSigkillReleasesTheLock)
{
    CFlockMutexProvider provider(m_strLockDir);
    VTQ_TEST::CChildProcess holder;
    ASSERT_TRUE(holder.Start(HelperArgs({"hold", m_strLockDir, kHidName})));
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line, kHangGuardMs));
    ASSERT_EQ(line, "locked");

    auto lock = provider.CreateLock(kHidName);
    ASSERT_NE(lock, nullptr);
    // Set by the waiter just before it calls Lock, so the kill does not come before that thread
    // runs. It cannot show that the thread is already blocked, and the checks below hold in either
    // case.
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&lock, &waiting] {
        waiting.set_value();
        lock->Lock();
        lock->Unlock();
    });
    waiting.get_future().wait();
    // The helper gets no chance to run its own unlock. The kernel drops a flock when the last
    // descriptor of the open file closes, which happens when the process dies.
    ASSERT_TRUE(holder.Kill(SIGKILL));
    const int status = holder.Wait();
    EXPECT_EQ(status, 128 + SIGKILL);
    EXPECT_EQ(waiter.wait_for(kHangGuard), std::future_status::ready);
    // Taken from a third place after the waiter let go, which shows that the lock stays usable
    // after its holder's death.
    EXPECT_TRUE(lock->TryLock());
    lock->Unlock();
}

TEST_F(FlockMutexTest, CreateMakesASharedDirectoryAndLockFileWhateverTheUmask)
{
    // With this umask a plain mkdir and open would lose the bits for group and others, giving a
    // lock file of 0600 instead of 0666. Other users' programs could not open it then.
    const mode_t previous = umask(077);
    CFlockMutexProvider provider(m_strLockDir);
    auto lock = provider.CreateLock(kHidName);
    // Put back before the first assertion, because the umask belongs to the whole process and a
    // failing ASSERT leaves the test at once.
    umask(previous);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(ModeOf(m_strLockDir), 01777u);
    EXPECT_EQ(ModeOf(m_strLockDir + "/" + kHidFile), 0666u);
}

TEST_F(FlockMutexTest, OpenFindsOnlyExistingLocks)
{
    CFlockMutexProvider provider(m_strLockDir);
    EXPECT_EQ(provider.OpenLock(kHidName), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_strLockDir)) << "Open must not create the directory";
    // Creating another lock makes the directory, so the next OpenLock fails for the missing file
    // and no longer for the missing directory.
    ASSERT_NE(provider.CreateLock("Global\\VTQ_AudioMutex_{3F1C9A2E-7B44-4D0A-9E61-5C2B8F0D7A13}"), nullptr);
    EXPECT_EQ(provider.OpenLock(kHidName), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_strLockDir + "/" + kHidFile));
    ASSERT_NE(provider.CreateLock(kHidName), nullptr);
    EXPECT_NE(provider.OpenLock(kHidName), nullptr);
    // A name that is empty, or empty once its prefix is gone, has no file name, so even CreateLock
    // returns null.
    EXPECT_EQ(provider.CreateLock(""), nullptr);
    EXPECT_EQ(provider.CreateLock("Global\\"), nullptr);
}

TEST_F(FlockMutexTest, UnsafeLockDirectoriesAreRefused)
{
    const std::string real = m_strBase + "/real";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    // The mode given to mkdir is reduced by the umask, while chmod sets exactly the bits asked
    // for.
    ASSERT_EQ(chmod(real.c_str(), 01777), 0);
    struct CASE {
        const char* szWhat;
        std::string strDir;
        bool bAccepted;
    };
    auto makeDir = [this](const char* leaf, mode_t mode) {
        const std::string dir = m_strBase + "/" + leaf;
        EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
        EXPECT_EQ(chmod(dir.c_str(), mode), 0);
        return dir;
    };
    // The link's target would be accepted on its own, so a refusal can only come from the link.
    const std::string linked = makeDir("linked", 01777);
    const std::string link = m_strBase + "/link";
    ASSERT_EQ(symlink(linked.c_str(), link.c_str()), 0);
    const std::string file = m_strBase + "/file";
    std::ofstream(file) << "x";
    // The rule shown by the modes: a directory that group or others may write to needs the sticky
    // bit, since without it they could remove each other's files. So 0777 and 0775 are refused,
    // while 0700, 0755 and 01777 are accepted.
    const CASE cases[] = {
        {"symlink to a good directory", link, false},
        {"regular file", file, false},
        {"world-writable, not sticky", makeDir("open", 0777), false},
        {"group-writable, not sticky", makeDir("group", 0775), false},
        {"private directory", makeDir("private", 0700), true},
        {"read-only for others", makeDir("shared-ro", 0755), true},
        {"shared sticky directory", real, true},
    };
    for (const CASE& c : cases) {
        CFlockMutexProvider provider(c.strDir);
        EXPECT_EQ(provider.CreateLock(kHidName) != nullptr, c.bAccepted) << c.szWhat;
        // OpenLock succeeds in the accepted cases because CreateLock on the line above has just
        // made the file.
        EXPECT_EQ(provider.OpenLock(kHidName) != nullptr, c.bAccepted) << c.szWhat;
    }
    EXPECT_TRUE(std::filesystem::is_empty(linked)) << "nothing may be made through the link";
    EXPECT_TRUE(std::filesystem::exists(real + "/" + kHidFile));
    EXPECT_EQ(ModeOf(m_strBase + "/open"), 0777u) << "a refused directory is left as it is";
}

TEST_F(FlockMutexTest, UnsafeLockFilesAreRefused)
{
    ASSERT_EQ(mkdir(m_strLockDir.c_str(), 0700), 0);
    // A file with a mode of its own behind the link. If CreateLock followed the link and opened
    // the file up for sharing, its mode would no longer be 0600.
    const std::string target = m_strBase + "/precious";
    std::ofstream(target) << "keep";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string lockPath = m_strLockDir + "/" + kHidFile;
    CFlockMutexProvider provider(m_strLockDir);

    ASSERT_EQ(symlink(target.c_str(), lockPath.c_str()), 0);
    EXPECT_EQ(provider.CreateLock(kHidName), nullptr);
    EXPECT_EQ(provider.OpenLock(kHidName), nullptr);
    EXPECT_EQ(ModeOf(target), 0600u);
    ASSERT_EQ(unlink(lockPath.c_str()), 0);

    // Neither a FIFO (whose open could hang) nor a directory is a lock file.
    ASSERT_EQ(mkfifo(lockPath.c_str(), 0666), 0);
    EXPECT_EQ(provider.CreateLock(kHidName), nullptr);
    ASSERT_EQ(unlink(lockPath.c_str()), 0);
    ASSERT_EQ(mkdir(lockPath.c_str(), 0777), 0);
    EXPECT_EQ(provider.CreateLock(kHidName), nullptr);
}

// The owner of a directory may unlink every file in it, and the owner of a lock file
// may unlink it while it is held: another user's directory or lock file is refused,
// whatever its mode, and the refusal says whose it is.
TEST_F(FlockMutexTest, ADirectoryOrLockFileOfAnotherUserIsRefused)
{
    // Only root may give files to another user, so the test is skipped for anyone else.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a directory to another user";
    }
    // A fixed number, because the refusal must name the owner as "user 54321".
    constexpr uid_t kOtherUser = 54321;
    for (const mode_t mode : {mode_t(0755), mode_t(0777), mode_t(01777)}) {
        // to_string writes the mode in decimal, so 0755 gives theirs-493 and 01777 gives
        // theirs-1023. The names only have to differ.
        const std::string dir = m_strBase + "/theirs-" + std::to_string(mode);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(dir.c_str(), mode), 0);
        ASSERT_EQ(chown(dir.c_str(), kOtherUser, kOtherUser), 0);
        CFlockMutexProvider provider(dir);
        USB46XX_MGR::LOCK_ERROR error;
        EXPECT_EQ(provider.Create(kHidName, error), nullptr) << mode;
        // The error names the directory here because the directory is what was refused. In the
        // loop further down the directory is accepted, and the error names the lock file.
        EXPECT_EQ(error.strLockFile, dir);
        EXPECT_NE(error.strReason.find("user 54321"), std::string::npos) << error.strReason;
    }

    // A file planted by another user in a directory that is fine: 0600 as seen in /tmp,
    // or 0644, which we could open and flock, but they could unlink while we hold it.
    ASSERT_EQ(mkdir(m_strLockDir.c_str(), 01777), 0);
    // mkdir leaves out the bits in the umask, so chmod sets the full mode. The directory has to
    // pass, or the refusals below would not be about the file.
    ASSERT_EQ(chmod(m_strLockDir.c_str(), 01777), 0);
    const std::string lockPath = m_strLockDir + "/" + kHidFile;
    for (const mode_t mode : {mode_t(0600), mode_t(0644)}) {
        std::ofstream(lockPath) << "";
        ASSERT_EQ(chmod(lockPath.c_str(), mode), 0);
        ASSERT_EQ(chown(lockPath.c_str(), kOtherUser, kOtherUser), 0);
        CFlockMutexProvider provider(m_strLockDir);
        USB46XX_MGR::LOCK_ERROR error;
        EXPECT_EQ(provider.Create(kHidName, error), nullptr) << mode;
        EXPECT_EQ(error.strLockFile, lockPath);
        EXPECT_NE(error.strReason.find("could unlink it"), std::string::npos) << error.strReason;
        // Clears the path for the next mode and, after the last one, for root's own file.
        ASSERT_EQ(unlink(lockPath.c_str()), 0);
    }
    // Root's own lock file (as the installed tmpfiles.d entry makes it) is trusted.
    std::ofstream(lockPath) << "";
    ASSERT_EQ(chmod(lockPath.c_str(), 0666), 0);
    CFlockMutexProvider provider(m_strLockDir);
    EXPECT_NE(provider.CreateLock(kHidName), nullptr);
}

TEST_F(FlockMutexTest, AWaitWithATimeLimitGivesUpAndCallsItsCallbackMeanwhile)
{
    // The holder has to be another process, because its lock is what lets the timed wait run to
    // its end.
    VTQ_TEST::CChildProcess holder;
    ASSERT_TRUE(holder.Start(HelperArgs({"hold", m_strLockDir, kHidName})));
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line, kHangGuardMs));
    ASSERT_EQ(line, "locked");

    CFlockMutexProvider provider(m_strLockDir);
    auto lock = provider.CreateLock(kHidName);
    ASSERT_NE(lock, nullptr);
    std::vector<uint32_t> waited;
    int nNestedHeld = 0;
    USB46XX_MGR::LOCK_WAIT wait;
    wait.dwTimeoutMs = 300;
    // Called during the wait with the time waited so far in milliseconds. The values are collected
    // to check their order and their limit.
    wait.OnWait = [&](uint32_t ms) {
        waited.push_back(ms);
        // A nested attempt from the callback (a plug handler) must neither deadlock
        // nor think it holds a lock that the outer wait has not got yet.
        USB46XX_MGR::LOCK_ERROR nested;
        // A limit of 0 makes this a single attempt without waiting. It runs in the very thread
        // whose outer Lock is still in progress, so it would succeed wrongly if the depth were
        // raised before the file lock is held.
        if (lock->Lock(USB46XX_MGR::LOCK_WAIT{0, {}}, nested) == USB46XX_MGR::kLockOk) {
            ++nNestedHeld;
            lock->Unlock();
        }
    };
    USB46XX_MGR::LOCK_ERROR error;
    EXPECT_EQ(lock->Lock(wait, error), USB46XX_MGR::kLockTimedOut);
    EXPECT_EQ(error.strLockFile, m_strLockDir + "/" + kHidFile);
    EXPECT_NE(error.strReason.find("another program"), std::string::npos) << error.strReason;
    EXPECT_EQ(nNestedHeld, 0);
    // Two calls or more within 300 ms show that the callback is repeated during the wait, not just
    // made once at its start or end.
    ASSERT_GE(waited.size(), 2u);
    EXPECT_TRUE(std::is_sorted(waited.begin(), waited.end()));
    EXPECT_LE(waited.back(), 300u);
    EXPECT_FALSE(TryLockElsewhere(*lock)) << "a lock that timed out is not held";

    // Once the holder is gone, the same wait gets it.
    holder.CloseStdin();
    ASSERT_TRUE(holder.ReadLine(line, kHangGuardMs));
    EXPECT_EQ(line, "released");
    holder.Wait();
    // The same wait object is used again with a longer limit. Its callback is still set and may
    // add to the list, which is why the list was checked before.
    wait.dwTimeoutMs = kHangGuardMs;
    EXPECT_EQ(lock->Lock(wait, error), USB46XX_MGR::kLockOk);
    lock->Unlock();
}

// A waiter opened the lock file before its holder's file was unlinked and a new one
// made in its place, whose holder now excludes everyone: the waiter's flock on the
// old file would succeed, but it must see the swap and wait for the new file.
TEST_F(FlockMutexTest, ALockFileReplacedAtItsPathIsOpenedAgain)
{
    CFlockMutexProvider provider(m_strLockDir);
    auto lock = provider.CreateLock(kHidName);
    ASSERT_NE(lock, nullptr);
    const std::string lockPath = m_strLockDir + "/" + kHidFile;
    // Removes only the name. The file itself lives on while the handle has it open, which leaves
    // the handle with a file that nobody else can find.
    ASSERT_EQ(unlink(lockPath.c_str()), 0);

    VTQ_TEST::CChildProcess holder;
    // The helper finds no file at the path and makes a new one, so it locks a different file from
    // the one the handle opened.
    ASSERT_TRUE(holder.Start(HelperArgs({"hold", m_strLockDir, kHidName})));
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line, kHangGuardMs));
    ASSERT_EQ(line, "locked");
    // A flock on the old file would meet no rival and succeed. The attempt has to notice that the
    // path now leads to another file and try that one, which is held.
    EXPECT_FALSE(lock->TryLock()) << "the lock on the unlinked file was taken as the lock";
    holder.CloseStdin();
    ASSERT_TRUE(holder.ReadLine(line, kHangGuardMs));
    holder.Wait();
    // With the holder gone, the same handle must be able to take the new file's lock, so no new
    // CreateLock is needed after a swap.
    EXPECT_TRUE(lock->TryLock());
    lock->Unlock();

    EXPECT_TRUE(std::filesystem::exists(lockPath));
}

// The same swap on a handle that exists, with something in the file's place that is no
// lock file: a FIFO, or a symbolic link (here to the very file the handle has open,
// kept by a hard link). The lock fails closed and says why, and a later attempt does
// not take it either.
TEST_F(FlockMutexTest, ALockFileSwappedForAFifoOrASymlinkIsRefusedOnAnExistingHandle)
{
    struct CASE {
        const char* pszName;
        bool bFifo;
        const char* pszReason;
    } const cases[] = {{"FIFO", true, "no regular file"}, {"symbolic link", false, "symbolic link"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case has its own directory, so what the first one leaves in the lock file's place
        // does not disturb the second.
        const std::string dir = m_Dir.File(std::string("locks-") + (c.bFifo ? "fifo" : "link"));
        CFlockMutexProvider provider(dir);
        auto lock = provider.CreateLock(kHidName);
        ASSERT_NE(lock, nullptr);
        const std::string lockPath = dir + "/" + kHidFile, kept = m_Dir.File(std::string("kept-") + c.pszName);
        // The second name keeps the original file reachable after the unlink. The symbolic link
        // made below then leads to the very file the handle has open, so comparing the files
        // behind the path would find no difference, and the link itself has to be noticed.
        ASSERT_EQ(link(lockPath.c_str(), kept.c_str()), 0);
        ASSERT_EQ(unlink(lockPath.c_str()), 0);
        if (c.bFifo) {
            ASSERT_EQ(mkfifo(lockPath.c_str(), 0666), 0);
        } else {
            ASSERT_EQ(symlink(kept.c_str(), lockPath.c_str()), 0);
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            USB46XX_MGR::LOCK_ERROR error;
            // Runs in another thread because opening a FIFO for reading can block until a writer
            // comes, which would hang the test itself.
            auto taken = std::async(std::launch::async, [&] {
                return lock->Lock(USB46XX_MGR::LOCK_WAIT{0, {}}, error);
            });
            if (taken.wait_for(kHangGuard) != std::future_status::ready) {
                ADD_FAILURE() << "the lock hangs on the " << c.pszName;
                // A writer lets a reader's open of the FIFO return, so the test can end.
                const int writer = ::open(lockPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                taken.wait();
                // With O_NONBLOCK, opening a FIFO for writing fails when no reader is there, so
                // there may be no descriptor to close.
                if (writer >= 0)
                    ::close(writer);
            }
            EXPECT_EQ(taken.get(), USB46XX_MGR::kLockFailed) << attempt;
            EXPECT_EQ(error.strLockFile, lockPath);
            // The reason is checked at both attempts, so the second must again see what is in the
            // way and not fail with some other message.
            EXPECT_NE(error.strReason.find(c.pszReason), std::string::npos) << error.strReason;
        }
        // A failed attempt must not leave the lock usable for another thread through the same
        // handle.
        EXPECT_FALSE(TryLockElsewhere(*lock));
    }
}

TEST_F(FlockMutexTest, RefusalsNameTheLockAndTheReason)
{
    CFlockMutexProvider provider(m_strLockDir);
    USB46XX_MGR::LOCK_ERROR error;
    EXPECT_EQ(provider.Open(kHidName, error), nullptr);
    // The directory does not exist yet and Open does not make it, so the error names the
    // directory. Once it exists, the errors name the file inside it.
    EXPECT_EQ(error.strLockFile, m_strLockDir);
    EXPECT_NE(error.strReason.find("No such file"), std::string::npos) << error.strReason;

    ASSERT_EQ(mkdir(m_strLockDir.c_str(), 0700), 0);
    const std::string lockPath = m_strLockDir + "/" + kHidFile;
    ASSERT_EQ(mkfifo(lockPath.c_str(), 0666), 0);
    EXPECT_EQ(provider.Create(kHidName, error), nullptr);
    EXPECT_EQ(error.strLockFile, lockPath);
    EXPECT_NE(error.strReason.find("no regular file"), std::string::npos) << error.strReason;
    ASSERT_EQ(unlink(lockPath.c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", lockPath.c_str()), 0);
    // The link points to an existing regular file, so the refusal has to come from the link and
    // not from what lies behind it.
    EXPECT_EQ(provider.Create(kHidName, error), nullptr);
    EXPECT_NE(error.strReason.find("symbolic link"), std::string::npos) << error.strReason;
}

// Checks how a lock name becomes a file name. A Global or Local prefix is cut off, characters such
// as slashes, dots and spaces are dropped, and .lock is added.
TEST(FlockLockFileName, KeepsOnlySafeCharacters)
{
    // Because dots and slashes go, "../../etc/passwd" becomes etcpasswd.lock and cannot lead out
    // of the lock directory. An empty result means that the name is refused: nothing was left of
    // it, or it was longer than 200 characters. The last two cases stand on either side of that
    // limit.
    const std::pair<std::string, std::string> cases[] = {
        {kHidName, kHidFile},
        {"Global\\VTQ_SpeakerMutex_{6E0B4C71-D29A-4B3F-8A57-1F3E6C9D2B40}",
         "VTQ_SpeakerMutex_{6E0B4C71-D29A-4B3F-8A57-1F3E6C9D2B40}.lock"},
        {"Local\\Name", "Name.lock"},
        {"NoPrefix", "NoPrefix.lock"},
        {"../../etc/passwd", "etcpasswd.lock"},
        {"a b/c\\d.e\n", "abcde.lock"},
        {"", ""},
        {"Global\\", ""},
        {"...//", ""},
        {std::string(200, 'a'), std::string(200, 'a') + ".lock"},
        {std::string(201, 'a'), ""},
    };
    for (const auto& [name, file] : cases) {
        EXPECT_EQ(CFlockMutexProvider::LockFileName(name), file) << name;
    }
}

}  // namespace
