/*
 * Collects verdicts on the Windows system as a list of lines. One function per subject appends to
 * a shared vector: the version first, the HID interfaces next, then each mutex name in the order
 * given. A check that goes badly becomes a line with "warn" or "FAIL" and does not stop the ones
 * after it.
 */
#include "platform/windows/WinSystemChecks.h"

#include <windows.h>

#include "platform/windows/WinHidBackend.h"
#include "platform/windows/WinNamedMutex.h"

namespace VTQ_PLATFORM {

namespace {

WIN_CHECK Check(const char* verdict, const std::string& what, const std::string& detail)
{
    return WIN_CHECK{verdict, what, detail};
}

void CheckWindows(std::vector<WIN_CHECK>& doc)
{
    // GetVersionEx answers for the manifest's view; the kernel's own numbers are asked
    // of ntdll, which every Windows has.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // The cast goes through void* because compilers can warn about a direct cast between unlike
    // function types.
    auto pGet = ntdll != nullptr
                    ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    // RtlGetVersion answers an NTSTATUS, where 0 is success.
    if (pGet == nullptr || pGet(&version) != 0) {
        doc.push_back(Check("warn", "Windows", "version unknown"));
        return;
    }
    const std::string text = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
                             "." + std::to_string(version.dwBuildNumber);
    // Windows Vista is 6.0: 5.1 gives "FAIL", 10.0 gives "ok".
    const bool bNew = version.dwMajorVersion >= 6;
    doc.push_back(Check(bNew ? "ok" : "FAIL", "Windows " + text,
                        bNew ? "has HidD_SetOutputReport and HidD_GetInputReport on the control pipe"
                             : "the HID output and input report calls need Windows Vista or later"));
}

void CheckInterfaces(std::vector<WIN_CHECK>& doc)
{
    CWinHidBackend backend(SystemHidCalls(), /*bNotices=*/false);
    std::vector<USBHID_MGR::HID_INTERFACE_INFO> interfaces;
    if (!backend.EnumerateHidInterfaces(interfaces)) {
        doc.push_back(Check("FAIL", "HID interfaces", "the system does not list them"));
        return;
    }
    if (interfaces.empty()) {
        doc.push_back(Check("warn", "HID interfaces", "none: no HID device is plugged in"));
        return;
    }
    size_t withIds = 0;
    // An interface counts here only if it could be opened for a query and its attributes read.
    for (const auto& itf : interfaces)
        withIds += itf.bHasIds ? 1 : 0;
    doc.push_back(
        Check("ok", "HID interfaces",
              std::to_string(interfaces.size()) + " found, " + std::to_string(withIds) + " of them tell their IDs"));
}

void CheckMutex(std::vector<WIN_CHECK>& doc, const std::string& name)
{
    CWinNamedMutexProvider provider;
    USB46XX_MGR::LOCK_ERROR error;
    uint32_t code = 0;
    // OpenLock rather than Create, which would make a missing mutex and so hide that it was not
    // there.
    auto mutex = provider.OpenLock(name, error, &code);
    if (!mutex) {
        if (code == ERROR_FILE_NOT_FOUND)
            doc.push_back(Check("ok", "named mutex " + name, "not there yet; the first transfer makes it"));
        else
            doc.push_back(Check("FAIL", "named mutex " + name, error.strReason));
        return;
    }
    // This takes a free mutex for a moment and releases it, and the handle is closed when mutex
    // goes out of scope, so the check leaves no lock behind.
    if (mutex->HeldElsewhere())
        doc.push_back(Check("warn", "named mutex " + name,
                            "held by another program now (Windows does not say which); a transfer waits for it"));
    else
        doc.push_back(Check("ok", "named mutex " + name, "free"));
}

}  // namespace

std::vector<WIN_CHECK> WindowsSystemChecks(const std::vector<std::string>& mutexNames)
{
    std::vector<WIN_CHECK> checks;
    CheckWindows(checks);
    CheckInterfaces(checks);
    for (const std::string& name : mutexNames)
        CheckMutex(checks, name);
    return checks;
}

}  // namespace VTQ_PLATFORM
