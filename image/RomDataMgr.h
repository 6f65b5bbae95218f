// The image holder: a 4096-byte buffer and its own copy of the configuration record.
// Also the built-in default image.
#pragma once

#include <cstdint>

#include "image/GenConfig.h"

namespace VTQ_IMAGE {

// The built-in 256-byte default (24C02) image; its vendor ID is a build setting.
const uint8_t* GetDefaultImage();

class CRomDataMgr {
public:
    CRomDataMgr();
    // Fills all 4096 bytes with 0xFF, then copies n bytes (n is cut to 4096).
    void SetRomData(const uint8_t* bytes, uint32_t n);
    // Copies the first 2048 bytes of the buffer to out.
    void GetRomData(uint8_t out[kMaxImageSize]) const;
    void GetGenConfig(GEN_CONFIG& out) const { m_GenConfig.GetGenConfig(out); }
    void SetGenConfig(const GEN_CONFIG& rec) { m_GenConfig.SetGenConfig(rec); }
    void ParseGenConfig() { m_GenConfig.ParseGenConfig(m_btBuffer); }
    void BuildGenConfig() { m_GenConfig.BuildGenConfig(m_btBuffer); }
    const uint8_t* Data() const { return m_btBuffer; }

private:
    uint8_t m_btBuffer[kRomBufferSize];
    CGenConfigMgr m_GenConfig;
};

}  // namespace VTQ_IMAGE
