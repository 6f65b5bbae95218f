// Raw image files for what is read from a chip: any EEPROM content, configuration or
// not, is kept byte for byte (the image encoder rewrites bytes it does not model).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "image/HexCodec.h"
#include "image/ImageFiles.h"

namespace VTQ_CLI {

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

bool WriteAll(int fd, const uint8_t* bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, bytes + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int CheckRawImagePath(const std::string& path, bool force) {
    if (VTQ_IMAGE::GetImageFileType(path) == VTQ_IMAGE::IMAGE_FILE_UNKNOWN) {
        PrintError(path + ": unknown file type (the name must end in .bin or .hex)");
        return kExitBadInput;
    }
    struct stat st {};
    if (!force && ::lstat(path.c_str(), &st) == 0) {
        PrintError(path + ": the file exists (use --force to replace it)");
        return kExitCannotWrite;
    }
    return kExitOk;
}

int SaveRawImage(const std::string& path, const uint8_t* bytes, uint32_t length, bool force) {
    const int check = CheckRawImagePath(path, force);
    if (check != kExitOk) return check;

    std::vector<uint8_t> text;
    const uint8_t* out = bytes;
    size_t outLength = length;
    if (VTQ_IMAGE::GetImageFileType(path) == VTQ_IMAGE::IMAGE_FILE_HEX) {
        text.resize(size_t(length) * VTQ_IMAGE::kHexCharsPerByte);
        outLength = VTQ_IMAGE::EncodeHexText(bytes, length, text.data(), text.size());
        out = text.data();
    }
    // Written under a temporary name and moved in place whole, so that a failure never
    // leaves a cut-off image (or a truncated old one) under the name asked for.
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string tmp = dir + "/.vtq4620-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        PrintError(path + ": cannot create the file: " + std::strerror(errno));
        return kExitCannotWrite;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // On the disk before it takes the name: a backup is read so that the EEPROM can be
    // overwritten next, and a crash must not leave it empty by then.
    const bool written =
        ::fchmod(fd, kNewFileMode & ~mask) == 0 && WriteAll(fd, out, outLength) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    bool placed = false;
    if (written && closed) {
        // Without --force an existing file is never replaced, not even one that
        // appeared since the check.
        placed = force ? ::rename(tmp.c_str(), path.c_str()) == 0 : ::link(tmp.c_str(), path.c_str()) == 0;
    }
    const int placeErrno = errno;
    ::unlink(tmp.c_str());
    if (placed) {
        // The new name itself lives in the directory.
        const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    if (!placed) {
        if (written && closed && placeErrno == EEXIST) {
            PrintError(path + ": the file exists (use --force to replace it)");
        } else {
            PrintError(path + ": writing the file failed");
        }
        return kExitCannotWrite;
    }
    return kExitOk;
}

}  // namespace VTQ_CLI
