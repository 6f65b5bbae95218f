/*
 * Serves the system calls of a HID backend from one in-memory list of fake interfaces, so that a
 * listing, an open and a report exchange can run with no device present. What ties the calls
 * together is the index into that list: each step hands it on inside a set entry, a device node
 * number, a handle or a preparsed data pointer, and the next step takes it out again. The list
 * must therefore keep its order while a test's calls are under way. Calls that fail leave a code
 * for LastError or return their own status, while reports and open handles are recorded for the
 * test to look at.
 */
#include "FakeHidSystem.h"

#include <cstring>
#include <cwchar>

namespace VTQ_WIN_TEST {

namespace {

FAKE_HID_SYSTEM g_System;
// Set only where a call fails, so a successful call leaves the previous code standing, and
// replacing the fake system does not clear it.
DWORD g_dwLastError = 0;
// Handles and device numbers the fake hands out: index + a base, never 0 or -1.
constexpr uintptr_t kHandleBase = 0x1000;
// Two ranges tell a HID node from its USB parent: the interface at index 2 has HID node 102 and
// parent node 202. The ranges stay apart for up to 100 interfaces.
constexpr DEVINST kHidNodeBase = 100;
constexpr DEVINST kUsbNodeBase = 200;
constexpr uintptr_t kSetHandle = 0x77;
const GUID kHidGuid = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A handle below the base wraps round to a huge unsigned number, so null, like
// INVALID_HANDLE_VALUE, fails the range check and gives nullptr.
FAKE_INTERFACE* ByHandle(HANDLE handle)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(handle) - kHandleBase;
    return at < g_System.vInterfaces.size() ? &g_System.vInterfaces[at] : nullptr;
}

void WINAPI GetHidGuid(LPGUID guid) { *guid = kHidGuid; }

HDEVINFO WINAPI GetClassDevs(const GUID*, PCWSTR, HWND, DWORD)
{
    if (g_System.bNoList) {
        g_dwLastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HDEVINFO>(kSetHandle);
}

WINBOOL WINAPI EnumInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD index, PSP_DEVICE_INTERFACE_DATA data)
{
    if (index >= g_System.vInterfaces.size()) {
        g_dwLastError = ERROR_NO_MORE_ITEMS;
        return FALSE;
    }
    // Reserved carries the index to GetDetail, which has nothing else to find the interface by.
    data->Reserved = index;
    return TRUE;
}

WINBOOL WINAPI GetDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail,
                         DWORD size, PDWORD needed, PSP_DEVINFO_DATA device)
{
    const FAKE_INTERFACE& itf = g_System.vInterfaces[data->Reserved];
    // Header, path and terminating null, in bytes: a path of 3 characters needs 4 + 4 * 2 = 12.
    const DWORD bytes = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                           (itf.strPath.size() + 1) * sizeof(wchar_t));
    // Filled in before the size check, so a first call without a buffer fails yet still tells the
    // caller how much to allocate.
    if (needed != nullptr)
        *needed = bytes;
    if (detail == nullptr || size < bytes || itf.bDetailFails) {
        g_dwLastError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    std::wmemcpy(detail->DevicePath, itf.strPath.c_str(), itf.strPath.size() + 1);
    if (device != nullptr)
        device->DevInst = kHidNodeBase + static_cast<DEVINST>(data->Reserved);
    return TRUE;
}

WINBOOL WINAPI DestroyList(HDEVINFO) { return TRUE; }

// Only HID nodes have a parent here, so a walk upwards ends after one step.
CONFIGRET WINAPI GetParent(PDEVINST parent, DEVINST node, ULONG)
{
    if (node < kHidNodeBase || node >= kUsbNodeBase)
        return CR_NO_SUCH_DEVNODE;
    *parent = node - kHidNodeBase + kUsbNodeBase;
    return CR_SUCCESS;
}

CONFIGRET WINAPI GetDeviceId(DEVINST node, PWCHAR buffer, ULONG length, ULONG)
{
    if (node < kUsbNodeBase || node - kUsbNodeBase >= g_System.vInterfaces.size())
        return CR_NO_SUCH_DEVNODE;
    const std::wstring& id = g_System.vInterfaces[node - kUsbNodeBase].strParentId;
    // The length counts characters, and one must remain for the null; GetProperty counts bytes
    // instead.
    if (id.size() >= length)
        return CR_BUFFER_SMALL;
    std::wmemcpy(buffer, id.c_str(), id.size() + 1);
    return CR_SUCCESS;
}

CONFIGRET WINAPI GetProperty(DEVINST node, ULONG property, PULONG type, PVOID buffer, PULONG length, ULONG)
{
    if (property != CM_DRP_LOCATION_PATHS || node < kUsbNodeBase || node - kUsbNodeBase >= g_System.vInterfaces.size())
        return CR_NO_SUCH_VALUE;
    const std::wstring& where = g_System.vInterfaces[node - kUsbNodeBase].strLocation;
    if (where.empty())
        return CR_NO_SUCH_VALUE;
    // A multi-string of one entry ends in two nulls, hence + 2: a location of 2 characters takes 8
    // bytes. The memset below supplies both nulls, as the copy leaves them out.
    const ULONG bytes = static_cast<ULONG>((where.size() + 2) * sizeof(wchar_t));
    if (*length < bytes)
        return CR_BUFFER_SMALL;
    std::memset(buffer, 0, bytes);
    std::wmemcpy(static_cast<wchar_t*>(buffer), where.c_str(), where.size());
    *type = REG_MULTI_SZ;
    *length = bytes;
    return CR_SUCCESS;
}

