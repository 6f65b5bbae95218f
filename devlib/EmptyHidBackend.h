// CEmptyHidBackend: a bus without any HID interface, for a front end that runs without
// a chip (the window, when no backend can be wired): searches find nothing, nothing
// can be opened, and no plug notice ever comes. With bListsFail the lists themselves
// cannot be had, as for a transport that was given no backend at all.
#pragma once

#include "devlib/IHidBackend.h"

namespace USBHID_MGR {

class CEmptyHidBackend final : public IHidBackend {
public:
    explicit CEmptyHidBackend(bool bListsFail = false) : m_bListsFail(bListsFail) {}
    bool EnumerateHidInterfaces(std::vector<HID_INTERFACE_INFO>& out) override
    {
        out.clear();
        return !m_bListsFail;
    }
    HidHandle Open(const std::string&) override { return kInvalidHidHandle; }
    void Close(HidHandle) override {}
    bool GetAttributes(HidHandle, uint16_t&, uint16_t&) override { return false; }
    bool HasReportParser(HidHandle) override { return false; }
    bool GetReportLengths(HidHandle, uint32_t&, uint32_t&) override { return false; }
    bool SetOutputReport(HidHandle, const uint8_t*, size_t) override { return false; }
    bool GetInputReport(HidHandle, uint8_t*, size_t) override { return false; }
    bool ListUsbDeviceNames(std::vector<std::string>& out) override
    {
        out.clear();
        return !m_bListsFail;
    }
    void SetNoticeSink(std::function<void(const HID_NOTICE&)>) override {}
    int NotifyFd() override { return -1; }
    void DispatchNotices() override {}

private:
    bool m_bListsFail;
};

}  // namespace USBHID_MGR
