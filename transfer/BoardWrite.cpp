// The write of every front end (the window, `write`, each board of `program`): the
// backup read, the changed-bytes or described write and the whole read-back, as one
// conversation with the board.
#include <cstring>
#include <memory>

#include "common/Trace.h"
#include "image/ByteRanges.h"
#include "transfer/LoadQuietUi.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

namespace {

// The longest internal write cycle of a 24Cxx part.
constexpr uint32_t kWriteCycleWaitMs = 10;

int StageOf(int result, int deviceCode)
{
    switch (result) {
    case WRITE_EEPROM_OK:
        return STAGE_DONE;
    case WRITE_EEPROM_VERIFY_FAILED:
        return deviceCode != 0 ? STAGE_READ_BACK : STAGE_COMPARE;
    default:
        return deviceCode == USB46XX_MGR::kDeviceLockFailed ? STAGE_LOCK : STAGE_WRITE;
    }
}

}  // namespace

void CTransferMgr::ConfirmUntouched(const TRANSFER_SETTINGS& settings, const WRITE_PLAN& plan,
                                    const VTQ_IMAGE::CImageState& state,
                                    const std::vector<VTQ_IMAGE::BYTE_RANGE>& overwritten, WRITE_OUTCOME& outcome)
{
    // The backup's bytes the write did not replace, read a second time: by the
    // read-back when it came through whole (it reads them as they still are), else by a
    // read of their own.
    const auto size = static_cast<uint32_t>(outcome.vBackup.size());
    std::vector<VTQ_IMAGE::BYTE_RANGE> untouched;
    uint32_t next = 0;
    for (const VTQ_IMAGE::BYTE_RANGE& r : overwritten) {
        if (r.dwFirst > next)
            untouched.push_back({next, r.dwFirst - 1});
        next = r.dwLast + 1;
    }
    if (next < size)
        untouched.push_back({next, size - 1});
    if (untouched.empty())
        return;
    const bool bReadBack = outcome.nStage == STAGE_DONE || outcome.nStage == STAGE_COMPARE;
    TRANSFER_SETTINGS readSettings = settings;
    readSettings.bRWTimeOverride = true;
    const TRANSFER_TIMES times = PickTimes(settings);
    readSettings.nReadTimeOut = static_cast<int32_t>(times.dwReadTimeOut);
    readSettings.nReadContinueSleep = static_cast<int32_t>(plan.dwBackupReadPauseMs);
    if (!bReadBack) {
        // A write that stopped may have stopped right after a byte: the part is then in
        // its write cycle and answers nothing (0xFF), and two reads in it would agree on
        // bytes it never held and outvote the backup's true one.
        m_Device.Delay(kWriteCycleWaitMs);
    }
    int code = 0;
    const int corrected =
        ConfirmBytes(readSettings, untouched, outcome.vBackup.data(), bReadBack ? state.m_btLoadBuf : nullptr, &code);
    if (corrected < 0) {
        VTQ_COMMON::Trace("[WriteWithBackup] the backup's untouched bytes could be read only once (%d)", code);
        outcome.bBackupUnconfirmed = true;
        return;
    }
    outcome.dwBackupCorrected = static_cast<uint32_t>(corrected);
    if (corrected > 0 && plan.OnBackupCorrected) {
        VTQ_COMMON::Trace("[WriteWithBackup] %d backup byte(s) corrected by a later read", corrected);
        plan.OnBackupCorrected(outcome.vBackup.data(), size);
    }
}

