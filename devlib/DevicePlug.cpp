// Construction of the transport and its plug notices: the backend's notice sink
// plays the part of the hidden device-change window.
#include "common/Trace.h"
#include "devlib/EmptyHidBackend.h"
#include "devlib/UsbHidMgr.h"

namespace USBHID_MGR {

namespace {

// Stands in when no backend is wired: no interfaces, no device names, no notices.
IHidBackend& NullBackend()
{
    static CEmptyHidBackend s_Backend(/*bListsFail=*/true);
    return s_Backend;
}

}  // namespace

CUsbHidMgr::CUsbHidMgr(IHidBackend* pBackend, VTQ_COMMON::IClock* pClock, bool bHearNotices)
    : m_pBackend(pBackend != nullptr ? pBackend : &NullBackend()),
      m_pClock(pClock != nullptr ? pClock : &VTQ_COMMON::CSystemClock::Instance())
{
    if (pBackend == nullptr) {
        VTQ_COMMON::Trace("***** Install the device change callback ERROR *****");
        return;
    }
    if (!bHearNotices)
        return;
    m_pBackend->SetNoticeSink([this](const HID_NOTICE& notice) { HandleDeviceNotice(notice); });
    m_bNoticeSinkInstalled = true;
    VTQ_COMMON::Trace("@@@@@ Install the device change callback OK @@@@@");
}

CUsbHidMgr::~CUsbHidMgr()
{
    if (m_bNoticeSinkInstalled)
        m_pBackend->SetNoticeSink({});
}

void CUsbHidMgr::SetDeviceChangeHandler(DeviceChangeHandler handler) { m_OnDeviceChange = std::move(handler); }

void CUsbHidMgr::HandleDeviceNotice(const HID_NOTICE& notice)
{
    // A facade that addresses one board hears nothing of the others.
    if (!m_strPlace.empty() && !notice.strPlace.empty() && notice.strPlace != m_strPlace)
        return;
    uint16_t vid = 0;
    uint16_t pid = 0;
    ParseDeviceIds(notice.strName, vid, pid);
    if (vid == 0 || pid == 0)
        return;
    const uint32_t eventCode = notice.bArrival ? kDbtDeviceArrival : kDbtDeviceRemoveComplete;
    VTQ_COMMON::Trace("device %s: VID_%04X PID_%04X", notice.bArrival ? "arrival" : "removal", vid, pid);
    // A removed device can no longer be probed; an arrival must answer as a chip.
    if (notice.bArrival && !ProbeChip(vid, pid))
        return;
    // A copy, so that a handler that installs another handler does not destroy itself.
    DeviceChangeHandler handler = m_OnDeviceChange;
    if (handler)
        handler(vid, pid, nullptr, kWmDeviceChange, eventCode, &notice);
}

int CUsbHidMgr::NotifyFd() { return m_pBackend->NotifyFd(); }

void CUsbHidMgr::DispatchNotices() { m_pBackend->DispatchNotices(); }

}  // namespace USBHID_MGR
