// The Linux HID backend: hidraw nodes found through libudev from the HID device's
// HID_ID (whatever bus driver serves it), one interface per top-level collection,
// the reports through the HIDIOCSOUTPUT/HIDIOCGINPUT ioctls, and udev's own events
// (sent once udev has applied the access rights) for plug notices.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devlib/IHidBackend.h"

struct udev;
struct udev_device;
struct udev_monitor;

namespace VTQ_PLATFORM {

class CHidrawBackend final : public USBHID_MGR::IHidBackend {
public:
    CHidrawBackend();
    ~CHidrawBackend() override;
    CHidrawBackend(const CHidrawBackend&) = delete;
    CHidrawBackend& operator=(const CHidrawBackend&) = delete;

    bool EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out) override;
    USBHID_MGR::HidHandle Open(const std::string& path) override;
    void Close(USBHID_MGR::HidHandle handle) override;
    bool GetAttributes(USBHID_MGR::HidHandle handle, uint16_t& vid, uint16_t& pid) override;
    bool HasReportParser(USBHID_MGR::HidHandle handle) override;
    bool GetReportLengths(USBHID_MGR::HidHandle handle, uint32_t& inputLength, uint32_t& outputLength) override;
    bool SetOutputReport(USBHID_MGR::HidHandle handle, const uint8_t* data, size_t length) override;
    bool GetInputReport(USBHID_MGR::HidHandle handle, uint8_t* data, size_t length) override;
    bool ListUsbDeviceNames(std::vector<std::string>& out) override;
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> TakeOpenFailures() override;
    // A flock on the interface's own hidraw node: every user who may open the board
    // may lock it, and nobody can plant it.
    std::unique_ptr<USB46XX_MGR::INamedMutex> OpenBoardLock(const std::string& path,
                                                            USB46XX_MGR::LOCK_ERROR& error) override;

    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink) override;
    int NotifyFd() override { return m_nMonitorFd; }
    void DispatchNotices() override;

    // Where the notices come from: "udev" when udev runs on this machine, else the
    // kernel's own events (nobody then applies access rights to wait for).
    const char* NoticeSource() const { return m_pszSource; }

private:
    bool NoticeFromDevice(udev_device* device, USBHID_MGR::HID_NOTICE& out) const;

    udev* m_pUdev = nullptr;
    udev_monitor* m_pMonitor = nullptr;
    int m_nMonitorFd = -1;
    const char* m_pszSource = "none";
    std::function<void(const USBHID_MGR::HID_NOTICE&)> m_NoticeSink;
    std::mutex m_Mutex;                       // guards the two below (facades on several threads)
    std::map<int, uint32_t> m_mapCollection;  // open descriptor -> its top-level collection
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> m_vOpenFailures;
};

}  // namespace VTQ_PLATFORM
