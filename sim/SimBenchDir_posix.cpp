/*
 * Carries out the bench directory's file work on Linux, nearly all of it relative to one directory
 * descriptor held from Open to Close, so a later rename of the directory does not matter. New
 * content is written to a hidden temporary name and then moved into place, which lets a watcher
 * see whole files. A file's identity is its device and inode, taken at the open and compared
 * afterwards by a lookup of the name. Changes arrive through a non-blocking inotify descriptor;
 * without one, TakeWatchEvents answers true each time.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/Trace.h"
#include "sim/SimBenchDir.h"

namespace VTQ_SIM {

namespace {

constexpr mode_t kChipFileMode = 0600;
constexpr mode_t kJournalMode = 0600;
constexpr int kTempNameTries = 16;
// Closing after a write, moves and deletions are followed, but not single writes. IN_ONLYDIR makes
// adding the watch fail on anything but a directory.
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
constexpr char kChipSuffix[] = ".chip";

std::string ErrnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Carries on after a short write and retries an interrupted one. A write that returns 0 counts as
// failure, so the loop cannot spin; a length of 0 succeeds at once.
bool WriteAll(int fd, const uint8_t* data, size_t length)
{
    while (length != 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Moves tmp to final in dirFd unless final exists.
int RenameNoReplace(int dirFd, const char* tmp, const char* final)
{
    // On failure errno is left for CreateNew, which reads EEXIST as a name already taken.
    if (renameat2(dirFd, tmp, dirFd, final, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link fails just as well on an existing name.
    if (linkat(dirFd, tmp, dirFd, final, 0) != 0)
        return -1;
    // The file has both names after the link, so the temporary one is dropped.
    unlinkat(dirFd, tmp, 0);
    return 0;
}

// The name of an inotify event concerns the bench when it is a chip file's.
bool IsChipFileName(const char* name)
{
    const size_t len = std::strlen(name);
    const size_t suffix = sizeof kChipSuffix - 1;
    // For "a.chip" the length 6 exceeds the suffix's 5 and the comparison starts at offset 1;
    // ".chip" alone is refused by its dot.
    return name[0] != '.' && len > suffix && std::strcmp(name + len - suffix, kChipSuffix) == 0;
}

}  // namespace

CSimBenchFile::~CSimBenchFile()
{
    if (m_nHandle >= 0)
        close(Fd(m_nHandle));
}

long CSimBenchFile::ReadStart(char* out, size_t length, std::string& error)
{
    const ssize_t got = pread(Fd(m_nHandle), out, length, 0);
    if (got < 0)
        error = ErrnoText("cannot read", errno);
    return static_cast<long>(got);
}

// pread leaves the descriptor's own offset alone, so no lock is taken here. A short count is not
// continued but reported as false.
bool CSimBenchFile::ReadAt(uint64_t offset, void* out, size_t count) const
{
    ssize_t n;
    while ((n = pread(Fd(m_nHandle), out, count, static_cast<off_t>(offset))) < 0 && errno == EINTR) {}
    return n == static_cast<ssize_t>(count);
}

// False can also follow a partial write, so some of the bytes may have changed by then.
bool CSimBenchFile::WriteAt(uint64_t offset, const void* in, size_t count)
{
    ssize_t n;
    while ((n = pwrite(Fd(m_nHandle), in, count, static_cast<off_t>(offset))) < 0 && errno == EINTR) {}
    return n == static_cast<ssize_t>(count);
}

// Asks the open descriptor, so it works even after the name is gone; Size() keeps the value from
// the open.
bool CSimBenchFile::SizeNow(uint64_t& size) const
{
    struct stat st {};
    if (fstat(Fd(m_nHandle), &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

CSimBenchDir::~CSimBenchDir() { Close(); }

bool CSimBenchDir::Open(const std::string& path, std::string& error)
{
    Close();
    m_strPath = path;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    m_nDir = fd;
    return true;
}

void CSimBenchDir::Close()
{
    StopWatch();
    if (m_nDir >= 0)
        close(Fd(m_nDir));
    m_nDir = -1;
}

bool CSimBenchDir::ListNames(std::vector<std::string>& names) const
{
    names.clear();
    // closedir closes the descriptor it was given, so the listing works on a duplicate and m_nDir
    // stays open.
    const int fd = m_nDir < 0 ? -1 : dup(Fd(m_nDir));
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    // The duplicate shares its read position with m_nDir; without the rewind a second listing
    // would start where the last one ended.
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

bool CSimBenchDir::FileIdOf(const std::string& name, SIM_FILE_ID& id) const
{
    struct stat st {};
    if (fstatat(Fd(m_nDir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = SIM_FILE_ID{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

// One lookup is cheap enough here, so the caller's memory goes unused. The answer is dependable
// while the caller keeps the original open, as its inode number cannot then pass to a new file.
bool CSimBenchDir::StillThere(const std::string& name, const SIM_FILE_ID& id, uint64_t&) const
{
    SIM_FILE_ID now;
    return FileIdOf(name, now) && now == id;
}

int CSimBenchDir::OpenFile(const std::string& name, bool bWrite, CSimBenchFile& file, std::string& error) const
{
    // O_NONBLOCK: a FIFO planted under the name must not hang the open.
    const int flags = (bWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = openat(Fd(m_nDir), name.c_str(), flags);
    if (fd < 0) {
        // Saved before the error text is built, since the calls in between may change errno.
        const int err = errno;
        error = err == ELOOP ? std::string("is a symbolic link, not taken") : ErrnoText("cannot open", err);
        return err == ENOENT ? kBenchNotFound : err == ELOOP ? kBenchMalformed : kBenchIo;
    }
    // From here the descriptor belongs to `file`, whose destructor closes it on the failure below
    // too. `file` must not hold an open one already, as it would be overwritten.
    file.m_nHandle = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = ErrnoText("cannot stat", errno);
        return kBenchIo;
    }
    // A directory or FIFO opened for reading still gives kBenchOk; the caller has to ask
    // IsRegular().
    file.m_bRegular = S_ISREG(st.st_mode);
    file.m_qwSize = static_cast<uint64_t>(st.st_size);
    file.m_Id = SIM_FILE_ID{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return kBenchOk;
}

int CSimBenchDir::CreateNew(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) const
{
    const int dirFd = Fd(m_nDir);
    std::string tmpName;
    int fd = -1;
    for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
        // A leading dot keeps the half-made file out of listings and directory watches.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tmpName = "." + name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec) + "-" +
                  std::to_string(i);
        // O_EXCL guarantees a file of our own. Only a name collision is worth another try, with a
        // new time and counter; other errors end the loop.
        fd = openat(dirFd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kChipFileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = ErrnoText("cannot create", errno);
        return kBenchIo;
    }
    // The content is flushed before the rename, so that a crash cannot leave the final name on a
    // half-written file.
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    // close and unlinkat may overwrite errno, so the reason is kept first.
    const int writeErr = errno;
    close(fd);
    if (!written) {
        unlinkat(dirFd, tmpName.c_str(), 0);
        error = ErrnoText("cannot write", writeErr);
        return kBenchIo;
    }
    if (RenameNoReplace(dirFd, tmpName.c_str(), name.c_str()) != 0) {
        const int err = errno;
        unlinkat(dirFd, tmpName.c_str(), 0);
        error = err == EEXIST ? std::string("exists already") : ErrnoText("cannot rename", err);
        return err == EEXIST ? kBenchExists : kBenchIo;
    }
    // Flushes the directory entry as well; the file is already in place, so the result does not
    // change the answer.
    fsync(dirFd);
    return kBenchOk;
}

int CSimBenchDir::RemoveFile(const std::string& name, std::string& error) const
{
    // Only the name goes: programs holding the file open can still use it, while StillThere turns
    // false for them.
    if (unlinkat(Fd(m_nDir), name.c_str(), 0) == 0)
        return kBenchOk;
    const int err = errno;
    error = ErrnoText("cannot remove", err);
    return err == ENOENT ? kBenchNotFound : kBenchIo;
}

int CSimBenchDir::RenameFile(const std::string& from, const std::string& to, std::string& error) const
{
    if (renameat(Fd(m_nDir), from.c_str(), Fd(m_nDir), to.c_str()) == 0)
        return kBenchOk;
    const int err = errno;
    error = ErrnoText("cannot rename", err);
    return err == ENOENT ? kBenchNotFound : kBenchIo;
}

void CSimBenchDir::StartWatch()
{
    StopWatch();
    m_nWatchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Through the open descriptor, so the watch is on the directory we listed.
    const std::string viaFd = "/proc/self/fd/" + std::to_string(m_nDir);
    // The second try, by path, serves when the /proc route fails. If both fail, StopWatch resets
    // the descriptor to -1 and the owner falls back to rescans.
    if (m_nWatchFd >= 0 && inotify_add_watch(m_nWatchFd, viaFd.c_str(), kWatchMask) < 0 &&
        inotify_add_watch(m_nWatchFd, m_strPath.c_str(), kWatchMask) < 0) {
        VTQ_COMMON::Trace("sim: cannot watch bench '%s': %s", m_strPath.c_str(), std::strerror(errno));
        StopWatch();
    }
}

void CSimBenchDir::StopWatch()
{
    if (m_nWatchFd >= 0)
        close(m_nWatchFd);
    m_nWatchFd = -1;
}

bool CSimBenchDir::TakeWatchEvents()
{
    if (m_nWatchFd < 0)
        return true;  // no watch could be had: every dispatch looks at the directory instead
    alignas(inotify_event) char buf[4096];
    bool relevant = false;
    // Reads until nothing is left, even once a relevant event is found; leftovers would keep the
    // descriptor readable and wake the owner again.
    while (true) {
        const ssize_t n = read(m_nWatchFd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
            // On an overflow the kernel has dropped events, so a chip file's may be among them and
            // a rescan is needed.
            if ((ev->mask & IN_Q_OVERFLOW) || (ev->len != 0 && IsChipFileName(ev->name)))
                relevant = true;
            // Events vary in size: a 16-byte header with a padded name field of 16 puts the next
            // one 32 bytes on.
            pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    return relevant;
}

uint64_t ThisProcessId() { return static_cast<uint64_t>(getpid()); }

bool AppendJournalLine(const std::string& path, const char* line, size_t length)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kJournalMode);
    if (fd < 0)
        return false;
    // One write of one short line with O_APPEND: whole lines, whoever else appends.
    const ssize_t written = write(fd, line, length);
    close(fd);
    // A short write is reported, not completed, because a second write could land after another
    // process's line.
    return written == static_cast<ssize_t>(length);
}

}  // namespace VTQ_SIM
