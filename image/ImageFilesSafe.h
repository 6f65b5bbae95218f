// Writing a file whole and reading one without surprises: every file the tools write
// goes to a temporary name beside its target, reaches the disk and only then takes
// the name, so a failure leaves the old file as it was; readers take regular files
// only and never block on a FIFO or a device. The build picks the system's file
// (ImageFilesSafe_posix.cpp, ImageFilesSafe_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VTQ_IMAGE {

enum ESafeWriteResult {
    SAFE_WRITE_OK = 0,
    SAFE_WRITE_EXISTS = 1,         // the target exists and may not be replaced; nothing changed
    SAFE_WRITE_FAILED = 2,         // writing, flushing or renaming failed; the target is as it was
    SAFE_WRITE_CANNOT_CREATE = 3,  // no file can be made beside the target (missing folder, no right)
};

// Writes `n` bytes to `path` through a temporary file in the same directory, flushed
// (fsync) before it is renamed over the target; with `replace` false an existing
// target (even one that appears meanwhile) is never replaced. A link is followed (the
// file it names is replaced); a device, FIFO or directory is never replaced
// (SAFE_WRITE_CANNOT_CREATE). The new file has mode 0666 narrowed by the umask. SAFE_WRITE_*; `reason` says why on failure
// ("No space left on device", ...).
int WriteFileWhole(const std::string& path, const uint8_t* bytes, size_t n, bool replace, std::string& reason);

enum ESafeOpenResult {
    SAFE_OPEN_OK = 0,
    SAFE_OPEN_FAILED = 1,       // cannot be opened (missing, no permission); see reason
    SAFE_OPEN_NOT_REGULAR = 2,  // a directory, a FIFO, a device, a socket
};

// Whether anything has that name (a link counts, even one that names nothing).
bool PathExists(const std::string& path);

// Opens `path` for reading without blocking (a FIFO with no writer returns at once)
// and checks with fstat that it is a regular file. SAFE_OPEN_*; on SAFE_OPEN_OK `fd`
// is a blocking descriptor the caller closes and `size` the file's length; `reason`
// says why on failure.
int OpenRegularFile(const std::string& path, int& fd, uint64_t& size, std::string& reason);

}  // namespace VTQ_IMAGE
