// CTransferMgr: the EEPROM read, the write with read-back and compare, and the
// chip preparation before each (register 0x100 enable, 0x111 speed). The window
// and the CLI both run these workflows; what they show goes through ITransferUi.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devlib/Usb46xxMgr.h"
#include "devlib/UsbHidCodes.h"
#include "image/ByteRanges.h"
#include "image/ImageState.h"
#include "transfer/LogManager.h"
#include "transfer/TransferSettings.h"
#include "transfer/TransferUi.h"

namespace VTQ_TRANSFER {

// Results of WriteDataToEEPROM.
enum EWriteResult : int {
    WRITE_EEPROM_OK = 0,             // written, read back and equal
    WRITE_EEPROM_WRITE_FAILED = 1,   // WriteI2C failed (the EEPROM may be partly written)
    WRITE_EEPROM_VERIFY_FAILED = 2,  // the read-back failed, or its bytes differ
    WRITE_EEPROM_BACKUP_FAILED = 3   // WriteWithBackup: no backup, so nothing was written
};

// What WriteWithBackup does before its first write report, and what it sends.
struct WRITE_PLAN {
    // Read what the EEPROM holds first; a read that fails writes nothing.
    bool bBackup = true;
    // Send only the bytes that differ from the backup (one I2C write per run of them);
    // the read-back still covers the whole image. Needs bBackup.
    bool bChangedOnly = false;
    // The backup read's pause after each byte: an EEPROM read has no write cycle to
    // wait for, so it needs none; the described write and read-back keep theirs.
    uint32_t dwBackupReadPauseMs = 0;
    // Leave out the backup read's "Load data from EEPROM" boxes (the write speaks for
    // the whole); its preparation's register boxes are shown all the same.
    bool bQuietBackupRead = false;
    // The backup read goes to the diagnostic log (with its dump) when the log is on.
    bool bLogBackupRead = true;
    // An answer garbled on the way must not make a backup of what the board never held.
    // The bytes the write replaces with others are read a second time before the first
    // write report (and a third where two reads disagree); the others are read again
    // by the read-back (or by a read of their own when the write stops before it), and
    // a byte found to differ there is settled the same way and OnBackupCorrected runs.
    bool bConfirmBackup = true;
    // Called after the write with the backup's bytes once a second read has corrected
    // some of them (see bConfirmBackup): the saved backup is to be replaced by them.
    std::function<void(const uint8_t* pOld, uint32_t size)> OnBackupCorrected;
    // Called once the backup is read, before the first write report, with the bytes
    // read and the image about to be written, which it may change (production puts
    // the board's serial in). Non-zero refuses: nothing is written.
    std::function<int(const uint8_t* pOld, uint32_t size, uint8_t* pImage)> OnBackupRead;
};

// How far WriteWithBackup came.
enum EWriteStage : int {
    STAGE_LOCK = 0,            // the board's or the device lock cannot be had: nothing sent
    STAGE_BACKUP_READ = 1,     // the backup read failed: nothing written
    STAGE_BACKUP_REFUSED = 2,  // OnBackupRead refused: nothing written
    STAGE_WRITE = 3,           // the write failed (see ChipStateAfterFailedWrite)
    STAGE_READ_BACK = 4,       // the read-back failed
    STAGE_COMPARE = 5,         // read back whole, but it differs
    STAGE_DONE = 6,            // written, read back and equal
};

struct WRITE_OUTCOME {
    int nResult = WRITE_EEPROM_WRITE_FAILED;  // EWriteResult
    int nStage = STAGE_LOCK;                  // EWriteStage
    int nDeviceCode = 0;                      // the facade's code of the failing step
    uint32_t dwBytesToSend = 0;               // what the write phase sends
    uint32_t dwBytesWritten = 0;              // what it had confirmed when it stopped
    uint32_t dwFailedAddress = 0;             // STAGE_WRITE: the address of the byte that failed
    uint32_t dwBackupBytesRead = 0;           // what the backup read had moved
    uint32_t dwBackupCorrected = 0;           // backup bytes a later read corrected
    bool bBackupUnconfirmed = false;          // some backup bytes could be read only once
    std::vector<uint8_t> vBackup;             // the backup's bytes (size of them once read)
};

// A transfer refused before any report because the image size is out of range;
// LoadDataFromEEPROM returns it, WriteDataToEEPROM reports it as LastDeviceResult().
constexpr int kTransferBadImageSize = -2;
// A transfer refused before any report because, under the time override, a time value
// is negative: as unsigned milliseconds it would pause for weeks after every byte.
// Returned and reported as kTransferBadImageSize is.
constexpr int kTransferBadTimeValue = -3;
// ReadConfirmed: no two of three passes over the EEPROM read alike, so nothing read
// can be taken for what the board holds.
constexpr int kTransferReadsDisagree = -4;

// The chip's registers and modes the workflows use, as the device library names them.
using USBHID_MGR::kDataModeByte;
using USBHID_MGR::kRegI2CEnable;
using USBHID_MGR::kRegI2CSpeed;
constexpr uint8_t kI2CEnableValue = USBHID_MGR::kI2CEnableBit;  // what the preparation writes to 0x100
constexpr uint16_t kStartAddress = 0;                           // every transfer starts at byte 0

// Fixed English texts of the transfers' boxes.
constexpr const char* kTextLoadFailed = "Load data from EEPROM failed!";
constexpr const char* kTextLoadOk = "Load data from EEPROM OK!";
constexpr const char* kTextWriteFailed = "Write data to EEPROM failed!";
constexpr const char* kTextChipInfoFail = "GetChipInformation Fail!";
// The box of a transfer refused because the device lock cannot be had (nothing sent).
std::string LockFailureText(const USB46XX_MGR::LOCK_ERROR& error);

// The progress arithmetic (integer, as the bars show it); total 0 counts as done.
int ReadPercent(uint16_t total, uint16_t done);    // ((done + 1) * 100) / total
int WritePercent(uint16_t total, uint16_t done);   // ((done + 1) * 70) / total
int VerifyPercent(uint16_t total, uint16_t done);  // ((done + 1) * 30) / total + 70
std::string FormatPercent(int percent);            // "37%"

class CTransferMgr {
public:
    CTransferMgr(USB46XX_MGR::CUsb46xxMgr& device, CLogManager& log, ITransferUi& ui);

