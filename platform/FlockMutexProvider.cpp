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
#include <utility>

#include "common/Trace.h"

namespace VTQ_PLATFORM {

using USB46XX_MGR::LOCK_ERROR;

namespace {

constexpr mode_t kLockDirMode = 01777;
constexpr mode_t kLockFileMode = 0666;
constexpr int kNoFd = -1;

// Every handle of one lock file in this process shares one state, keyed by the
// file's path, so that recursion and thread exclusion span handles (and survive
// the state opening its file again).
std::mutex g_StatesMutex;
std::map<std::string, std::weak_ptr<CFlockLockState>> g_mapStates;

int Fail(LOCK_ERROR& error, const std::string& where, const std::string& why)
{
    error.strLockFile = where;
    error.strReason = why;
    VTQ_COMMON::Trace("FlockMutex: %s: %s", where.c_str(), why.c_str());
    return kNoFd;
}

std::string OwnerText(uid_t uid) { return "it belongs to user " + std::to_string(uid); }

bool OwnedByRootOrUs(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

// A descriptor of the checked directory, or -1 with `error` filled.
int OpenLockDir(const std::string& dir, bool bCreate, LOCK_ERROR& error)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dirFd = open(dir.c_str(), flags);
    bool bMadeHere = false;
    if (dirFd < 0 && errno == ENOENT && bCreate) {
        if (mkdir(dir.c_str(), kLockDirMode) == 0) {
            bMadeHere = true;
        } else if (errno != EEXIST) {
            return Fail(error, dir,
                        std::string("cannot create the lock directory: ") + std::strerror(errno) +
                            " (the installed tmpfiles.d entry vtq4620.conf makes it at boot)");
        }
        dirFd = open(dir.c_str(), flags);
    }
    if (dirFd < 0) {
        // ELOOP or ENOTDIR: a symlink or no directory in the directory's place.
        return Fail(error, dir, std::string("cannot open the lock directory: ") + std::strerror(errno));
    }
    struct stat info {};
    if (fstat(dirFd, &info) != 0) {
        const int err = errno;
        close(dirFd);
        return Fail(error, dir, std::strerror(err));
    }
    // mkdir honours the umask; the directory is only shared with mode 1777. The
    // descriptor, not the path, is changed so a swapped path cannot redirect it.
    // What we made is checked like any other: someone may have been first.
    if (bMadeHere && info.st_uid == geteuid() && (info.st_mode & 07777) != kLockDirMode) {
        if (fchmod(dirFd, kLockDirMode) == 0)
            info.st_mode = (info.st_mode & ~static_cast<mode_t>(07777)) | kLockDirMode;
    }
    const bool bSticky = (info.st_mode & S_ISVTX) != 0;
    const bool bOthersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    std::string why;
    if (!OwnedByRootOrUs(info))
        why = "the lock directory is refused: " + OwnerText(info.st_uid) + ", who could remove its locks";
    else if (bOthersMayWrite && !bSticky)
        why = "the lock directory is refused: others may write to it and it is not sticky";
    if (!why.empty()) {
        close(dirFd);
        return Fail(error, dir, why);
    }
    return dirFd;
}

}  // namespace

namespace {

// A board's node, opened to be locked: read-only is enough to flock it.
int OpenNode(const LOCK_PLACE& place, LOCK_ERROR& error)
{
    const std::string path = place.strDir + "/" + place.strFile;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        return Fail(error, path,
                    std::string("cannot open the board to lock it: ") +
                        (err == ELOOP ? "it is a symbolic link" : std::strerror(err)));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISREG(info.st_mode))) {
        close(fd);
        return Fail(error, path, "the board's lock is refused: it is no device node");
    }
    return fd;
}

// The state of the lock file at `key` in this process, with a descriptor of it just
// opened: an existing state takes the place of the new descriptor.
std::shared_ptr<CFlockLockState> ShareState(const std::string& key, int fd, const LOCK_PLACE& place)
{
    std::lock_guard<std::mutex> guard(g_StatesMutex);
    auto found = g_mapStates.find(key);
    if (found != g_mapStates.end()) {
        if (std::shared_ptr<CFlockLockState> state = found->second.lock()) {
            close(fd);
            return state;
        }
    }
    auto state = std::make_shared<CFlockLockState>(fd, place);
    g_mapStates[key] = state;
    // Forget states whose handles are all gone, so the map does not grow.
    for (auto it = g_mapStates.begin(); it != g_mapStates.end();)
        it = it->second.expired() ? g_mapStates.erase(it) : std::next(it);
    return state;
}

}  // namespace

