// The EEPROM write: write the image, read it back into the load buffer, compare.
#include <cstring>
#include <utility>

#include "common/Trace.h"
#include "transfer/TextFormat.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

int CTransferMgr::WriteDataToEEPROM(TRANSFER_SETTINGS& settings, const uint8_t* writeImage, uint32_t imageLength,
                                    VTQ_IMAGE::CImageState& state)
{
    const uint32_t size = state.m_dwImageSize;
    m_dwLastWritten = 0;
    // Asked for this write only: a refusal below does not pass it on to the next one.
    const uint8_t* const changedAgainst = std::exchange(m_pChangedAgainst, nullptr);
    if (size > VTQ_IMAGE::kMaxImageSize || writeImage == nullptr || imageLength < size) {
        // Nothing is sent: the image the caller handed in does not cover the EEPROM size.
        VTQ_COMMON::Trace("[WriteDataToEEPROM] image of %u bytes for size %u refused", imageLength, size);
        m_Ui.ShowTextMessage(kTextWriteFailed);
        m_nLastDeviceResult = kTransferBadImageSize;
        return WRITE_EEPROM_WRITE_FAILED;
    }
    if (!CheckTimeValues(settings, /*write=*/true))
        return WRITE_EEPROM_WRITE_FAILED;

    // The write and its read-back are one section under the device lock, from the
    // preparation's first report to the read-back's last: no other program reaches
    // the chip in between. A caller that reads a backup first holds a section around
    // both, which this one then joins.
    USB46XX_MGR::CUsb46xxMgr::CTransferSection section(m_Device, settings.wSelVID, settings.wSelPID);
    if (section.Result() != 0) {
        m_Ui.ShowTextMessage(LockFailureText(m_Device.LastLockError()));
        m_nLastDeviceResult = section.Result();
        return WRITE_EEPROM_WRITE_FAILED;
    }

    const std::string logName = m_Log.MakeLogFileName();

    PrepareActiveDevice(settings);
    const uint8_t reportId = settings.btReportId;
    m_Ui.ProcessPendingMessages();

    const TRANSFER_TIMES times = PickTimes(settings);
    const uint32_t readTimeOut = times.dwReadTimeOut, readSleep = times.dwReadSleep;
    const uint32_t writeTimeOut = times.dwWriteTimeOut, writeSleep = times.dwWriteSleep;

    if (settings.bLogFile)
        m_Log.Init(logName);

    ApplySpeed(settings);

    if (settings.bLogFile) {
        m_Log.WriteRecord(LOG_WRITE_EEPROM, 0);
        m_Log.WriteRecord(LOG_READ_TIMEOUT, settings.nReadTimeOut);
        m_Log.WriteRecord(LOG_READ_CONTINUE_SLEEP, settings.nReadContinueSleep);
        m_Log.WriteRecord(LOG_WRITE_TIMEOUT, settings.nWriteTimeOut);
        m_Log.WriteRecord(LOG_WRITE_CONTINUE_SLEEP, settings.nWriteContinueSleep);
    }

    // The reference of the compare: a copy, so that nothing the caller does to its
    // image during the transfer (the progress pumps messages) changes what is checked.
    std::memset(m_btWriteBuf, 0xFF, sizeof m_btWriteBuf);
    std::memcpy(m_btWriteBuf, writeImage, imageLength < sizeof m_btWriteBuf ? imageLength : sizeof m_btWriteBuf);

    // A one-byte read first; its result and byte are not used.
    uint8_t scratch = 0;
    m_Device.ReadI2C(
        settings.wSelVID, settings.wSelPID, kDataModeByte, kStartAddress, &scratch, 1, readTimeOut,
        [this](uint16_t total, uint16_t done) { return SilentProgress(total, done); }, readSleep, reportId);

    int ret = SendImage(settings, size, changedAgainst, writeTimeOut, writeSleep, reportId);
    m_nLastDeviceResult = ret;
    if (ret != 0) {
        VTQ_COMMON::Trace("WriteI2C fail. ret = %d,", ret);
        m_Ui.ShowTextMessage(kTextWriteFailed);
        if (settings.bLogFile) {
            m_Log.WriteRecord(LOG_WRITE_FAIL, ret);
            m_Log.Close();
        }
        return WRITE_EEPROM_WRITE_FAILED;
    }

    VTQ_COMMON::Trace("[[3]m_dwI2CSpeed = 0x%02X", settings.dwI2CSpeed);
    ret = m_Device.ReadI2C(
        settings.wSelVID, settings.wSelPID, kDataModeByte, kStartAddress, state.m_btLoadBuf,
        static_cast<uint16_t>(size), readTimeOut,
        [this](uint16_t total, uint16_t done) { return VerifyProgress(total, done); }, readSleep, reportId);
    m_nLastDeviceResult = ret;
    VTQ_COMMON::Trace("[[3]m_dwI2CSpeed = 0x%02X", settings.dwI2CSpeed);
    if (ret != 0) {
        VTQ_COMMON::Trace("ReadEEPROM_Ex fail. ret = %d", ret);
        m_Ui.ShowTextMessage(FormatText("[WriteDataToEEPROM] Read fail. ret = %d", ret));
        if (settings.bLogFile) {
            m_Log.WriteRecord(LOG_READ_FAIL, ret);
            m_Log.Close();
        }
        return WRITE_EEPROM_VERIFY_FAILED;
    }

    if (settings.bLogFile)
        m_Log.DumpReadWriteData(state.m_btLoadBuf, m_btWriteBuf, size);

    const bool equal = std::memcmp(state.m_btLoadBuf, m_btWriteBuf, size) == 0;
    VTQ_COMMON::Trace(equal ? "Compare Data OK......" : "Compare Data FAIL......");
    if (settings.bLogFile) {
        m_Log.WriteRecord(equal ? LOG_COMPARE_OK : LOG_COMPARE_ERROR, 0);
        m_Log.Close();
    }
    return equal ? WRITE_EEPROM_OK : WRITE_EEPROM_VERIFY_FAILED;
}

}  // namespace VTQ_TRANSFER
