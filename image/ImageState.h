// The image state of one run: the holders of the image and its banks, the records
// being edited and as last taken in, the load buffer and the sizes, and the two
// doors of the image, ApplyLoadedImage (in) and BuildOutputImage (out).
// The window, the CLI and the tests all run this same code; what taking an image
// in shows or fills goes through IImageView.
#pragma once

#include <cstdint>

#include "image/AgcIrMgr.h"
#include "image/EQGainMgr.h"
#include "image/GenConfig.h"
#include "image/I2CInitMgr.h"
#include "image/RomDataMgr.h"

namespace VTQ_IMAGE {

// What ApplyLoadedImage shows or fills. The window shows boxes and fills controls;
// the CLI reports on stderr or does nothing.
class IImageView {
public:
    virtual ~IImageView() = default;
    // A message of the message table (61 when the signature check fails).
    virtual void ShowImageMessage(int msgNumber) = 0;
    virtual void FillConfigControls(const GEN_CONFIG& rec) = 0;
    virtual void FillAgcIrControls() = 0;
};

// Results of composing an output image.
enum EComposeResult {
    COMPOSE_OK = 0,
    COMPOSE_BANKS_TOO_LONG = 1,  // the banks would run past byte 2047 (or past the image size)
    COMPOSE_EQ_OFFSET = 2,       // the EQ position does not fit the six bits of byte 0x8E
};

// Room decision when a new AGC/IR bank is switched on.
enum EAgcRoom {
    AGC_ROOM_FITS = 0,      // no question
    AGC_ROOM_ASK_GROW = 1,  // ask message 71; on OK grow to the new size
    AGC_ROOM_NONE = 2,      // 24C16 without room: refuse (message 73)
};

class CImageState {
public:
    CImageState();

    // Members in the order the window builds them.
    CRomDataMgr m_RomData;
    CAgcIrMgr m_AgcIr;
    CI2CInitMgr m_I2CInit;
    CEQGainMgr m_EQGain;

    GEN_CONFIG m_RecInternalOpt{};
    GEN_CONFIG m_RecLoadedOpt{};
    uint8_t m_btLoadBuf[kRomBufferSize];
    uint32_t m_dwImageSize = 256;    // never above 2048
    uint32_t m_dwReadRomSize = 256;
    int m_nImageSource = 1;          // 1 file or default, 2 EEPROM
    bool m_bReadAGCFromOutSide = false;
    bool m_bI2CBankExist = false;
    bool m_bEQBankExist = false;
    bool m_bAgcIrBankExist = false;
    bool m_bFilling = false;

    // Takes in the built-in default image as the first show does (no view calls):
    // sizes 256, records from the default image, no banks.
    void LoadDefaultImage();

    void CleanAllData();
    // Makes m_btLoadBuf (m_dwImageSize bytes) the current image.
    void ApplyLoadedImage(IImageView& view);
    // Encodes m_RecInternalOpt and the banks into out; the first m_dwImageSize bytes
    // are the image. Result EComposeResult; on failure out must not be used.
    int BuildOutputImage(uint8_t out[kMaxImageSize]);
    // Places the banks into out (2048 bytes) and sets bytes 0x8E and 0x8F.
    int ComposeBanks(uint8_t out[kMaxImageSize]);
    void GetBanksSize(uint32_t& n) const;

    // The room check of switching a new AGC/IR bank on; newSize is the size to grow to
    // for AGC_ROOM_ASK_GROW.
    EAgcRoom CheckAgcRoom(uint32_t& newSize) const;
};

}  // namespace VTQ_IMAGE
