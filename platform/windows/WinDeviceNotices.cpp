/*
 * Collects device arrivals and removals on a private thread and hands them over in batches. That
 * thread creates the window, registers it for one interface class and runs its message loop; the
 * window procedure turns each fitting message into a notice and appends it to a queue, which Take
 * empties from the owner's thread. The mutex guards the queue alone. The window and registration
 * handles are instead written before the ready event is set, and the constructor waits for that
 * event.
 */
#include "platform/windows/WinDeviceNotices.h"

#include <dbt.h>

#include <cwchar>

#include "common/Trace.h"
#include "common/WinText.h"

namespace VTQ_PLATFORM {

namespace {

constexpr wchar_t kClassName[] = L"VTQDeviceChangeClass";
constexpr wchar_t kWindowTitle[] = L"VTQ Audio DeviceChange Window";
// As the name buffer of a notice holds it.
constexpr size_t kNameChars = 256;

}  // namespace

CWinDeviceNotices::CWinDeviceNotices(const GUID& interfaceClass) : m_InterfaceClass(interfaceClass)
{
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Started in the body, not in the initializer list: the mutex and the queue are declared after
    // m_Thread, and both must be built before the thread can use them.
    m_Thread = std::thread([this, ready] { Run(ready); });
    // The window exists (or has failed) before the first search, so that no plug
    // between the two is missed.
    if (ready != nullptr) {
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
}

CWinDeviceNotices::~CWinDeviceNotices()
{
    // A window can be destroyed only by the thread that made it, so the close is posted. WM_CLOSE
    // leads to DestroyWindow, WM_DESTROY to PostQuitMessage, and the quit message ends the loop in
    // Run, which lets the join return. Without a window Run has returned early and the join has
    // nothing to wait for.
    if (m_hWnd != nullptr)
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    if (m_Thread.joinable())
        m_Thread.join();
}

std::vector<USBHID_MGR::HID_NOTICE> CWinDeviceNotices::Take()
{
    // Copy and clear happen under one lock, so a notice that arrives meanwhile is kept for the
    // next call, neither lost nor delivered twice.
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<USBHID_MGR::HID_NOTICE> out(m_dqNotices.begin(), m_dqNotices.end());
    m_dqNotices.clear();
    return out;
}

bool CWinDeviceNotices::NoticeFromMessage(WPARAM event, LPARAM data, USBHID_MGR::HID_NOTICE& out)
{
    if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || data == 0)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // The short header is common to all device broadcasts; its type must be checked before the
    // record is read as the longer interface form.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return false;
    const auto* itf = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    // The name fills the rest of the record; never read past its stated size.
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (header->dbch_size <= nameOffset)
        return false;
    // Bytes become characters: a record of 228 bytes with the name at offset 28 leaves room for
    // (228 - 28) / 2 = 100. The cap of 255 keeps a place for the terminator in a 256-character
    // buffer.
    size_t room = (header->dbch_size - nameOffset) / sizeof(wchar_t);
    if (room > kNameChars - 1)
        room = kNameChars - 1;
    const std::string name = VTQ_COMMON::Utf8FromWide(itf->dbcc_name, wcsnlen(itf->dbcc_name, room));
    if (name.empty())
        return false;
    out.bArrival = event == DBT_DEVICEARRIVAL;
    out.strName = name;
    // The message tells no place, so one left from an earlier use of `out` must not survive.
    out.strPlace.clear();
    return true;
}

LRESULT CALLBACK CWinDeviceNotices::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for the messages that arrive while CreateWindowExW is still running, as the pointer is
    // stored only afterwards; those go to the default handling.
    auto* self = reinterpret_cast<CWinDeviceNotices*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE && self != nullptr && hWnd == self->m_hWnd) {
        USBHID_MGR::HID_NOTICE notice;
        if (NoticeFromMessage(wParam, lParam, notice)) {
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            self->m_dqNotices.push_back(std::move(notice));
        }
    }
    if (message == WM_CLOSE) {
        DestroyWindow(hWnd);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

void CWinDeviceNotices::Run(HANDLE ready)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &CWinDeviceNotices::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    // A second backend in one process finds the class registered already.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        VTQ_COMMON::Trace("***** RegisterClassEx ERROR *****");
        VTQ_COMMON::Trace("***** Install the device change callback ERROR *****");
        // Every way out of the setup must set the event, or the constructor would wait forever.
        // m_hWnd stays nullptr here, which tells the owner of the failure.
        SetEvent(ready);
        return;
    }
    // HWND_MESSAGE: a window that is never shown and gets no broadcasts but the ones
    // it registers for, which is all a plug window needs.
    HWND hWnd = CreateWindowExW(0, kClassName, kWindowTitle, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (hWnd == nullptr) {
        VTQ_COMMON::Trace("***** CreateWindow ERROR *****");
        VTQ_COMMON::Trace("***** Install the device change callback ERROR *****");
        SetEvent(ready);
        return;
    }
    // Stored before the registration, so that the first device message already finds its object.
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = m_InterfaceClass;
    m_hNotify = RegisterDeviceNotificationW(hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    // A failed registration is not fatal: the thread still serves the window, but no interface
    // notices are queued and Registered() stays false.
    if (m_hNotify == nullptr)
        VTQ_COMMON::Trace("plug window: RegisterDeviceNotification failed: %s",
                          VTQ_COMMON::SystemErrorText(GetLastError()).c_str());
    else
        VTQ_COMMON::Trace("@@@@@ Install the device change callback OK @@@@@");
    m_hWnd = hWnd;
    SetEvent(ready);

    MSG msg;
    // Zero means WM_QUIT and -1 an error; comparing with > 0 ends the loop for both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (m_hNotify != nullptr)
        UnregisterDeviceNotification(m_hNotify);
}

}  // namespace VTQ_PLATFORM
