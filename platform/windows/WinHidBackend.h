// The Windows HID backend: the HID interface class listed through the device-setup
// calls, each interface opened by its path for shared read and write, its IDs from
// HidD_GetAttributes and report lengths from HidP_GetCaps, reports over the control
// pipe through HidD_SetOutputReport and HidD_GetInputReport, the USB device names
// from QueryDosDeviceW, and plug notices from a message-only window on a thread of
// its own (CWinDeviceNotices). Every Windows call goes through a WIN_HID_CALLS table.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devlib/IHidBackend.h"
#include "platform/windows/WinHidCalls.h"

namespace VTQ_PLATFORM {

class CWinDeviceNotices;

// Room for the whole list of device names, in wide characters.
constexpr size_t kDosDeviceListChars = 262144;

class CWinHidBackend final : public USBHID_MGR::IHidBackend {
public:
    // bNotices false: no plug window (a backend for one search, a test).
    explicit CWinHidBackend(const WIN_HID_CALLS& calls = SystemHidCalls(), bool bNotices = true);
    ~CWinHidBackend() override;
    CWinHidBackend(const CWinHidBackend&) = delete;
    CWinHidBackend& operator=(const CWinHidBackend&) = delete;

    bool EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out) override;
    USBHID_MGR::HidHandle Open(const std::string& path) override;
    void Close(USBHID_MGR::HidHandle handle) override;
    bool GetAttributes(USBHID_MGR::HidHandle handle, uint16_t& vid, uint16_t& pid) override;
    bool HasReportParser(USBHID_MGR::HidHandle handle) override;
    bool GetReportLengths(USBHID_MGR::HidHandle handle, uint32_t& inputLength, uint32_t& outputLength) override;
    bool SetOutputReport(USBHID_MGR::HidHandle handle, const uint8_t* data, size_t length) override;
    bool GetInputReport(USBHID_MGR::HidHandle handle, uint8_t* data, size_t length) override;
    bool ListUsbDeviceNames(std::vector<std::string>& out) override;
    // A named mutex per interface path ("Global\VTQ_BoardLock_..."), made so that
    // every signed-in user may wait on it and release it and nobody but
    // administrators may change its rights. Windows has no lock on a HID interface
    // itself: a user who makes the name first, with rights of their own, keeps every
    // other user off that board (the open then fails with the system's reason), but
    // can never let two programs talk to it at once.
    std::unique_ptr<USB46XX_MGR::INamedMutex> OpenBoardLock(const std::string& path,
                                                            USB46XX_MGR::LOCK_ERROR& error) override;
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> TakeOpenFailures() override;

    // Notices are queued by the plug window's thread; no descriptor signals them, so
    // the owner calls DispatchNotices on its own schedule.
    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink) override;
    int NotifyFd() override { return -1; }
    void DispatchNotices() override;

    // The plug window, when there is one (for doctor and the tests).
    CWinDeviceNotices* Notices() { return m_pNotices.get(); }

private:
    // The board an interface belongs to: its USB device's location path, else that
    // device's instance ID; and the USB serial number where the ID carries one.
    void PlaceOf(uint32_t devInst, std::string& place, std::string& serial) const;
    bool ReadCaps(HANDLE handle, uint32_t& inputLength, uint32_t& outputLength) const;

    const WIN_HID_CALLS& m_Calls;
    std::unique_ptr<CWinDeviceNotices> m_pNotices;
    std::function<void(const USBHID_MGR::HID_NOTICE&)> m_NoticeSink;
    std::mutex m_Mutex;  // guards the failures (facades on several threads)
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> m_vOpenFailures;
};

}  // namespace VTQ_PLATFORM
