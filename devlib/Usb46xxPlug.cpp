// The facade's plug handler: keeps the active chip consistent with arrivals and
// removals and asks the application whether to follow them.
#include "common/Trace.h"
#include "devlib/Usb46xxMgr.h"
#include "devlib/Usb46xxNames.h"

namespace USB46XX_MGR {

using USBHID_MGR::CUsbHidMgr;

// Returns 1 when an arrival is adopted or a removal clears the active chip, and 0 when the event
// is filtered out, declined or of another kind.
int CUsb46xxMgr::OnDeviceChange(uint16_t vid, uint16_t pid, void* window, uint32_t message, uint32_t eventCode,
                                const void* eventData)
{
    const bool bFilterOn = m_IsCheckDeviceId == kFilterOn;
    if (bFilterOn && !CUsbHidMgr::IsDeviceInGroup(*m_pSearchDeviceIdMgr, vid, pid))
        return 0;
    // With the filter off, a removal matters only for the active pair; the lock covers just this
    // comparison and is released before the callback runs.
    if (!bFilterOn && eventCode == DBT_DEVICEREMOVECOMPLETE) {
        CDeviceLock lock(*this);
        if (vid != m_ActiveVID || pid != m_ActivePID)
            return 0;
    }

    // Taken before SelectDevice runs, so that a declined arrival can be rolled back.
    const uint16_t prevVid = m_ActiveVID;
    const uint16_t prevPid = m_ActivePID;
    const uint8_t prevReportType = m_ReportType;
    // A copy: the callback may install another callback while it runs.
    const DeviceChangeCallback callback = m_OnDeviceChangeCallback;

    if (eventCode == DBT_DEVICEARRIVAL) {
        // The newcomer is selected first, so the callback already sees it as active; a nonzero
        // answer keeps it.
        if (SelectDevice(vid, pid) == 0 && callback && callback(vid, pid, window, message, eventCode, eventData) != 0)
            return 1;
        // Reached when selection fails, no callback is installed or it answers 0: pair and report
        // type go back together under the lock.
        CDeviceLock lock(*this);
        m_ActiveVID = prevVid;
        m_ActivePID = prevPid;
        m_ReportType = prevReportType;
        return 0;
    }
    if (eventCode == DBT_DEVICEREMOVECOMPLETE) {
        if (callback) {
            if (callback(vid, pid, window, message, eventCode, eventData) == 0)
                return 0;
            ClearActiveDevice();
            return 1;
        }
        // Without a callback, only the active pair's removal clears the selection.
        if (vid == m_ActiveVID && pid == m_ActivePID) {
            ClearActiveDevice();
            return 1;
        }
        return 0;
    }
    return 0;
}

int CUsb46xxMgr::NotifyFd() { return m_HidMgr.NotifyFd(); }

void CUsb46xxMgr::DispatchDeviceNotices() { m_HidMgr.DispatchNotices(); }

}  // namespace USB46XX_MGR
