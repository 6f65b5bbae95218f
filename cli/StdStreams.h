// "-" for a file name: images from standard input and to standard output. Standard
// input may hold .bin bytes or .hex text (told apart by its content: only hex digits
// and white space is .hex); standard output gets .bin bytes.
#pragma once

#include <cstdint>
#include <string>

#include "image/ImageState.h"

namespace VTQ_CLI {

// The name that means standard input or output.
bool IsStdStream(const std::string& path);

// Reads standard input whole into state.m_btLoadBuf and m_dwImageSize as the file
// readers take a file of its kind: .bin bytes up to 2048, .hex text as long as a
// .hex file may be. false with why for an empty input, one too long or a read error.
bool ReadStdinImage(VTQ_IMAGE::CImageState& state, std::string& why);
// The same from any descriptor (standard input's path, for tests and the fuzzer).
bool ReadStreamImage(int fd, VTQ_IMAGE::CImageState& state, std::string& why);

// Checks that standard output can take an image: not while it carries the --json
// document, and not a terminal (the bytes are binary). An exit code, with why.
int CheckStdoutImage(std::string& why);

// Writes the bytes to standard output. An exit code, with why.
int WriteStdoutImage(const uint8_t* bytes, uint32_t length, std::string& why);

}  // namespace VTQ_CLI
