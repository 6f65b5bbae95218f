// The image files: .bin (raw bytes) and .hex (two hex digits and CR per byte),
// the default file name and the EEPROM size names.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "image/GenConfig.h"

namespace VTQ_IMAGE {

class CImageState;

enum EImageFileType { IMAGE_FILE_UNKNOWN = 0, IMAGE_FILE_BIN = 1, IMAGE_FILE_HEX = 2 };

// Decided by the file name's extension, case-blind.
EImageFileType GetImageFileType(const std::string& path);

// Results of the readers.
enum EReadFileResult {
    READ_FILE_OK = 0,
    READ_FILE_CANNOT_OPEN = 1,
    READ_FILE_SHORT = 2,     // .bin: fewer bytes read than the file's length
    READ_FILE_TOO_LONG = 3,  // the image would exceed 2048 bytes (or a .hex is far longer than any); nothing is taken
    READ_FILE_NOT_REGULAR = 4,  // a directory, FIFO, device or socket: refused without blocking
};

// The longest .hex text taken: ten times what the tool writes for the largest image,
// room for any spacing, line ends or comments around the digits.
constexpr uint64_t kMaxHexFileBytes = 10u * 3u * 2048u;

// Results of the writers.
enum EWriteFileResult {
    WRITE_FILE_OK = 0,
    WRITE_FILE_FAILED = 1,          // creating, writing, flushing or renaming failed; any old file is as it was
    WRITE_FILE_DECLINED = 2,        // the user declined to overwrite
    WRITE_FILE_CANNOT_CREATE = 3,   // the file cannot be created (no folder, no right, a directory of that name)
    WRITE_FILE_COMPOSE_FAILED = 4,  // the banks do not fit the image (see CImageState)
};

// Asked when the target exists; true means overwrite. An empty prompt declines.
using OverwritePrompt = std::function<bool(const std::string& path)>;

// Fill state.m_btLoadBuf and state.m_dwImageSize; on failure the state is unchanged.
// A read error part-way is READ_FILE_SHORT for both; only regular files are read. On
// failure *pReason (when given) says why: the system's reason a file cannot be opened
// ("No such file or directory"), or what is wrong with it.
int ReadBinFile(const std::string& path, CImageState& state, std::string* pReason = nullptr);
int ReadHexFile(const std::string& path, CImageState& state, std::string* pReason = nullptr);
// The same for bytes already in memory (standard input), with the same limits: a
// .bin of up to 2048 bytes, a .hex text of up to kMaxHexFileBytes.
int TakeImageBytes(const uint8_t* data, size_t length, EImageFileType type, CImageState& state,
                   std::string* pReason = nullptr);
// Decodes .hex text into bytes; returns the number of complete bytes, or -1 when
// they would exceed `capacity`.
int DecodeHexText(const char* text, size_t length, uint8_t* out, size_t capacity);

// Write the output image (state.m_dwImageSize bytes).
// WriteBinFile encodes with BuildOutputImage; WriteHexFile takes the already encoded
// general block and composes the banks (the save encodes first). The file is written
// whole under a temporary name and renamed over the target, so a failure leaves an
// old file as it was; then *pReason (when given) says why ("No space left on device").
int WriteBinFile(const std::string& path, CImageState& state, const OverwritePrompt& prompt,
                 std::string* pReason = nullptr);
int WriteHexFile(const std::string& path, CImageState& state, const OverwritePrompt& prompt,
                 std::string* pReason = nullptr);

// "VTQ4620-VID=%.4X-PID=%.4X-<type>-%.4d%.2d%.2d", date in UTC; a size of no type
// is named as the smallest type.
std::string MakeDefaultFileName(const GEN_CONFIG& rec, uint32_t imageSize, std::time_t now);

// The type name of a size (kEepromTypes); nullptr for a size of no type.
const char* GetRomSizeName(uint32_t size);
// The size of a type name (case-blind, kEepromTypes); 0 for any other text.
uint32_t GetRomSizeFromName(const std::string& name);

}  // namespace VTQ_IMAGE
