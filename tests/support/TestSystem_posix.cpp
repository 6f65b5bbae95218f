/*
 * Wraps POSIX and Linux calls for the tests, mostly one call to a helper, with its status turned
 * into a bool. The capability flags are all true here, so the cases that ask them run.
 */
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/TestSystem.h"

namespace VTQ_TEST {

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

void DieAtOnce()
{
    // SIGKILL cannot be caught or blocked; the _exit keeps the function from returning and carries
    // the same 137 (128 + 9).
    raise(SIGKILL);
    _exit(128 + SIGKILL);
}

const char* const kUserDataEnv = "XDG_DATA_HOME";

std::string UserDataFolderFor(const std::string& dir) { return dir + "/vtq4620"; }

const bool kHasFifosAndDevices = true;
const bool kReplacesOpenFiles = true;
const bool kHasFileModes = true;
const bool kHasPostgreSql = true;
const bool kHasLinuxCommands = true;
const bool kHasMounts = true;
const bool kHasNoticeDescriptors = true;
const char* const kSystemWords = "on Linux";

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool MakeSymlink(const std::string& target, const std::string& link)
{
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeDir(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool PathExists(const std::string& path)
{
    // lstat looks at the link itself, so a dangling link counts as existing.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool FdReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // The zero timeout makes this a check, not a wait. A hang-up or an error alone also makes poll
    // return 1, hence the test of POLLIN.
    return fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool MountSmallDisk(const std::string& dir, unsigned kbytes, std::string& why)
{
    const std::string options = "size=" + std::to_string(kbytes) + "k";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0)
        return true;
    why = std::strerror(errno);
    return false;
}

// MNT_DETACH lets the unmount go through while files on it are still open.
void UnmountSmallDisk(const std::string& dir) { ::umount2(dir.c_str(), MNT_DETACH); }

}  // namespace VTQ_TEST
