// Loading an image file into a CImageState and saving one from it, for every command
// that reads or writes image files. Failures come back as an exit code and one line of
// text for stderr.
#pragma once

#include <string>

#include "image/ImageState.h"

namespace VTQ_CLI {

struct IO_RESULT {
    int nExitCode = 0;     // ExitCodes.h
    std::string strError;  // empty on success
};

// The size of an EEPROM type name (case-blind); 0 for any other text, with `why`
// naming the types ("unknown EEPROM type 'X' (24C02, 24C04, 24C08 or 24C16)").
uint32_t ParseEepromType(const std::string& name, std::string& why);
// "the image is longer than 2048 bytes" (the largest type's size), the refusal of
// every image source.
std::string ImageTooLongText();

// Reads `path` (.bin or .hex by its extension) and takes it in as the window's load does:
// m_dwImageSize is the file's image length and m_dwReadRomSize its EEPROM type (256 for
// a length that is none). An image failing the signature check is taken in with a warning
// on stderr.
IO_RESULT LoadImageFile(const std::string& path, VTQ_IMAGE::CImageState& state);

// Reads `path` into state.m_btLoadBuf and m_dwImageSize only, byte for byte, taking
// nothing in (no signature check, no decoding).
IO_RESULT LoadRawImageFile(const std::string& path, VTQ_IMAGE::CImageState& state);

// Checks only that `path` names a .bin or .hex file (before any work is done for it).
IO_RESULT CheckOutputPath(const std::string& path);

// Writes the state's output image to `path` with the writer of its extension; the record
// m_RecInternalOpt is encoded first for both. An existing file is replaced only with
// `force`.
IO_RESULT SaveImageFile(const std::string& path, VTQ_IMAGE::CImageState& state, bool force);

}  // namespace VTQ_CLI
