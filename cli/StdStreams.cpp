#include "cli/StdStreams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/CliOutput.h"
#include "cli/ConsoleIo.h"
#include "cli/ExitCodes.h"
#include "cli/ImageIo.h"
#include "image/HexCodec.h"
#include "image/ImageFiles.h"

namespace VTQ_CLI {
namespace {

// Enough for the longest .hex text with line ends; more is no image of ours.
constexpr size_t kMaxStdinBytes = 4 * VTQ_IMAGE::kMaxImageSize + 64;

bool LooksLikeHexText(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return false;
    for (uint8_t b : bytes)
        if (!std::isxdigit(b) && b != '\r' && b != '\n' && b != ' ' && b != '\t')
            return false;
    return true;
}

}  // namespace

bool IsStdStream(const std::string& path) { return path == "-"; }

bool ReadStdinImage(VTQ_IMAGE::CImageState& state, std::string& why)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            why = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > kMaxStdinBytes) {
            why = "standard input: " + ImageTooLongText();
            return false;
        }
    }
    uint8_t image[VTQ_IMAGE::kMaxImageSize];
    size_t length = bytes.size();
    if (LooksLikeHexText(bytes)) {
        const int n =
            VTQ_IMAGE::DecodeHexText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), image, sizeof image);
        if (n < 0) {
            why = "standard input: " + ImageTooLongText();
            return false;
        }
        length = static_cast<size_t>(n);
    } else {
        if (length > sizeof image) {
            why = "standard input: " + ImageTooLongText();
            return false;
        }
        std::memcpy(image, bytes.data(), length);
    }
    std::memset(state.m_btLoadBuf, 0, sizeof state.m_btLoadBuf);
    std::memcpy(state.m_btLoadBuf, image, length);
    state.m_dwImageSize = static_cast<uint32_t>(length);
    return true;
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
    std::fflush(stdout);
    size_t done = 0;
    while (done < length) {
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