HANDLE WINAPI CreateFileFake(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    for (size_t i = 0; i < g_System.vInterfaces.size(); ++i) {
        const FAKE_INTERFACE& itf = g_System.vInterfaces[i];
        if (itf.strPath != path)
            continue;
        // A device gone after the listing cannot be opened to talk to; the listing's
        // own look (no access asked) came before it left.
        if (itf.bGoneAtOpen && access != 0)
            break;
        // Counts opens rather than interfaces: opening one path twice gives the same handle value
        // but raises the count by two.
        ++g_System.nOpenHandles;
        return reinterpret_cast<HANDLE>(kHandleBase + i);
    }
    g_dwLastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
}

WINBOOL WINAPI CloseFake(HANDLE)
{
    // The handle is not looked at; the count returns to 0 once there have been as many closes as
    // opens.
    --g_System.nOpenHandles;
    return TRUE;
}

BOOLEAN NTAPI GetAttributes(HANDLE handle, PHIDD_ATTRIBUTES attributes)
{
    const FAKE_INTERFACE* itf = ByHandle(handle);
    if (itf == nullptr || itf->bAttributesFail) {
        g_dwLastError = ERROR_GEN_FAILURE;
        return FALSE;
    }
    attributes->VendorID = itf->wVID;
    attributes->ProductID = itf->wPID;
    return TRUE;
}

// The handle itself is passed off as the preparsed data, which lets GetCaps find the interface
// again and leaves FreePreparsed nothing to release.
BOOLEAN NTAPI GetPreparsed(HANDLE handle, PHIDP_PREPARSED_DATA* preparsed)
{
    const FAKE_INTERFACE* itf = ByHandle(handle);
    if (itf == nullptr || itf->bCapsFail)
        return FALSE;
    *preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(handle);
    return TRUE;
}

NTSTATUS NTAPI GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps)
{
    const FAKE_INTERFACE* itf = ByHandle(reinterpret_cast<HANDLE>(preparsed));
    if (itf == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    *caps = HIDP_CAPS{};
    caps->InputReportByteLength = itf->wInputLength;
    caps->OutputReportByteLength = itf->wOutputLength;
    return HIDP_STATUS_SUCCESS;
}

BOOLEAN NTAPI FreePreparsed(PHIDP_PREPARSED_DATA) { return TRUE; }

BOOLEAN NTAPI SetOutput(HANDLE handle, PVOID buffer, ULONG length)
{
    const FAKE_INTERFACE* itf = ByHandle(handle);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Recorded before the checks, so a refused report or one of the wrong length still shows up in
    // the list; GetInput records only those it answered.
    g_System.vReports.push_back({true, std::vector<uint8_t>(bytes, bytes + length)});
    if (itf == nullptr || itf->bOutputRefused || length != itf->wOutputLength) {
        g_dwLastError = ERROR_GEN_FAILURE;
        return FALSE;
    }
    return TRUE;
}

BOOLEAN NTAPI GetInput(HANDLE handle, PVOID buffer, ULONG length)
{
    const FAKE_INTERFACE* itf = ByHandle(handle);
    if (itf == nullptr || itf->bInputRefused || length != itf->wInputLength) {
        g_dwLastError = ERROR_GEN_FAILURE;
        return FALSE;
    }
    // The register's value where each report type carries it.
    auto* bytes = static_cast<uint8_t*>(buffer);
    // With the default length of 8 the value fills bytes 3 to 6. Other bytes stay as the caller
    // set them, including the first.
    if (length == 5)
        bytes[2] = itf->btAnswer;
    else if (length == 4)
        bytes[1] = itf->btAnswer;
    else
        for (ULONG i = 3; i < length && i < 7; ++i)
            bytes[i] = itf->btAnswer;
    g_System.vReports.push_back({false, std::vector<uint8_t>(bytes, bytes + length)});
    return TRUE;
}

DWORD WINAPI QueryDos(LPCWSTR, LPWSTR buffer, DWORD chars)
{
    if (g_System.bNoDosNames) {
        g_dwLastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    // Names lie end to end, each with its null, and one more null closes the list: "COM1" and
    // "HID" give 5 + 4 + 1 = 10 characters.
    DWORD at = 0;
    for (const std::wstring& name : g_System.vDosNames) {
        std::wmemcpy(buffer + at, name.c_str(), name.size() + 1);
        at += static_cast<DWORD>(name.size() + 1);
    }
    buffer[at++] = L'\0';
    return at < chars ? at : 0;
}

DWORD WINAPI LastError() { return g_dwLastError; }

}  // namespace

FAKE_HID_SYSTEM& FakeSystem() { return g_System; }

const VTQ_PLATFORM::WIN_HID_CALLS& FakeHidCalls()
{
    // Entries are matched by position, so their order must follow the members of WIN_HID_CALLS.
    static const VTQ_PLATFORM::WIN_HID_CALLS calls = {
        GetHidGuid,  GetClassDevs,  EnumInterfaces, GetDetail, DestroyList,   GetParent,
        GetDeviceId, GetProperty,   CreateFileFake, CloseFake, GetAttributes, GetPreparsed,
        GetCaps,     FreePreparsed, SetOutput,      GetInput,  QueryDos,      LastError,
    };
    return calls;
}

}  // namespace VTQ_WIN_TEST
