// Standard input's image: any bytes on a descriptor through the path `-` takes. What
// it takes is what a .bin or a .hex file of the same bytes gives; what it refuses
// leaves the image as it was and says why.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzTargets.h"
#include "cli/StdStreams.h"
#include "image/ImageFiles.h"
#include "image/ImageState.h"

namespace VTQ_FUZZ {
namespace {

using VTQ_IMAGE::CImageState;

constexpr uint32_t kUntouched = 7;

bool SameImage(const CImageState& a, const CImageState& b)
{
    return a.m_dwImageSize == b.m_dwImageSize && std::memcmp(a.m_btLoadBuf, b.m_btLoadBuf, sizeof a.m_btLoadBuf) == 0;
}

// The bytes as a file of the given name, read by its reader.
bool ReadAsFile(const uint8_t* data, size_t size, const char* name, CImageState& state)
{
    const std::string path = std::string(ScratchDir()) + "/" + name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }
    const int r = VTQ_IMAGE::GetImageFileType(path) == VTQ_IMAGE::IMAGE_FILE_HEX ? VTQ_IMAGE::ReadHexFile(path, state)
                                                                                 : VTQ_IMAGE::ReadBinFile(path, state);
    return r == VTQ_IMAGE::READ_FILE_OK;
}

}  // namespace

int FuzzStdinImage(const uint8_t* data, size_t size)
{
    // A pipe would hold only 64 KiB; a memory file takes any input the way a
    // redirected file does.
    const int fd = ::memfd_create("vtq-stdin", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        FUZZ_CHECK(w > 0);
        done += static_cast<size_t>(w);
    }
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);

    auto pStream = std::make_unique<CImageState>();
    pStream->m_dwImageSize = kUntouched;
    std::string why;
    const bool bTaken = VTQ_CLI::ReadStreamImage(fd, *pStream, why);
    ::close(fd);
    if (!bTaken) {
        FUZZ_CHECK(!why.empty());
        FUZZ_CHECK(pStream->m_dwImageSize == kUntouched);
        FUZZ_CHECK(size != 0 || why.find("empty") != std::string::npos);
        return 0;
    }
    FUZZ_CHECK(size != 0);
    FUZZ_CHECK(pStream->m_dwImageSize <= VTQ_IMAGE::kMaxImageSize);
    // The same bytes as a file give the same image through one of the two readers.
    auto pBin = std::make_unique<CImageState>();
    auto pHex = std::make_unique<CImageState>();
    const bool bBin = ReadAsFile(data, size, "stdin.bin", *pBin) && SameImage(*pBin, *pStream);
    const bool bHex = ReadAsFile(data, size, "stdin.hex", *pHex) && SameImage(*pHex, *pStream);
    FUZZ_CHECK(bBin || bHex);
    return 0;
}

}  // namespace VTQ_FUZZ
