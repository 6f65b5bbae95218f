// The image files of the device commands (DeviceTransfer.cpp, DeviceImageFile.cpp): the
// image a write sends, and raw files of what is read from a chip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VTQ_CLI {

// The image of FILE as it will be written: its bytes as they are, erased (0xFF) up to
// the EEPROM type's size (kRomBufferSize bytes in all). An empty sizeName takes the
// file's length (verify only); an image longer than the type is refused. An exit code,
// with the reason printed.
int LoadWriteImage(const std::string& file, const std::string& sizeName, std::vector<uint8_t>& image, uint32_t& size);

// Raw image files: the bytes as they are (.bin) or as "%.2X\r" per byte (.hex), so that
// any EEPROM content is saved and restored exactly. An existing file is replaced only
// with `force`. An exit code, with the reason printed.
int SaveRawImage(const std::string& path, const uint8_t* bytes, uint32_t length, bool force);
// Checks before any transfer that `path` can take an image (type, existence).
int CheckRawImagePath(const std::string& path, bool force);

}  // namespace VTQ_CLI
