// The facade's chip operations: each takes the device lock, opens the pair's
// interface for the active report type, runs one transport operation or I2C
// sequence on it and closes it again.
#include <algorithm>

#include "common/Trace.h"
#include "devlib/Usb46xxMgr.h"
#include "devlib/Usb46xxNames.h"

namespace USB46XX_MGR {

template <typename Fn>
int CUsb46xxMgr::RunOnInterface(uint16_t vid, uint16_t pid, Fn fn)
{
    // Every operation that talks to a chip is a conversation: in the caller's section,
    // or in one of its own.
    const CTransferSection section(*this, vid, pid);
    if (section.Result() != 0)
        return kDeviceLockFailed;
    // A plug handler running inside this operation may change m_ReportType; the
    // operation keeps the report type it started with.
    const uint8_t reportType = m_ReportType;
    if (m_Pinned.hHandle != USBHID_MGR::kInvalidHidHandle && m_Pinned.wVID == vid && m_Pinned.wPID == pid &&
        m_Pinned.btReportType == reportType)
        return fn(m_Pinned.hHandle, reportType);
    std::string path;
    const USBHID_MGR::HidHandle handle = m_HidMgr.OpenHidDevice(vid, pid, reportType, &path);
    if (handle == USBHID_MGR::kInvalidHidHandle)
        return kFacadeNoInterface;
    if (std::find(m_vBoardPaths.begin(), m_vBoardPaths.end(), path) == m_vBoardPaths.end()) {
        // Not the board the section locked (another board of the pair, plugged in since):
        // nothing is sent to it.
        VTQ_COMMON::Trace("facade: %s is not the interface the section locked", path.c_str());
        m_HidMgr.CloseHidDevice(handle);
        return kFacadeNoInterface;
    }
    if (m_Pinned.hHandle == USBHID_MGR::kInvalidHidHandle) {
        // Kept open until the outermost section ends (CTransferSection closes it).
        m_Pinned = PINNED_INTERFACE{handle, vid, pid, reportType};
        return fn(handle, reportType);
    }
    const int result = fn(handle, reportType);
    m_HidMgr.CloseHidDevice(handle);
    return result;
}

int CUsb46xxMgr::GetChipInformation(uint16_t vid, uint16_t pid, uint16_t& chipId, uint8_t& reportIdFlag,
                                    uint32_t& outputReportLength)
{
    CDeviceLock lock(*this);
    if (!lock.Held())
        return kDeviceLockFailed;
    return m_HidMgr.GetChipInformation(vid, pid, chipId, reportIdFlag, outputReportLength);
}

int CUsb46xxMgr::GetInputReportLength(uint16_t vid, uint16_t pid, uint32_t& length)
{
    CDeviceLock lock(*this);
    if (!lock.Held())
        return kDeviceLockFailed;
    return m_HidMgr.GetInputReportLength(vid, pid, length);
}

int CUsb46xxMgr::SetRegisterData(uint16_t vid, uint16_t pid, uint16_t address, const uint8_t* data, uint8_t count,
                                 uint8_t reportId)
{
    return RunOnInterface(vid, pid, [&](USBHID_MGR::HidHandle handle, uint8_t reportType) {
        return m_HidMgr.WriteRegister(handle, address, data, count, reportType, reportId);
    });
}

int CUsb46xxMgr::GetRegisterData(uint16_t vid, uint16_t pid, uint16_t address, uint8_t* data, uint8_t count,
                                 uint8_t reportId)
{
    return RunOnInterface(vid, pid, [&](USBHID_MGR::HidHandle handle, uint8_t reportType) {
        return m_HidMgr.ReadRegister(handle, address, data, count, reportType, reportId);
    });
}

int CUsb46xxMgr::ReadI2C(uint16_t vid, uint16_t pid, uint8_t dataMode, uint16_t startAddress, uint8_t* dest,
                         uint16_t length, uint32_t timeLimit, const ProgressCallback& progress, uint32_t pause,
                         uint8_t reportId)
{
    return RunOnInterface(vid, pid, [&](USBHID_MGR::HidHandle handle, uint8_t reportType) {
        return m_HidMgr.ReadI2C(handle, reportType, reportId, dataMode, startAddress, dest, length, timeLimit, progress,
                                pause);
    });
}

int CUsb46xxMgr::WriteI2C(uint16_t vid, uint16_t pid, uint8_t dataMode, uint16_t startAddress, const uint8_t* src,
                          uint16_t length, uint32_t timeLimit, const ProgressCallback& progress, uint32_t pause,
                          uint8_t reportId)
{
    return RunOnInterface(vid, pid, [&](USBHID_MGR::HidHandle handle, uint8_t reportType) {
        return m_HidMgr.WriteI2C(handle, reportType, reportId, dataMode, startAddress, src, length, timeLimit, progress,
                                 pause);
    });
}

int CUsb46xxMgr::ReadI2C_ByMode(uint16_t vid, uint16_t pid, uint8_t slaveAddress, uint8_t subAddress,
                                uint32_t autoIncrement, uint8_t dataMode, uint8_t* dest, uint32_t length,
                                uint32_t timeLimit, uint32_t pause, uint8_t reportId)
{
    return RunOnInterface(vid, pid, [&](USBHID_MGR::HidHandle handle, uint8_t reportType) {
        return m_HidMgr.ReadI2C_ByMode(handle, reportType, reportId, slaveAddress, subAddress, autoIncrement, dataMode,
                                       dest, length, timeLimit, pause);
    });
}

}  // namespace USB46XX_MGR
