/*
 * Splits and joins paths at '/', and creates directories from the outermost component inwards,
 * with a final stat deciding success.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/Paths.h"

namespace VTQ_COMMON {

bool MakeDirectories(const std::string& dir, unsigned mode, std::string& reason)
{
    // Starting at 1 keeps a leading '/' from being a component of its own: "/a/b" gives "/a", then
    // "/a/b".
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        // EEXIST is also reported for a plain file of that name; the next mkdir or the stat below
        // then fails.
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST)
            continue;
        reason = "cannot create " + part + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        reason = dir + " is not a directory";
        return false;
    }
    return true;
}

int OpenForAppendNoLink(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

size_t LastSeparator(const std::string& path) { return path.find_last_of('/'); }

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace VTQ_COMMON