int OpenLockFile(const LOCK_PLACE& place, LOCK_ERROR& error)
{
    if (place.bNode)
        return OpenNode(place, error);
    const int dirFd = OpenLockDir(place.strDir, place.bCreate, error);
    if (dirFd < 0)
        return kNoFd;
    const std::string path = place.strDir + "/" + place.strFile;
    // O_NONBLOCK: opening a FIFO put in a lock file's place must not hang; flock
    // does not look at it. Read-only is enough to flock, whoever owns the file.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = openat(dirFd, place.strFile.c_str(), flags);
    if (fd < 0 && errno == ENOENT && place.bCreate) {
        // O_EXCL: only a file made here is ever given mode 0666, never one that
        // someone else placed (a hard link to a file of theirs, say).
        fd = openat(dirFd, place.strFile.c_str(), flags | O_CREAT | O_EXCL, kLockFileMode);
        if (fd >= 0)
            fchmod(fd, kLockFileMode);
        else if (errno == EEXIST)
            fd = openat(dirFd, place.strFile.c_str(), flags);
    }
    const int openErrno = errno;
    close(dirFd);
    if (fd < 0) {
        const char* what = openErrno == ELOOP ? "it is a symbolic link" : std::strerror(openErrno);
        return Fail(error, path, std::string("cannot open the lock file: ") + what);
    }
    struct stat info {};
    std::string why;
    if (fstat(fd, &info) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        why = "the lock file is refused: it is no regular file";
    else if (!OwnedByRootOrUs(info))
        why = "the lock file is refused: " + OwnerText(info.st_uid) + ", who could unlink it while it is held";
    if (!why.empty()) {
        close(fd);
        return Fail(error, path, why);
    }
    return fd;
}

CFlockMutexProvider::CFlockMutexProvider(std::string lockDir) : m_strLockDir(std::move(lockDir)) {}

std::unique_ptr<USB46XX_MGR::INamedMutex> CFlockMutexProvider::Open(const std::string& name, LOCK_ERROR& error)
{
    return Get(name, false, error);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CFlockMutexProvider::Create(const std::string& name, LOCK_ERROR& error)
{
    return Get(name, true, error);
}

std::unique_ptr<CFlockMutex> CFlockMutexProvider::OpenLock(const std::string& name)
{
    LOCK_ERROR error;
    return Get(name, false, error);
}

std::unique_ptr<CFlockMutex> CFlockMutexProvider::CreateLock(const std::string& name)
{
    LOCK_ERROR error;
    return Get(name, true, error);
}

std::string CFlockMutexProvider::LockFileName(const std::string& name) { return VTQ_PLATFORM::LockFileName(name); }

std::unique_ptr<CFlockMutex> CFlockMutexProvider::Get(const std::string& name, bool bCreate, LOCK_ERROR& error)
{
    const std::string file = LockFileName(name);
    if (file.empty()) {
        Fail(error, m_strLockDir, "the lock name \"" + name + "\" gives no file name");
        return nullptr;
    }
    const LOCK_PLACE place{m_strLockDir, file, bCreate};
    const int fd = OpenLockFile(place, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<CFlockMutex>(ShareState(m_strLockDir + "/" + file, fd, place));
}

std::unique_ptr<CFlockMutex> OpenNodeLock(const std::string& path, LOCK_ERROR& error)
{
    const size_t slash = path.rfind('/');
    LOCK_PLACE place;
    place.strDir = slash == std::string::npos ? "." : (slash == 0 ? "" : path.substr(0, slash));
    place.strFile = slash == std::string::npos ? path : path.substr(slash + 1);
    place.bNode = true;
    const int fd = OpenLockFile(place, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<CFlockMutex>(ShareState(place.strDir + "/" + place.strFile, fd, place));
}

}  // namespace VTQ_PLATFORM