int CTransferMgr::WriteWithBackup(TRANSFER_SETTINGS& settings, uint8_t* image, VTQ_IMAGE::CImageState& state,
                                  const WRITE_PLAN& plan, WRITE_OUTCOME& outcome)
{
    outcome = WRITE_OUTCOME{};
    const uint32_t size = state.m_dwImageSize;
    m_pChangedAgainst = nullptr;
    if (size > VTQ_IMAGE::kMaxImageSize || image == nullptr) {
        m_Ui.ShowTextMessage(kTextWriteFailed);
        m_nLastDeviceResult = kTransferBadImageSize;
        outcome.nDeviceCode = kTransferBadImageSize;
        outcome.nStage = STAGE_WRITE;
        return outcome.nResult;
    }
    if (!CheckTimeValues(settings, /*write=*/true)) {
        outcome.nDeviceCode = m_nLastDeviceResult;
        outcome.nStage = STAGE_WRITE;
        return outcome.nResult;
    }
    // From the backup's first report to the read-back's last: the backup holds what the
    // write replaces, and nobody else's writes come in between.
    USB46XX_MGR::CUsb46xxMgr::CTransferSection section(m_Device, settings.wSelVID, settings.wSelPID);
    if (section.Result() != 0) {
        m_Ui.ShowTextMessage(LockFailureText(m_Device.LastLockError()));
        m_nLastDeviceResult = section.Result();
        outcome.nDeviceCode = section.Result();
        outcome.nStage = STAGE_LOCK;
        return outcome.nResult;
    }

    outcome.dwBytesToSend = size;
    std::vector<VTQ_IMAGE::BYTE_RANGE> overwritten;  // the bytes confirmed before the write
    if (plan.bBackup) {
        auto pOld = std::make_unique<VTQ_IMAGE::CImageState>();
        pOld->m_dwImageSize = size;
        pOld->m_dwReadRomSize = size;
        // The read runs with the write's time-outs and the plan's pause.
        TRANSFER_SETTINGS readSettings = settings;
        const TRANSFER_TIMES times = PickTimes(settings);
        readSettings.bRWTimeOverride = true;
        readSettings.nReadTimeOut = static_cast<int32_t>(times.dwReadTimeOut);
        readSettings.nReadContinueSleep = static_cast<int32_t>(plan.dwBackupReadPauseMs);
        readSettings.nWriteTimeOut = static_cast<int32_t>(times.dwWriteTimeOut);
        readSettings.nWriteContinueSleep = static_cast<int32_t>(times.dwWriteSleep);
        readSettings.bLogFile = settings.bLogFile && plan.bLogBackupRead;
        CLoadQuietUi ui(m_Ui, plan.bQuietBackupRead, "Backup");
        CTransferMgr reader(m_Device, m_Log, ui);
        const int read = reader.LoadDataFromEEPROM(readSettings, *pOld);
        outcome.dwBackupBytesRead = reader.LastReadCount();
        if (read != 0) {
            VTQ_COMMON::Trace("[WriteWithBackup] backup read failed (%d); nothing written", read);
            m_nLastDeviceResult = read;
            outcome.nResult = WRITE_EEPROM_BACKUP_FAILED;
            outcome.nStage = read == USB46XX_MGR::kDeviceLockFailed ? STAGE_LOCK : STAGE_BACKUP_READ;
            outcome.nDeviceCode = read;
            return outcome.nResult;
        }
        outcome.vBackup.assign(pOld->m_btLoadBuf, pOld->m_btLoadBuf + size);
        if (plan.bConfirmBackup && size > 0) {
            // What the write replaces is read a second time first: once it is written,
            // nothing can tell what it was.
            overwritten = plan.bChangedOnly ? VTQ_IMAGE::DiffBytes(image, size, outcome.vBackup.data(), size)
                                            : std::vector<VTQ_IMAGE::BYTE_RANGE>{{0, size - 1}};
            int code = 0;
            if (const int confirmed =
                    reader.ConfirmBytes(readSettings, overwritten, outcome.vBackup.data(), nullptr, &code);
                confirmed < 0) {
                VTQ_COMMON::Trace("[WriteWithBackup] the backup could not be confirmed (%d); nothing written", code);
                m_Ui.ShowTextMessage(kTextLoadFailed);
                m_nLastDeviceResult = code;
                outcome.nResult = WRITE_EEPROM_BACKUP_FAILED;
                outcome.nStage = STAGE_BACKUP_READ;
                outcome.nDeviceCode = code;
                return outcome.nResult;
            }
        }
        if (plan.OnBackupRead) {
            if (const int refused = plan.OnBackupRead(outcome.vBackup.data(), size, image); refused != 0) {
                m_nLastDeviceResult = refused;
                outcome.nResult = WRITE_EEPROM_BACKUP_FAILED;
                outcome.nStage = STAGE_BACKUP_REFUSED;
                outcome.nDeviceCode = refused;
                return outcome.nResult;
            }
        }
        if (plan.bChangedOnly) {
            outcome.dwBytesToSend = static_cast<uint32_t>(
                VTQ_IMAGE::CountBytes(VTQ_IMAGE::DiffBytes(image, size, outcome.vBackup.data(), size)));
            SendOnlyChangedBytes(outcome.vBackup.data());
        }
    }

    outcome.nResult = WriteDataToEEPROM(settings, image, VTQ_IMAGE::kRomBufferSize, state);
    outcome.nDeviceCode = m_nLastDeviceResult;
    outcome.dwBytesWritten = m_dwLastWritten;
    outcome.dwFailedAddress = m_dwFailedAddress;
    outcome.nStage = StageOf(outcome.nResult, outcome.nDeviceCode);
    if (plan.bBackup && plan.bConfirmBackup)
        ConfirmUntouched(settings, plan, state, overwritten, outcome);
    return outcome.nResult;
}

}  // namespace VTQ_TRANSFER
