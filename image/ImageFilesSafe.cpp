// Whole-file writes through a temporary name, in terms of the table of file
// operations; the calls of this system are in ImageFilesPosix.cpp.
#include "image/ImageFilesSafe.h"

#include <cerrno>
#include <cstring>

#include "common/Paths.h"

namespace VTQ_IMAGE {
namespace {

std::string DirectoryOf(const std::string& path)
{
    const size_t nSlash = VTQ_COMMON::LastSeparator(path);
    if (nSlash == std::string::npos)
        return ".";
    // The root stays a root: "/x", and on Windows "C:\\x".
    if (nSlash == 0 || (nSlash == 2 && path[1] == ':'))
        return path.substr(0, nSlash + 1);
    return path.substr(0, nSlash);
}

}  // namespace

int WriteFileWhole(const std::string& path, const uint8_t* bytes, size_t n, bool replace, std::string& reason)
{
    return WriteFileWhole(path, bytes, n, replace, reason, SystemFileOps());
}

int WriteFileWhole(const std::string& path, const uint8_t* bytes, size_t n, bool replace, std::string& reason,
                   const FILE_OPS& ops)
{
    reason.clear();
    switch (ops.pfnKindOf(path)) {
    case FILE_KIND_NONE:
        break;
    case FILE_KIND_DIRECTORY:
        reason = "a directory has that name";
        return SAFE_WRITE_CANNOT_CREATE;
    case FILE_KIND_OTHER:
        // A device, FIFO or socket is never replaced by a file.
        reason = "not a regular file";
        return SAFE_WRITE_CANNOT_CREATE;
    default:
        // A regular file or a link: the name is what is replaced. A link is never
        // followed, so a link that someone else put here cannot make this write
        // reach a file of the writer's elsewhere.
        if (!replace) {
            reason = "the file exists";
            return SAFE_WRITE_EXISTS;
        }
        break;
    }
    const std::string dir = DirectoryOf(path);
    std::string tmp;
    int handle = -1;
    if (const int nErr = ops.pfnCreateTemp(dir, tmp, handle); nErr != 0) {
        reason = std::string("cannot create a file in ") + dir + ": " + std::strerror(nErr);
        return SAFE_WRITE_CANNOT_CREATE;
    }
    // On the disk before it takes the name, so that a crash never leaves an empty or
    // cut file under it.
    int nErr = ops.pfnWrite(handle, bytes, n);
    if (nErr == 0)
        nErr = ops.pfnFlush(handle);
    const int nCloseErr = ops.pfnClose(handle);
    if (nErr == 0)
        nErr = nCloseErr;
    if (nErr != 0) {
        ops.pfnRemove(tmp);
        reason = std::string("writing failed: ") + std::strerror(nErr);
        return SAFE_WRITE_FAILED;
    }
    if (const int nRenameErr = ops.pfnRename(tmp, path, replace); nRenameErr != 0) {
        ops.pfnRemove(tmp);
        if (nRenameErr == EEXIST) {
            reason = "the file exists";
            return SAFE_WRITE_EXISTS;
        }
        reason = std::string("cannot rename the new file into place: ") + std::strerror(nRenameErr);
        return SAFE_WRITE_FAILED;
    }
    ops.pfnFlushDirectory(dir);
    return SAFE_WRITE_OK;
}

}  // namespace VTQ_IMAGE
