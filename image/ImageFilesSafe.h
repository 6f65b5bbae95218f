// Writing a file whole and reading one without surprises: every file the tools write
// goes to a temporary name beside its target, reaches the disk and only then takes
// the name, so a failure leaves the old file as it was; readers take regular files
// only and never block on a FIFO or a device.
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

// What a name is, never looking through a link.
enum EFileKind {
    FILE_KIND_NONE = 0,  // nothing has the name (or it cannot be looked at)
    FILE_KIND_REGULAR = 1,
    FILE_KIND_LINK = 2,  // a symbolic link (on Windows also any other reparse point)
    FILE_KIND_DIRECTORY = 3,
    FILE_KIND_OTHER = 4,  // a device, FIFO or socket
};

// The file system calls the writer makes, as one table: the system's own in one
// place (SystemFileOps), and a test's that watches their order. Each call that can
// fail returns 0 or the system's error number (errno values).
struct FILE_OPS {
    EFileKind (*pfnKindOf)(const std::string& path);
    // A new empty file with a name of its own in `dir`, mode 0666 narrowed by the
    // umask; `tmpPath` is its name, `handle` what the calls below take.
    int (*pfnCreateTemp)(const std::string& dir, std::string& tmpPath, int& handle);
    int (*pfnWrite)(int handle, const uint8_t* bytes, size_t n);  // all n bytes
    int (*pfnFlush)(int handle);                                  // the data on the disk
    int (*pfnClose)(int handle);
    // Gives `from` the name `to`. With `replace`, whatever has that name gives it up (a
    // link is replaced itself, the file it names is never touched); without, a name
    // that is taken stays taken (EEXIST).
    int (*pfnRename)(const std::string& from, const std::string& to, bool replace);
    void (*pfnRemove)(const std::string& path);
    void (*pfnFlushDirectory)(const std::string& dir);  // the new name on the disk
};

// This system's calls (ImageFilesPosix.cpp, ImageFilesWindows.cpp, by the build).
const FILE_OPS& SystemFileOps();

// Writes `n` bytes to `path` through a temporary file in the same directory, flushed
// before it is renamed over the target; with `replace` false an existing target
// (even one that appears meanwhile, and a link of any kind) is never replaced. A
// symbolic link at the target is replaced by the new file itself: the file it names
// is never written. A device, FIFO or directory is never replaced
// (SAFE_WRITE_CANNOT_CREATE). The new file has mode 0666 narrowed by the umask.
// SAFE_WRITE_*; `reason` says why on failure ("No space left on device", ...).
int WriteFileWhole(const std::string& path, const uint8_t* bytes, size_t n, bool replace, std::string& reason);
int WriteFileWhole(const std::string& path, const uint8_t* bytes, size_t n, bool replace, std::string& reason,
                   const FILE_OPS& ops);

enum ESafeOpenResult {
    SAFE_OPEN_OK = 0,
    SAFE_OPEN_FAILED = 1,       // cannot be opened (missing, no permission); see reason
    SAFE_OPEN_NOT_REGULAR = 2,  // a directory, a FIFO, a device, a socket
};

// Opens `path` for reading without blocking (a FIFO with no writer returns at once)
// and checks with fstat that it is a regular file. SAFE_OPEN_*; on SAFE_OPEN_OK `fd`
// is a blocking descriptor the caller closes and `size` the file's length; `reason`
// says why on failure.
int OpenRegularFile(const std::string& path, int& fd, uint64_t& size, std::string& reason);

}  // namespace VTQ_IMAGE
