#include "image/ImageFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/Trace.h"
#include "image/HexCodec.h"
#include "image/ImageFilesSafe.h"
#include "image/ImageState.h"

namespace VTQ_IMAGE {
namespace {

constexpr size_t kReadChunk = 4096;

// Closes a descriptor on every path out.
class CFd {
public:
    explicit CFd(int fd) : m_nFd(fd) {}
    ~CFd()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_nFd; }

private:
    int m_nFd;
};

// The reason a reader gives, when asked for one.
int Refuse(int result, std::string* pReason, std::string text)
{
    if (pReason != nullptr)
        *pReason = std::move(text);
    return result;
}

std::string TooLongText() { return "the image is longer than " + std::to_string(kMaxImageSize) + " bytes"; }

std::string FarTooLongText()
{
    return "far more text than a " + std::to_string(kMaxImageSize) + "-byte image is written as";
}

// A regular file opened without blocking; READ_FILE_OK or the reader's refusal.
int OpenForReading(const std::string& path, int& fd, uint64_t& size, std::string* pReason)
{
    std::string reason;
    switch (OpenRegularFile(path, fd, size, reason)) {
    case SAFE_OPEN_OK:
        return READ_FILE_OK;
    case SAFE_OPEN_NOT_REGULAR:
        VTQ_COMMON::Trace("Cannot read %s: %s", path.c_str(), reason.c_str());
        return Refuse(READ_FILE_NOT_REGULAR, pReason, reason);
    default:
        VTQ_COMMON::Trace("Cannot open %s: %s", path.c_str(), reason.c_str());
        return Refuse(READ_FILE_CANNOT_OPEN, pReason, reason);
    }
}

// Reads up to `capacity` bytes; -1 on a read error.
ssize_t ReadUpTo(int fd, uint8_t* out, size_t capacity)
{
    size_t nDone = 0;
    while (nDone < capacity) {
        // A chunk at a time: the system's read takes no more than an int's worth.
        const size_t nWant = capacity - nDone < kReadChunk ? capacity - nDone : kReadChunk;
        const auto n = ::read(fd, out + nDone, static_cast<unsigned>(nWant));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(nDone);
}

void TakeImage(CImageState& state, const uint8_t* bytes, uint32_t n)
{
    std::memset(state.m_btLoadBuf, 0, sizeof state.m_btLoadBuf);
    if (n > 0)
        std::memcpy(state.m_btLoadBuf, bytes, n);
    state.m_dwImageSize = n;
}

// Asks before replacing, then writes the bytes whole: through a temporary file that
// takes the name only once it is on the disk, so a failure leaves the old file as it was.
int WriteImageBytes(const std::string& path, const uint8_t* bytes, size_t n, const OverwritePrompt& prompt,
                    bool traceFailure, std::string* pReason)
{
    const bool bExists = SystemFileOps().pfnKindOf(path) != FILE_KIND_NONE;
    if (bExists && !(prompt && prompt(path)))
        return WRITE_FILE_DECLINED;
    std::string reason;
    const int nResult = WriteFileWhole(path, bytes, n, bExists, reason);
    if (pReason != nullptr)
        *pReason = reason;
    if (nResult == SAFE_WRITE_OK)
        return WRITE_FILE_OK;
    if (nResult == SAFE_WRITE_CANNOT_CREATE) {
        VTQ_COMMON::Trace("Cannot create %s: %s", path.c_str(), reason.c_str());
        return WRITE_FILE_CANNOT_CREATE;
    }
    VTQ_COMMON::Trace("Cannot write %s: %s", path.c_str(), reason.c_str());
    if (traceFailure)
        VTQ_COMMON::Trace("Write File fail.");
    return WRITE_FILE_FAILED;
}

}  // namespace

EImageFileType GetImageFileType(const std::string& path)
{
    const size_t nSlash = path.find_last_of('/');
    const std::string name = nSlash == std::string::npos ? path : path.substr(nSlash + 1);
    const size_t nDot = name.find_last_of('.');
    if (nDot == std::string::npos)
        return IMAGE_FILE_UNKNOWN;
    const char* pExt = name.c_str() + nDot + 1;
    if (strcasecmp(pExt, "bin") == 0)
        return IMAGE_FILE_BIN;
    if (strcasecmp(pExt, "hex") == 0)
        return IMAGE_FILE_HEX;
    return IMAGE_FILE_UNKNOWN;
}

int ReadBinFile(const std::string& path, CImageState& state, std::string* pReason)
{
    int nFd = -1;
    uint64_t qwSize = 0;
    if (const int nOpen = OpenForReading(path, nFd, qwSize, pReason); nOpen != READ_FILE_OK)
        return nOpen;
    CFd fd(nFd);
    if (qwSize > kMaxImageSize)
        return Refuse(READ_FILE_TOO_LONG, pReason, TooLongText());

    // One byte more than an image may hold tells a too long stream from a full one.
    uint8_t btBytes[kMaxImageSize + 1];
    const ssize_t nRead = ReadUpTo(fd.Get(), btBytes, sizeof btBytes);
    if (nRead < 0)
        return Refuse(READ_FILE_SHORT, pReason, std::strerror(errno));
    if (static_cast<size_t>(nRead) > kMaxImageSize)
        return Refuse(READ_FILE_TOO_LONG, pReason, TooLongText());
    if (static_cast<uint64_t>(nRead) != qwSize)
        return Refuse(READ_FILE_SHORT, pReason, "the file changed its length while it was read");
    TakeImage(state, btBytes, static_cast<uint32_t>(nRead));
    return READ_FILE_OK;
}

int ReadHexFile(const std::string& path, CImageState& state, std::string* pReason)
{
    int nFd = -1;
    uint64_t qwSize = 0;
    if (const int nOpen = OpenForReading(path, nFd, qwSize, pReason); nOpen != READ_FILE_OK)
        return nOpen;
    CFd fd(nFd);
    // Far more text than any image is written as: refused unread (1 GB of blanks
    // would otherwise be taken as an empty image).
    if (qwSize > kMaxHexFileBytes)
        return Refuse(READ_FILE_TOO_LONG, pReason, FarTooLongText());

    // The text is decoded as it comes, so a long file never sits in memory whole.
    CHexDecoder decoder;
    uint64_t qwTaken = 0;
    uint8_t btBytes[kMaxImageSize];
    char szChunk[kReadChunk];
    for (;;) {
        const ssize_t n = ReadUpTo(fd.Get(), reinterpret_cast<uint8_t*>(szChunk), sizeof szChunk);
        if (n < 0)
            return Refuse(READ_FILE_SHORT, pReason, std::strerror(errno));
        if (n == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        qwTaken += static_cast<uint64_t>(n);
        if (qwTaken > kMaxHexFileBytes)
            return Refuse(READ_FILE_TOO_LONG, pReason, FarTooLongText());
        if (!decoder.Feed(szChunk, static_cast<size_t>(n), btBytes, sizeof btBytes))
            return Refuse(READ_FILE_TOO_LONG, pReason, TooLongText());
    }
    TakeImage(state, btBytes, static_cast<uint32_t>(decoder.Count()));
    return READ_FILE_OK;
}

int TakeImageBytes(const uint8_t* data, size_t length, EImageFileType type, CImageState& state, std::string* pReason)
{
    uint8_t btBytes[kMaxImageSize];
    size_t nBytes = length;
    if (type == IMAGE_FILE_HEX) {
        if (length > kMaxHexFileBytes)
            return Refuse(READ_FILE_TOO_LONG, pReason, FarTooLongText());
        CHexDecoder decoder;
        if (!decoder.Feed(reinterpret_cast<const char*>(data), length, btBytes, sizeof btBytes))
            return Refuse(READ_FILE_TOO_LONG, pReason, TooLongText());
        nBytes = decoder.Count();
    } else {
        if (length > kMaxImageSize)
            return Refuse(READ_FILE_TOO_LONG, pReason, TooLongText());
        if (length > 0)
            std::memcpy(btBytes, data, length);
    }
    TakeImage(state, btBytes, static_cast<uint32_t>(nBytes));
    return READ_FILE_OK;
}

int DecodeHexText(const char* text, size_t length, uint8_t* out, size_t capacity)
{
    CHexDecoder decoder;
    if (!decoder.Feed(text, length, out, capacity))
        return -1;
    return static_cast<int>(decoder.Count());
}

int WriteBinFile(const std::string& path, CImageState& state, const OverwritePrompt& prompt, std::string* pReason)
{
    uint8_t btImage[kMaxImageSize];
    if (state.BuildOutputImage(btImage) != COMPOSE_OK)
        return WRITE_FILE_COMPOSE_FAILED;
    return WriteImageBytes(path, btImage, state.m_dwImageSize, prompt, true, pReason);
}

int WriteHexFile(const std::string& path, CImageState& state, const OverwritePrompt& prompt, std::string* pReason)
{
    uint8_t btImage[kMaxImageSize];
    if (state.ComposeOutputImage(btImage) != COMPOSE_OK)
        return WRITE_FILE_COMPOSE_FAILED;
    uint8_t btText[kHexCharsPerByte * kMaxImageSize];
    const size_t nText = EncodeHexText(btImage, state.m_dwImageSize, btText, sizeof btText);
    return WriteImageBytes(path, btText, nText, prompt, false, pReason);
}

std::string MakeDefaultFileName(const GEN_CONFIG& rec, uint32_t imageSize, std::time_t now)
{
    // A size of no type is named as the smallest type, as the size boxes show it.
    const EEPROM_TYPE* type = FindEepromType(imageSize);
    const char* szType = (type != nullptr ? type : &kEepromTypes[0])->szName;
    std::tm tmUtc{};
    if (gmtime_r(&now, &tmUtc) == nullptr)
        tmUtc = std::tm{};
    char szName[96];
    std::snprintf(szName, sizeof szName, "VTQ4620-VID=%.4X-PID=%.4X-%s-%.4d%.2d%.2d", rec.wVID, rec.wPID, szType,
                  tmUtc.tm_year + 1900, tmUtc.tm_mon + 1, tmUtc.tm_mday);
    return szName;
}

const char* GetRomSizeName(uint32_t size)
{
    const EEPROM_TYPE* type = FindEepromType(size);
    return type != nullptr ? type->szName : nullptr;
}

uint32_t GetRomSizeFromName(const std::string& name)
{
    const EEPROM_TYPE* type = FindEepromTypeByName(name);
    return type != nullptr ? type->dwSize : 0;
}

}  // namespace VTQ_IMAGE
