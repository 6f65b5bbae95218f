// The EEPROM read: the whole EEPROM, byte by byte, into the load buffer.
#include <cstring>

#include "common/Trace.h"
#include "transfer/TextFormat.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

int CTransferMgr::LoadDataFromEEPROM(TRANSFER_SETTINGS& settings, VTQ_IMAGE::CImageState& state)
{
    const uint32_t size = state.m_dwImageSize;
    m_dwLastRead = 0;
    if (size > VTQ_IMAGE::kMaxImageSize) {
        // Never read past the buffers; nothing is sent for a size the image cannot have.
        VTQ_COMMON::Trace("[LoadDataFromEEPROM] image size %u out of range", size);
        m_Ui.ShowTextMessage(kTextLoadFailed);
        m_nLastDeviceResult = kTransferBadImageSize;
        return kTransferBadImageSize;
    }

    if (!CheckTimeValues(settings, /*write=*/false))
        return kTransferBadTimeValue;

    // The read is one section, its preparation included, under the device lock.
    USB46XX_MGR::CUsb46xxMgr::CTransferSection section(m_Device, settings.wSelVID, settings.wSelPID);
    if (section.Result() != 0) {
        m_Ui.ShowTextMessage(LockFailureText(m_Device.LastLockError()));
        return section.Result();
    }

    uint8_t scratch[VTQ_IMAGE::kRomBufferSize];
    std::memset(scratch, 0xFF, sizeof scratch);

    PrepareActiveDevice(settings);
    const uint8_t reportId = settings.btReportId;
    m_Ui.ProcessPendingMessages();

    const std::string logName = m_Log.MakeLogFileName();
    if (settings.bLogFile) {
        m_Log.Init(logName);
        m_Log.WriteRecord(LOG_READ_EEPROM, 0);
        m_Log.WriteRecord(LOG_READ_TIMEOUT, settings.nReadTimeOut);
        m_Log.WriteRecord(LOG_READ_CONTINUE_SLEEP, settings.nReadContinueSleep);
    }

    const TRANSFER_TIMES times = PickTimes(settings);

    ApplySpeed(settings);

    const int ret = m_Device.ReadI2C(
        settings.wSelVID, settings.wSelPID, kDataModeByte, kStartAddress, scratch, static_cast<uint16_t>(size),
        times.dwReadTimeOut, [this](uint16_t total, uint16_t done) { return ReadProgress(total, done); },
        times.dwReadSleep, reportId);
    m_nLastDeviceResult = ret;

    if (ret != 0) {
        m_Ui.ShowTextMessage(kTextLoadFailed);
        if (settings.bLogFile)
            m_Log.WriteRecord(LOG_READ_FAIL, ret);
    } else {
        m_Ui.ShowTextMessage(kTextLoadOk);
    }

    // After a failure these are the bytes read so far, then 0xFF.
    std::memcpy(state.m_btLoadBuf, scratch, size);

    if (settings.bLogFile) {
        m_Log.DumpReadData(state.m_btLoadBuf, size);
        m_Log.Close();
    }
    return ret;
}

}  // namespace VTQ_TRANSFER
