// CBoardLink: one board of a production run, reached through its own HID interface
// (by path, not by VID:PID, so that boards with the same IDs are told apart) and
// locked for itself alone, so that boards on different ports run in parallel. It
// reads the whole EEPROM, writes the bytes that differ, and reads back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlib/IHidBackend.h"
#include "devlib/INamedMutex.h"
#include "devlib/UsbHidMgr.h"
#include "transfer/TransferSettings.h"

namespace VTQ_PRODUCTION {

// A chip found on the bus.
struct BOARD_SLOT {
    std::string szPlace;  // where it is plugged in; what the lines and the record name
    std::string szPath;   // its HID interface
    uint16_t wVID = 0;
    uint16_t wPID = 0;
};

// The transfer values of a production run.
struct LINK_SETTINGS {
    uint32_t dwTimeOutMs = VTQ_TRANSFER::kDefaultTimeOutMs;
    uint32_t dwReadPauseMs = 0;                                       // an EEPROM read has no write cycle to wait for
    uint32_t dwWritePauseMs = VTQ_TRANSFER::kDefaultContinueSleepMs;  // the EEPROM's write cycle
    uint8_t btI2CSpeed = VTQ_TRANSFER::kDefaultI2CSpeed;
    bool bAllBytes = false;  // send every byte, not only those that differ
};

// Results of CBoardLink; the I2C sequences' codes pass through unchanged otherwise.
constexpr int kLinkOk = 0;
constexpr int kLinkCannotOpen = -1;  // the interface is gone or cannot be opened
constexpr int kLinkNoLock = -4;      // the board's lock cannot be had

// The chips among the listed interfaces whose places are not in vSkip: per place the
// first HID interface that answers with the chip ID. Probes only those, so boards under
// way see no report.
void ScanBoards(USBHID_MGR::CUsbHidMgr& hid, USBHID_MGR::IHidBackend& backend,
                const std::vector<USBHID_MGR::HID_INTERFACE_INFO>& interfaces, const std::vector<std::string>& vSkip,
                std::vector<BOARD_SLOT>& boards);

class CBoardLink {
public:
    CBoardLink(USBHID_MGR::CUsbHidMgr& hid, USBHID_MGR::IHidBackend& backend,
               USB46XX_MGR::INamedMutexProvider* pMutexes, BOARD_SLOT slot, LINK_SETTINGS settings);
    ~CBoardLink();
    CBoardLink(const CBoardLink&) = delete;
    CBoardLink& operator=(const CBoardLink&) = delete;

    // Takes the board's lock (held until destruction), opens its interface and sets the
    // I2C enable and speed registers. kLinkOk or a code, with why.
    int Open(std::string& why);
    // Reads size bytes from address 0.
    int Read(uint8_t* pDest, uint32_t size, std::string& why);
    // Writes the bytes of pImage that differ from pOld (all of them with bAllBytes), in
    // runs of consecutive bytes. dwSent counts the bytes sent so far.
    int WriteChanged(const uint8_t* pImage, const uint8_t* pOld, uint32_t size, uint32_t& dwSent, std::string& why);

private:
    USBHID_MGR::CUsbHidMgr& m_Hid;
    USBHID_MGR::IHidBackend& m_Backend;
    USB46XX_MGR::INamedMutexProvider* m_pMutexes;
    BOARD_SLOT m_Slot;
    LINK_SETTINGS m_Settings;
    std::unique_ptr<USB46XX_MGR::INamedMutex> m_pLock;
    bool m_bLocked = false;
    USBHID_MGR::HidHandle m_hHandle = USBHID_MGR::kInvalidHidHandle;
    uint8_t m_btReportType = 0;
    uint8_t m_btReportId = 0;
};

}  // namespace VTQ_PRODUCTION
