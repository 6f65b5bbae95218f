// Whole-file writes through a temporary name, and non-blocking opens of regular files.
#include "image/ImageFilesSafe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VTQ_IMAGE {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

bool WriteAll(int fd, const uint8_t* bytes, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t w = ::write(fd, bytes + nDone, n - nDone);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        nDone += static_cast<size_t>(w);
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t nSlash = path.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : path.substr(0, nSlash);
}

// Moves `from` to `to` without ever replacing `to`. Where the file system cannot
// rename that way, a hard link does the same.
int PlaceExclusively(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

}  // namespace

int WriteFileWhole(const std::string& path, const uint8_t* bytes, size_t n, bool replace, std::string& reason)
{
    reason.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!replace) {
            reason = "the file exists";
            return SAFE_WRITE_EXISTS;
        }
        // A link is followed, so that the file it names is replaced and the link stays.
        if (S_ISLNK(st.st_mode)) {
            char* pszReal = ::realpath(path.c_str(), nullptr);
            if (pszReal == nullptr || ::stat(pszReal, &st) != 0) {
                std::free(pszReal);
                reason = std::string("cannot follow the link: ") + std::strerror(errno);
                return SAFE_WRITE_CANNOT_CREATE;
            }
            const std::string target = pszReal;
            std::free(pszReal);
            if (!S_ISREG(st.st_mode)) {
                reason = "the link names no regular file";
                return SAFE_WRITE_CANNOT_CREATE;
            }
            return WriteFileWhole(target, bytes, n, replace, reason);
        }
        // A device, FIFO or directory is never replaced by a file.
        if (!S_ISREG(st.st_mode)) {
            reason = S_ISDIR(st.st_mode) ? "a directory has that name" : "not a regular file";
            return SAFE_WRITE_CANNOT_CREATE;
        }
    }
    const std::string dir = DirectoryOf(path);
    std::string tmp = dir + "/.vtq4620-XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("cannot create a file in ") + dir + ": " + std::strerror(errno);
        return SAFE_WRITE_CANNOT_CREATE;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // On the disk before it takes the name, so that a crash never leaves an empty or
    // cut file under it.
    bool bOk = ::fchmod(fd, kNewFileMode & ~mask) == 0 && WriteAll(fd, bytes, n) && ::fsync(fd) == 0;
    int nErrno = errno;
    if (::close(fd) != 0 && bOk) {
        bOk = false;
        nErrno = errno;
    }
    if (!bOk) {
        ::unlink(tmp.c_str());
        reason = std::string("writing failed: ") + std::strerror(nErrno);
        return SAFE_WRITE_FAILED;
    }
    const int nPlaced = replace ? ::rename(tmp.c_str(), path.c_str()) : PlaceExclusively(tmp.c_str(), path.c_str());
    if (nPlaced != 0) {
        nErrno = errno;
        ::unlink(tmp.c_str());
        if (nErrno == EEXIST) {
            reason = "the file exists";
            return SAFE_WRITE_EXISTS;
        }
        reason = std::string("cannot rename the new file into place: ") + std::strerror(nErrno);
        return SAFE_WRITE_FAILED;
    }
    // The new name itself lives in the directory.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return SAFE_WRITE_OK;
}

bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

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
