/*
 * Moves an EEPROM image between the tool and its standard streams with raw read and write calls.
 * Input is gathered whole up to a cap, sorted into .hex or .bin by its characters, and handed to
 * TakeImageBytes, whose reason for a refusal is passed on to the caller. Output takes two steps:
 * CheckStdoutImage decides whether the stream may carry an image, and WriteStdoutImage, which
 * repeats none of those checks, sends the bytes.
 */
#include "cli/StdStreams.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/CliOutput.h"
#include "cli/ConsoleIo.h"
#include "cli/ExitCodes.h"
#include "image/ImageFiles.h"

namespace VTQ_CLI {
namespace {

// As much as the longest .hex text a file may hold, and one byte more to tell a
// stream that is longer.
constexpr size_t kMaxStreamBytes = VTQ_IMAGE::kMaxHexFileBytes + 1;

bool LooksLikeHexText(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return false;
    // Unsigned bytes matter here: isxdigit is undefined for the negative values that a signed char
    // above 0x7F would give.
    for (uint8_t b : bytes)
        if (!std::isxdigit(b) && b != '\r' && b != '\n' && b != ' ' && b != '\t')
            return false;
    return true;
}

}  // namespace

bool IsStdStream(const std::string& path) { return path == "-"; }

bool ReadStreamImage(int fd, VTQ_IMAGE::CImageState& state, std::string& why)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < kMaxStreamBytes) {
        // Asks for no more than the cap still leaves. A pipe may hand over less than asked, so
        // only a count of 0 ends the input.
        const auto n = ::read(fd, chunk, static_cast<unsigned>(std::min(sizeof chunk, kMaxStreamBytes - bytes.size())));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            why = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (bytes.empty()) {
        why = "standard input is empty: no image";
        return false;
    }
    // Taken as a file of its kind is, with the same limits.
    const VTQ_IMAGE::EImageFileType type =
        LooksLikeHexText(bytes) ? VTQ_IMAGE::IMAGE_FILE_HEX : VTQ_IMAGE::IMAGE_FILE_BIN;
    std::string reason;
    if (VTQ_IMAGE::TakeImageBytes(bytes.data(), bytes.size(), type, state, &reason) != VTQ_IMAGE::READ_FILE_OK) {
        why = "standard input: " + reason;
        return false;
    }
    return true;
}

bool ReadStdinImage(VTQ_IMAGE::CImageState& state, std::string& why)
{
    return ReadStreamImage(STDIN_FILENO, state, why);
}

int CheckStdoutImage(std::string& why)
{
    if (JsonWanted()) {
        why = "-: standard output carries the --json document; name a file for the image";
        return kExitBadInput;
    }
    if (IsTerminal(STDOUT_FILENO)) {
        why = "-: standard output is a terminal; redirect it to a file or a pipe for the image's bytes";
        return kExitBadInput;
    }
    SendTextToStderr();
    return kExitOk;
}

int WriteStdoutImage(const uint8_t* bytes, uint32_t length, std::string& why)
{
    // write bypasses the stdio buffer, so text still held there must go out first or it would land
    // after the image.
    std::fflush(stdout);
    size_t done = 0;
    while (done < length) {
        // The system may take only part of the bytes; each pass goes on from done. A length of 0
        // writes nothing and succeeds.
        const auto w = ::write(STDOUT_FILENO, bytes + done, static_cast<unsigned>(length - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            why = std::string("-: writing standard output failed: ") + std::strerror(errno);
            return kExitCannotWrite;
        }
        done += static_cast<size_t>(w);
    }
    return kExitOk;
}

}  // namespace VTQ_CLI
