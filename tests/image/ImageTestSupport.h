// Shared pieces of the image tests: a recording IImageView, file helpers, and
// builders of the bank images the tests load.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/ImageState.h"
#include "image/RomDataMgr.h"
#include "tests/support/TempDir.h"

namespace VTQ_IMAGE_TEST {

class CRecordingView final : public VTQ_IMAGE::IImageView {
public:
    void ShowImageMessage(int msgNumber) override { m_vCalls.push_back("msg " + std::to_string(msgNumber)); }
    void FillConfigControls(const VTQ_IMAGE::GEN_CONFIG& rec) override
    {
        m_vCalls.push_back("fill");
        m_FilledWith = rec;
    }
    void FillAgcIrControls() override { m_vCalls.push_back("agc"); }

    std::vector<std::string> m_vCalls;
    VTQ_IMAGE::GEN_CONFIG m_FilledWith{};
};

using VTQ_TEST::CTempDir;

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const void* data, size_t n)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

// The default image at `size` bytes, 0xFF after the general block.
inline std::vector<uint8_t> DefaultImage(size_t size = 256)
{
    std::vector<uint8_t> v(size, 0xFF);
    std::copy_n(VTQ_IMAGE::GetDefaultImage(), std::min<size_t>(size, 256), v.begin());
    return v;
}

// Puts `image` into the state's load buffer and takes it in.
inline void Load(VTQ_IMAGE::CImageState& state, const std::vector<uint8_t>& image, VTQ_IMAGE::IImageView& view)
{
    std::memset(state.m_btLoadBuf, 0, sizeof state.m_btLoadBuf);
    std::memcpy(state.m_btLoadBuf, image.data(), image.size());
    state.m_dwImageSize = static_cast<uint32_t>(image.size());
    state.ApplyLoadedImage(view);
}

// A 32-byte record whose byte 31 has bit 7 clear (an I2C initial bank) or set.
inline void PutRecord32(std::vector<uint8_t>& image, size_t at, uint8_t seed, bool endMark)
{
    for (size_t i = 0; i < 32; ++i)
        image[at + i] = static_cast<uint8_t>(seed + i * 7);
    image[at + 31] =
        endMark ? static_cast<uint8_t>(image[at + 31] | 0x80) : static_cast<uint8_t>(image[at + 31] & 0x7F);
}

// A 16-byte EQ extern record, byte 15 bit 7 = last.
inline void PutEqRecord(std::vector<uint8_t>& image, size_t at, uint8_t seed, bool last)
{
    for (size_t i = 0; i < 16; ++i)
        image[at + i] = static_cast<uint8_t>(seed + i * 13);
    image[at + 15] = static_cast<uint8_t>((image[at + 15] & 0x7F) | (last ? 0x80 : 0x00));
}

}  // namespace VTQ_IMAGE_TEST
