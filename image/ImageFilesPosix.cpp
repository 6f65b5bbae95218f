// The POSIX calls of the file writer's table, and non-blocking opens of regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/ImageFilesSafe.h"

namespace VTQ_IMAGE {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

EFileKind KindOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return FILE_KIND_NONE;
    if (S_ISLNK(st.st_mode))
        return FILE_KIND_LINK;
    if (S_ISREG(st.st_mode))
        return FILE_KIND_REGULAR;
    return S_ISDIR(st.st_mode) ? FILE_KIND_DIRECTORY : FILE_KIND_OTHER;
}

int CreateTemp(const std::string& dir, std::string& tmpPath, int& handle)
{
    tmpPath = dir + "/.vtq4620-XXXXXX";
    handle = ::mkostemp(tmpPath.data(), O_CLOEXEC);
    if (handle < 0)
        return errno;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(handle, kNewFileMode & ~mask) != 0) {
        const int nErr = errno;
        ::close(handle);
        ::unlink(tmpPath.c_str());
        return nErr;
    }
    return 0;
}

int WriteAll(int handle, const uint8_t* bytes, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t w = ::write(handle, bytes + nDone, n - nDone);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        nDone += static_cast<size_t>(w);
    }
    return 0;
}

int Flush(int handle) { return ::fsync(handle) == 0 ? 0 : errno; }

int Close(int handle) { return ::close(handle) == 0 ? 0 : errno; }

// rename() replaces whatever has the name, a link itself and never what it names.
// Without replacing, RENAME_NOREPLACE; where the file system cannot rename that way,
// a hard link does the same.
int Rename(const std::string& from, const std::string& to, bool replace)
{
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

void FlushDirectory(const std::string& dir)
{
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

constexpr FILE_OPS kSystemFileOps = {KindOf, CreateTemp, WriteAll, Flush, Close, Rename, Remove, FlushDirectory};

}  // namespace

const FILE_OPS& SystemFileOps() { return kSystemFileOps; }

int OpenRegularFile(const std::string& path, int& fd, uint64_t& size, std::string& reason)
{
    fd = -1;
    size = 0;
    reason.clear();
    // A device is never opened at all (opening some has effects of its own).
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "a directory, not a file" : "not a regular file";
        return SAFE_OPEN_NOT_REGULAR;
    }
    // O_NONBLOCK: a FIFO without a writer (or a device) must not hold the open.
    const int nFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFd < 0) {
        reason = std::strerror(errno);
        return SAFE_OPEN_FAILED;
    }
    if (::fstat(nFd, &st) != 0) {
        reason = std::strerror(errno);
        ::close(nFd);
        return SAFE_OPEN_FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "a directory, not a file" : "not a regular file";
        ::close(nFd);
        return SAFE_OPEN_NOT_REGULAR;
    }
    // A regular file reads the same either way; back to blocking for plain reads.
    const int nFlags = ::fcntl(nFd, F_GETFL);
    if (nFlags >= 0)
        ::fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK);
    fd = nFd;
    size = static_cast<uint64_t>(st.st_size);
    return SAFE_OPEN_OK;
}

}  // namespace VTQ_IMAGE