    // Selects settings' chip in the facade and checks that it answers; message 50
    // on the first failure. 0, or the failing facade result.
    int PrepareActiveDevice(const TRANSFER_SETTINGS& settings);
    // Writes value1 to 0x100 and value2 to 0x111; every failure has its own box and
    // the next step runs all the same. Always 0.
    int SetI2CRegisters(const TRANSFER_SETTINGS& settings, uint8_t value1, uint8_t value2);
    // Reads 0x100 and 0x111 into the trace. Always 0.
    int GetI2CRegisters(const TRANSFER_SETTINGS& settings);

    // Reads state.m_dwImageSize bytes into state.m_btLoadBuf (bytes not read are 0xFF).
    // 0, or the facade's non-zero code (kTransferBadImageSize for a size above 2048,
    // kTransferBadTimeValue for a negative time value under the override).
    // The caller applies the image (ApplyLoadedImage) on 0.
    int LoadDataFromEEPROM(TRANSFER_SETTINGS& settings, VTQ_IMAGE::CImageState& state);
    // LoadDataFromEEPROM, taken only once two passes read alike: a second pass, and a
    // third when the first two differ (an answer garbled on the way), in one section.
    // The same codes, and kTransferReadsDisagree when no two passes agree. What a read
    // saves or claims, and every backup, comes from here.
    int ReadConfirmed(TRANSFER_SETTINGS& settings, VTQ_IMAGE::CImageState& state);
    // Confirms the bytes of `old` in `runs` against a second read, and settles those two
    // reads disagree on by a third (two of three alike). pSecond, when given, is that
    // second read already made (the read-back of bytes a write did not touch). The count
    // of bytes it changed in `old`; -1 when the chip could not be read (its facade code
    // in *pCode), -2 when no two reads of a byte agree (kTransferReadsDisagree).
    int ConfirmBytes(const TRANSFER_SETTINGS& settings, const std::vector<VTQ_IMAGE::BYTE_RANGE>& runs, uint8_t* old,
                     const uint8_t* pSecond, int* pCode);

    // Writes the first state.m_dwImageSize bytes of `writeImage` (the built output
    // image, `imageLength` bytes available), reads them back into state.m_btLoadBuf
    // and compares. EWriteResult; a refusal before any report (size or time value)
    // is WRITE_EEPROM_WRITE_FAILED with its reason in LastDeviceResult().
    int WriteDataToEEPROM(TRANSFER_SETTINGS& settings, const uint8_t* writeImage, uint32_t imageLength,
                          VTQ_IMAGE::CImageState& state);

