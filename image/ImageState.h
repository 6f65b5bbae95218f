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
    // Called with m_RecLoadedOpt, and only for an image that passes the signature check
    // (the general controls keep what they showed for one that fails it).
    virtual void FillConfigControls(const GEN_CONFIG& rec) = 0;
    // Called last, after the banks were taken in.
    virtual void FillAgcIrControls() = 0;
};

// Results of composing an output image.
enum EComposeResult {
    COMPOSE_OK = 0,
    COMPOSE_BANKS_TOO_LONG = 1,  // the banks would run past byte 2047 (or past the image size)
    COMPOSE_EQ_OFFSET = 2,       // the EQ position does not fit the six bits of byte 0x8E
    COMPOSE_IMAGE_TOO_LONG = 3,  // m_dwImageSize is above 2048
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
    uint32_t m_dwImageSize = 256;  // never above 2048
    uint32_t m_dwReadRomSize = 256;
    int m_nImageSource = 1;  // 1 file or default, 2 EEPROM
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
    // BuildOutputImage without encoding the record again: the image holder's bytes, the
    // banks and the 0xFF fill (the .hex writer's image; the save encodes first).
    int ComposeOutputImage(uint8_t out[kMaxImageSize]);
    // Places the banks into out (2048 bytes) and sets bytes 0x8E and 0x8F. Refuses, before
    // writing anything into out, banks that would end past byte 2047 or past m_dwImageSize
    // (COMPOSE_BANKS_TOO_LONG) and EQ extern banks whose position is above 63 x 16
    // (COMPOSE_EQ_OFFSET). The presence flags are recorded in either case.
    int ComposeBanks(uint8_t out[kMaxImageSize]);
    // The bank bytes as the last ComposeBanks placed them, with today's bank counts.
    void GetBanksSize(uint32_t& n) const;

    // The room check of switching a new AGC/IR bank on, by m_dwReadRomSize, with the banks
    // held now (I2C initial and EQ extern; the AGC/IR bank itself is the one to add):
    // 256 always asks to grow to 512; 512 asks to grow to 1024 and 1024 to 2048 when
    // the banks and the new bank no longer fit; 2048 without room for them gives
    // AGC_ROOM_NONE. newSize is the size to grow to for AGC_ROOM_ASK_GROW.
    EAgcRoom CheckAgcRoom(uint32_t& newSize) const;
};

}  // namespace VTQ_IMAGE
