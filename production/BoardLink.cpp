// A production board over its own interface and lock.
#include "production/BoardLink.h"

#include <algorithm>
#include <cstdio>

#include "image/ByteRanges.h"

namespace VTQ_PRODUCTION {

namespace {

using namespace USBHID_MGR;

// The report type and report ID as the facade derives them from the lengths.
void ReportFormat(uint32_t inputLength, uint32_t outputLength, uint8_t& reportType, uint8_t& reportId)
{
    // The type depends on the output length alone and the ID flag on the input length alone, so
    // the argument order matters: swapped lengths would still compile.
    reportType = ReportTypeOfOutputLength(outputLength);
    reportId = ReportIdFlagOfInputLength(inputLength);
}

std::string Code(const char* what, int code)
{
    return std::string(what) + " failed (code " + std::to_string(code) + ")";
}

}  // namespace

// Interfaces that cannot be opened or do not answer as the chip are passed over without an error,
// so an empty list is the one sign that no board was found.
void ScanBoards(CUsbHidMgr& hid, IHidBackend& backend, const std::vector<HID_INTERFACE_INFO>& interfaces,
                const std::vector<std::string>& vSkip, std::vector<BOARD_SLOT>& boards)
{
    boards.clear();
    for (const HID_INTERFACE_INFO& info : interfaces) {
        if (std::find(vSkip.begin(), vSkip.end(), info.strPlace) != vSkip.end())
            continue;
        // One chip interface per board.
        if (std::any_of(boards.begin(), boards.end(), [&](const BOARD_SLOT& b) { return b.szPlace == info.strPlace; }))
            continue;
        // Reached only for a place that is neither skipped nor already in the list. If one
        // interface of a place fails the probe, the next one at that place still gets its turn.
        const HidHandle h = backend.Open(info.strPath);
        if (h == kInvalidHidHandle)
            continue;
        BOARD_SLOT slot;
        uint32_t in = 0, out = 0;
        uint16_t chipId = 0;
        uint8_t type = 0, id = 0;
        // The report lengths must be known before the chip ID is read, because the report type and
        // ID passed to ReadChipId come from them.
        bool isChip = backend.GetAttributes(h, slot.wVID, slot.wPID) && backend.GetReportLengths(h, in, out);
        if (isChip) {
            ReportFormat(in, out, type, id);
            isChip = hid.ReadChipId(h, chipId, type, id) == 0 && CUsbHidMgr::IsChipId(chipId);
        }
        // Closed before the verdict is looked at, so both outcomes release the handle. The slot
        // keeps the path, and CBoardLink opens it anew.
        backend.Close(h);
        if (!isChip)
            continue;
        slot.szPath = info.strPath;
        slot.szPlace = info.strPlace;
        boards.push_back(slot);
    }
}

CBoardLink::CBoardLink(CUsbHidMgr& hid, IHidBackend& backend, USB46XX_MGR::INamedMutexProvider* pMutexes,
                       BOARD_SLOT slot, LINK_SETTINGS settings)
    : m_Hid(hid), m_Backend(backend), m_pMutexes(pMutexes), m_Slot(std::move(slot)), m_Settings(settings)
{
}

// Also cleans up after an Open that failed halfway. The handle is closed before the lock is
// released, so whoever takes the lock next does not meet this link's open handle.
CBoardLink::~CBoardLink()
{
    if (m_hHandle != kInvalidHidHandle)
        m_Backend.Close(m_hHandle);
    // Tests the flag and not the pointer: when Lock fails, m_pLock is set but the lock is not
    // held.
    if (m_bLocked)
        m_pLock->Unlock();
}

// Must succeed before Read or WriteChanged, which use the handle and report format set here. With
// no mutex provider the board is used unlocked.
int CBoardLink::Open(std::string& why)
{
    if (m_pMutexes != nullptr) {
        // The board's own lock: other boards' transfers go on meanwhile.
        USB46XX_MGR::LOCK_ERROR error;
        m_pLock = m_pMutexes->Create(USB46XX_MGR::BoardLockName(m_Slot.szPlace), error);
        if (!m_pLock || m_pLock->Lock(USB46XX_MGR::LOCK_WAIT{}, error) != USB46XX_MGR::kLockOk) {
            why = "the board's lock " + error.strLockFile + " cannot be had: " + error.strReason;
            return kLinkNoLock;
        }
        m_bLocked = true;
    }
    m_hHandle = m_Backend.Open(m_Slot.szPath);
    uint32_t in = 0, out = 0;
    if (m_hHandle == kInvalidHidHandle || !m_Backend.GetReportLengths(m_hHandle, in, out)) {
        why = "the board is gone";
        return kLinkCannotOpen;
    }
    ReportFormat(in, out, m_btReportType, m_btReportId);
    const uint8_t enable = kI2CEnableBit;
    if (int r = m_Hid.WriteRegister(m_hHandle, kRegI2CEnable, &enable, 1, m_btReportType, m_btReportId); r != 0) {
        why = Code("setting the I2C enable register", r);
        return r;
    }
    if (int r = m_Hid.WriteRegister(m_hHandle, kRegI2CSpeed, &m_Settings.btI2CSpeed, 1, m_btReportType, m_btReportId);
        r != 0) {
        why = Code("setting the I2C speed", r);
        return r;
    }
    return kLinkOk;
}

// The length is passed on as 16 bits, so size must not exceed 65535.
int CBoardLink::Read(uint8_t* pDest, uint32_t size, std::string& why)
{
    const int r = m_Hid.ReadI2C(m_hHandle, m_btReportType, m_btReportId, kDataModeByte, 0, pDest,
                                static_cast<uint16_t>(size), m_Settings.dwTimeOutMs, nullptr, m_Settings.dwReadPauseMs);
    if (r != 0)
        why = Code("read", r);
    return r;
}

int CBoardLink::WriteChanged(const uint8_t* pImage, const uint8_t* pOld, uint32_t size, uint32_t& dwSent,
                             std::string& why)
{
    dwSent = 0;
    using VTQ_IMAGE::BYTE_RANGE;
    // The check for size > 0 keeps size - 1 from wrapping round to 0xFFFFFFFF. With 256 bytes and
    // bAllBytes the single run is 0 to 255.
    const std::vector<BYTE_RANGE> runs = m_Settings.bAllBytes && size > 0
                                             ? std::vector<BYTE_RANGE>{{0, size - 1}}
                                             : VTQ_IMAGE::DiffBytes(pImage, size, pOld, size);
    for (const BYTE_RANGE& run : runs) {
        // dwLast is inclusive, hence the + 1: a run from 0x1C to 0x21 is 6 bytes. start serves as
        // both the EEPROM address and the offset into pImage.
        const uint32_t start = run.dwFirst, length = run.dwLast - run.dwFirst + 1;
        const int r = m_Hid.WriteI2C(
            m_hHandle, m_btReportType, m_btReportId, kDataModeByte, static_cast<uint16_t>(start), pImage + start,
            static_cast<uint16_t>(length), m_Settings.dwTimeOutMs,
            [&dwSent](uint16_t, uint16_t) {
                ++dwSent;
                return 0;
            },
            m_Settings.dwWritePauseMs);
        // The first failing run ends the write; bytes already sent stay on the board. The address
        // named is where the run starts, while the count covers all runs: a second run at 0x021
        // failing at once after a 2-byte run reads "at 0x021 after 2 bytes".
        if (r != 0) {
            char at[64];
            std::snprintf(at, sizeof at, " at 0x%03X after %u bytes", start, dwSent);
            why = Code("write", r) + at;
            return r;
        }
    }
    return kLinkOk;
}

}  // namespace VTQ_PRODUCTION
