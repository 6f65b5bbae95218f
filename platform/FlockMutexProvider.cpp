// Finding, checking and creating the lock directory and lock files, and sharing
// one lock state per lock file within the process.
#include "platform/FlockMutexProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/Trace.h"

namespace VTQ_PLATFORM {
namespace {

constexpr mode_t kLockDirMode = 01777;
constexpr mode_t kLockFileMode = 0666;
constexpr int kNoFd = -1;

// Every handle of one lock file in this process shares one state, keyed by the
// file's identity, so that recursion and thread exclusion span handles.
using FILE_ID = std::pair<dev_t, ino_t>;
std::mutex g_StatesMutex;
std::map<FILE_ID, std::weak_ptr<CFlockLockState>> g_mapStates;

std::shared_ptr<CFlockLockState> StateFor(int fd, const struct stat& info)
{
    std::lock_guard<std::mutex> guard(g_StatesMutex);
    const FILE_ID id{info.st_dev, info.st_ino};
    auto found = g_mapStates.find(id);
    if (found != g_mapStates.end()) {
        if (std::shared_ptr<CFlockLockState> state = found->second.lock()) {
            close(fd);
            return state;
        }
    }
    auto state = std::make_shared<CFlockLockState>(fd);
    g_mapStates[id] = state;
    // Forget states whose handles are all gone, so the map does not grow.
    for (auto it = g_mapStates.begin(); it != g_mapStates.end();) {
        it = it->second.expired() ? g_mapStates.erase(it) : std::next(it);
    }
    return state;
}

bool IsSafeLockDir(const struct stat& info)
{
    if (!S_ISDIR(info.st_mode)) {
        return false;
    }
    const bool bSticky = (info.st_mode & S_ISVTX) != 0;
    const bool bOthersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (bOthersMayWrite && !bSticky) {
        return false;
    }
    const bool bSharedForm = bSticky && (info.st_mode & S_IWOTH) != 0;
    return info.st_uid == 0 || info.st_uid == geteuid() || bSharedForm;
}

}  // namespace

CFlockMutexProvider::CFlockMutexProvider(std::string lockDir) : m_strLockDir(std::move(lockDir)) {}

std::unique_ptr<USB46XX_MGR::INamedMutex> CFlockMutexProvider::Open(const std::string& name)
{
    return OpenLock(name);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CFlockMutexProvider::Create(const std::string& name)
{
    return CreateLock(name);
}

std::unique_ptr<CFlockMutex> CFlockMutexProvider::OpenLock(const std::string& name)
{
    return Get(name, false);
}

std::unique_ptr<CFlockMutex> CFlockMutexProvider::CreateLock(const std::string& name)
{
    return Get(name, true);
}

std::string CFlockMutexProvider::LockFileName(const std::string& name)
{
    std::string_view rest(name);
    for (const std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    std::string file;
    for (const char ch : rest) {
        const bool bKeep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '{' || ch == '}';
        if (bKeep) {
            file += ch;
        }
    }
    if (file.empty() || file.size() > kMaxLockNameChars) {
        return std::string();
    }
    return file + kLockFileSuffix;
}

int CFlockMutexProvider::OpenLockDir(bool bCreate) const
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dirFd = open(m_strLockDir.c_str(), flags);
    bool bMadeHere = false;
    if (dirFd < 0 && errno == ENOENT && bCreate) {
        if (mkdir(m_strLockDir.c_str(), kLockDirMode) == 0) {
            bMadeHere = true;
        } else if (errno != EEXIST) {
            VTQ_COMMON::Trace("FlockMutex: cannot create %s: %s", m_strLockDir.c_str(), std::strerror(errno));
            return kNoFd;
        }
        dirFd = open(m_strLockDir.c_str(), flags);
    }
    if (dirFd < 0) {
        // ELOOP or ENOTDIR: a symlink or no directory in the directory's place.
        VTQ_COMMON::Trace("FlockMutex: cannot open %s: %s", m_strLockDir.c_str(), std::strerror(errno));
        return kNoFd;
    }
    struct stat info {};
    if (fstat(dirFd, &info) != 0) {
        close(dirFd);
        return kNoFd;
    }
    // mkdir honours the umask; the directory is only shared with mode 1777. The
    // descriptor, not the path, is changed so a swapped path cannot redirect it.
    if (bMadeHere && info.st_uid == geteuid() && (info.st_mode & 07777) != kLockDirMode) {
        if (fchmod(dirFd, kLockDirMode) == 0) {
            info.st_mode = (info.st_mode & ~static_cast<mode_t>(07777)) | kLockDirMode;
        }
    }
    if (!IsSafeLockDir(info)) {
        VTQ_COMMON::Trace("FlockMutex: %s refused: no directory, or others may change it", m_strLockDir.c_str());
        close(dirFd);
        return kNoFd;
    }
    return dirFd;
}

std::unique_ptr<CFlockMutex> CFlockMutexProvider::Get(const std::string& name, bool bCreate)
{
    const std::string file = LockFileName(name);
    if (file.empty()) {
        VTQ_COMMON::Trace("FlockMutex: lock name \"%s\" maps to no file name", name.c_str());
        return nullptr;
    }
    const int dirFd = OpenLockDir(bCreate);
    if (dirFd < 0) {
        return nullptr;
    }
    // O_NONBLOCK: opening a FIFO put in a lock file's place must not hang; flock
    // does not look at it. Read-only is enough to flock, whoever owns the file.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = openat(dirFd, file.c_str(), flags);
    if (fd < 0 && errno == ENOENT && bCreate) {
        // O_EXCL: only a file made here is ever given mode 0666, never one that
        // someone else placed (a hard link to a file of theirs, say).
        fd = openat(dirFd, file.c_str(), flags | O_CREAT | O_EXCL, kLockFileMode);
        if (fd >= 0) {
            fchmod(fd, kLockFileMode);
        } else if (errno == EEXIST) {
            fd = openat(dirFd, file.c_str(), flags);
        }
    }
    const int openErrno = errno;
    close(dirFd);
    if (fd < 0) {
        VTQ_COMMON::Trace("FlockMutex: cannot open lock %s/%s: %s", m_strLockDir.c_str(), file.c_str(),
                          std::strerror(openErrno));
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        VTQ_COMMON::Trace("FlockMutex: lock %s/%s is no regular file", m_strLockDir.c_str(), file.c_str());
        close(fd);
        return nullptr;
    }
    return std::make_unique<CFlockMutex>(StateFor(fd, info));
}

}  // namespace VTQ_PLATFORM