    // The one write of every front end: in one section (the board's lock and the
    // device lock from the first report to the last), the backup read, plan's
    // OnBackupRead, the write (every byte, or those that differ from the backup) and
    // the full read-back with its compare. `image` holds at least kRomBufferSize
    // bytes, the first state.m_dwImageSize of which are written. The read-back lands in
    // state.m_btLoadBuf, as WriteDataToEEPROM's. outcome.nResult is returned.
    int WriteWithBackup(TRANSFER_SETTINGS& settings, uint8_t* image, VTQ_IMAGE::CImageState& state,
                        const WRITE_PLAN& plan, WRITE_OUTCOME& outcome);

    // The next WriteDataToEEPROM sends only the bytes that differ from pOld (what a
    // backup read just found, at least m_dwImageSize bytes; read before the first write
    // report, so it may be state.m_btLoadBuf), one I2C write per run of differing bytes
    // (VTQ_IMAGE::DiffBytes); its read-back and compare still cover the whole image,
    // and the write progress counts the bytes sent. Every WriteDataToEEPROM takes the
    // pointer and forgets it, whatever its outcome: without this call each byte is sent,
    // as described.
    void SendOnlyChangedBytes(const uint8_t* pOld) { m_pChangedAgainst = pOld; }

    // The progress callbacks handed to the facade; each returns 0.
    int ReadProgress(uint16_t total, uint16_t done);
    int WriteProgress(uint16_t total, uint16_t done);
    int VerifyProgress(uint16_t total, uint16_t done);
    int SilentProgress(uint16_t total, uint16_t done);

    // The facade's code of the last transfer step that ran (0 after a clean compare,
    // also 0 after a compare that found a difference).
    int LastDeviceResult() const { return m_nLastDeviceResult; }
    // Bytes the last write phase had sent when it stopped (its progress count).
    uint32_t LastWrittenCount() const { return m_dwLastWritten; }
    // Bytes the last read had moved when it stopped (its progress count).
    uint32_t LastReadCount() const { return m_dwLastRead; }
    // After a failed write phase: the EEPROM address of the byte it stopped at.
    uint32_t LastFailedAddress() const { return m_dwFailedAddress; }
    // The bytes the last write sent, the reference of its compare.
    const uint8_t* WriteBuffer() const { return m_btWriteBuf; }

private:
    void ApplySpeed(TRANSFER_SETTINGS& settings);
    // false, with a box, when the override is on and a time value the transfer uses
    // (the read's two, or all four for a write) is negative.
    bool CheckTimeValues(const TRANSFER_SETTINGS& settings, bool write);
    // Reads the bytes of `runs` into dest, each at its address; the facade's code of the
    // first run that fails.
    int ReadRuns(const TRANSFER_SETTINGS& settings, const std::vector<VTQ_IMAGE::BYTE_RANGE>& runs, uint8_t* dest);
    // After WriteWithBackup's write: the backup's bytes the write did not replace
    // confirmed by a second read (see WRITE_PLAN::bConfirmBackup).
    void ConfirmUntouched(const TRANSFER_SETTINGS& settings, const WRITE_PLAN& plan,
                          const VTQ_IMAGE::CImageState& state, const std::vector<VTQ_IMAGE::BYTE_RANGE>& overwritten,
                          WRITE_OUTCOME& outcome);
    // The write phase: the first `size` bytes of the write buffer, or (pOld not null)
    // only those that differ from pOld. The facade's code of the first failing run.
    int SendImage(const TRANSFER_SETTINGS& settings, uint32_t size, const uint8_t* pOld, uint32_t timeOut,
                  uint32_t pause, uint8_t reportId);

    USB46XX_MGR::CUsb46xxMgr& m_Device;
    CLogManager& m_Log;
    ITransferUi& m_Ui;
    int m_nLastDeviceResult = 0;
    uint32_t m_dwLastWritten = 0;
    uint32_t m_dwFailedAddress = 0;
    uint32_t m_dwLastRead = 0;
    const uint8_t* m_pChangedAgainst = nullptr;
    uint8_t m_btWriteBuf[VTQ_IMAGE::kRomBufferSize];
};

}  // namespace VTQ_TRANSFER
