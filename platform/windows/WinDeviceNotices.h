// Plug notices of HID interfaces on Windows: a message-only window, made and served
// by a thread of its own so that no caller needs a message loop, registered for the
// HID interface class; each arrival and removal is queued with the interface's name
// ("\\?\HID#VID_3A70&PID_4620#...") for the owner to take.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devlib/IHidBackend.h"

namespace VTQ_PLATFORM {

class CWinDeviceNotices {
public:
    explicit CWinDeviceNotices(const GUID& interfaceClass);
    ~CWinDeviceNotices();
    CWinDeviceNotices(const CWinDeviceNotices&) = delete;
    CWinDeviceNotices& operator=(const CWinDeviceNotices&) = delete;

    // The notices queued since the last call, oldest first.
    std::vector<USBHID_MGR::HID_NOTICE> Take();
    // The window, once its thread has made it; nullptr when it could not be made.
    HWND Window() const { return m_hWnd; }
    // Whether the registration for device notices went through.
    bool Registered() const { return m_hNotify != nullptr; }

    // Turns one WM_DEVICECHANGE into a notice: arrivals and removals of a device
    // interface whose name carries a vendor and product ID; false for anything else.
    static bool NoticeFromMessage(WPARAM event, LPARAM data, USBHID_MGR::HID_NOTICE& out);

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Run(HANDLE ready);

    const GUID m_InterfaceClass;
    HWND m_hWnd = nullptr;
    HDEVNOTIFY m_hNotify = nullptr;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::deque<USBHID_MGR::HID_NOTICE> m_dqNotices;
};

}  // namespace VTQ_PLATFORM
