// The Linux HID backend: hidraw nodes for the reports, sysfs for the device
// lists, and the kernel's uevent socket for plug notices.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "devlib/IHidBackend.h"

namespace VTQ_PLATFORM {

class CHidrawBackend final : public USBHID_MGR::IHidBackend {
public:
    // sysRoot and devRoot are "/sys" and "/dev" on a real system.
    explicit CHidrawBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev");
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

    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink) override;
    int NotifyFd() override { return m_nUeventFd; }
    void DispatchNotices() override;

    // Turns one kernel uevent message (NUL-separated fields) into a notice;
    // false when it is no HID arrival or removal. Public for tests.
    bool NoticeFromUevent(const std::string& message, USBHID_MGR::HID_NOTICE& out) const;

private:
    std::string m_strSysRoot;
    std::string m_strDevRoot;
    int m_nUeventFd = -1;
    std::function<void(const USBHID_MGR::HID_NOTICE&)> m_NoticeSink;
};

}  // namespace VTQ_PLATFORM
