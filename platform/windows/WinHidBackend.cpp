/*
 * Lists the machine's HID interfaces and carries reports and queries to one opened by its path.
 * Listing and opening are separate: EnumerateHidInterfaces closes its own query handles and gives
 * out paths as UTF-8, Open turns such a path back to wide characters, and the caller owns the
 * handle until Close. Failed opens collect under a mutex until TakeOpenFailures empties the list.
 * Plug notices take another road, through DispatchNotices to the sink.
 */
#include "platform/windows/WinHidBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Trace.h"
#include "common/WinText.h"
#include "platform/windows/WinDeviceNotices.h"
#include "platform/windows/WinNamedMutex.h"

namespace VTQ_PLATFORM {

namespace {

using USBHID_MGR::HID_INTERFACE_INFO;
using USBHID_MGR::HidHandle;
using VTQ_COMMON::Utf8FromWide;
using VTQ_COMMON::WideFromUtf8;

constexpr size_t kMaxReportLength = 64;
constexpr ULONG kDeviceIdChars = MAX_DEVICE_ID_LEN + 1;

HANDLE ToHandle(HidHandle handle) { return reinterpret_cast<HANDLE>(handle); }
HidHandle FromHandle(HANDLE handle) { return reinterpret_cast<HidHandle>(handle); }

// Only text is raised to upper case, so prefix must be given in upper case: "usb#vid" matches
// "USB#", but a prefix of "usb#" would match nothing.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Raises its own copy of text; part must already be upper case.
bool HasNoCase(std::string text, const char* part)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text.find(part) != std::string::npos;
}

std::string DeviceId(const WIN_HID_CALLS& calls, DEVINST devInst)
{
    wchar_t id[kDeviceIdChars] = {};
    // The length passed leaves out the last element of the zeroed array, so the ID ends in a zero
    // even if it fills all the room. A failure gives an empty ID, which PlaceOf treats as not USB.
    if (calls.pCM_Get_Device_IDW(devInst, id, kDeviceIdChars - 1, 0) != CR_SUCCESS)
        return {};
    return Utf8FromWide(std::wstring(id));
}

}  // namespace

// Keeps a reference to the table, not a copy, so a table passed in must outlive the backend.
CWinHidBackend::CWinHidBackend(const WIN_HID_CALLS& calls, bool bNotices) : m_Calls(calls)
{
    if (bNotices) {
        GUID hidGuid{};
        m_Calls.pHidD_GetHidGuid(&hidGuid);
        m_pNotices = std::make_unique<CWinDeviceNotices>(hidGuid);
    }
}

// Defined here, where CWinDeviceNotices is a complete type; the header only declares it, and
// unique_ptr needs the whole type to delete it.
CWinHidBackend::~CWinHidBackend() = default;

void CWinHidBackend::PlaceOf(uint32_t hidInst, std::string& place, std::string& serial) const
{
    place.clear();
    serial.clear();
    // HID\... -> USB\VID_x&PID_y&MI_nn\... (one function of a composite device) ->
    // USB\VID_x&PID_y\...: the board itself.
    DEVINST node = hidInst;
    std::string id;
    // At most two steps up. A plain device stops at the first parent, "USB\VID_x&PID_y\123"; a
    // composite one passes "USB\VID_x&PID_y&MI_00\..." and stops at the second. A parent that is
    // not USB, or an ID that cannot be read, ends the loop as well, and the check after it leaves
    // place and serial empty.
    for (int up = 0; up < 2; ++up) {
        DEVINST parent = 0;
        if (m_Calls.pCM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
            return;
        node = parent;
        id = DeviceId(m_Calls, node);
        if (!StartsWithNoCase(id, "USB\\") || !HasNoCase(id, "&MI_"))
            break;
    }
    if (!StartsWithNoCase(id, "USB\\"))
        return;
    // The instance part of a device with a serial number is that number; one without
    // gets a part made by the hub ("5&1a2b3c&0&2"), which holds '&'.
    const size_t slash = id.rfind('\\');
    if (slash != std::string::npos && id.find('&', slash) == std::string::npos)
        serial = id.substr(slash + 1);
    // The port's location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)") stays
    // with the port, as a Linux port path does, whatever board is plugged in there.
    wchar_t paths[1024] = {};
    ULONG type = 0;
    // In bytes, less one wide character: the zeroed last element then ends the string even when
    // the value fills the rest. The value is a list of strings, and the wstring built from it
    // takes the first alone.
    ULONG size = sizeof paths - sizeof(wchar_t);
    if (m_Calls.pCM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, paths, &size, 0) == CR_SUCCESS &&
        type == REG_MULTI_SZ && paths[0] != L'\0') {
        place = Utf8FromWide(std::wstring(paths));
        return;
    }
    place = id;
}

bool CWinHidBackend::ReadCaps(HANDLE handle, uint32_t& inputLength, uint32_t& outputLength) const
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!m_Calls.pHidD_GetPreparsedData(handle, &preparsed))
        return false;
    HIDP_CAPS caps{};
    // HIDP_STATUS_SUCCESS is not zero, so the result is compared with it by name. The preparsed
    // data is freed before the result is looked at, so that neither outcome leaks it.
    const bool bRead = m_Calls.pHidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    m_Calls.pHidD_FreePreparsedData(preparsed);
    if (!bRead)
        return false;
    inputLength = caps.InputReportByteLength;
    outputLength = caps.OutputReportByteLength;
    return true;
}

// Returns false only when the list itself cannot be had; an interface whose details fail is
// skipped, and a system with no interface gives true with an empty out.
bool CWinHidBackend::EnumerateHidInterfaces(std::vector<HID_INTERFACE_INFO>& out)
{
    out.clear();
    GUID hidGuid{};
    m_Calls.pHidD_GetHidGuid(&hidGuid);
    HDEVINFO set = m_Calls.pSetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        VTQ_COMMON::Trace("winhid: the HID interfaces cannot be listed: %s",
                          VTQ_COMMON::SystemErrorText(m_Calls.pGetLastError()).c_str());
        return false;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        if (!m_Calls.pSetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &itf))
            break;  // ERROR_NO_MORE_ITEMS, or a list that ends in a failure
        DWORD size = 0;
        // The first call only asks for the size and is expected to fail, so its result is ignored.
        // A size left at 0 fails the range check, and the interface is skipped.
        m_Calls.pSetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || size > 64 * 1024)
            continue;
        std::vector<uint8_t> buffer(size, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize is the size of the fixed structure, not of the buffer; the call refuses any other
        // value.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!m_Calls.pSetupDiGetDeviceInterfaceDetailW(set, &itf, detail, size, nullptr, &device))
            continue;
        // Characters that fit after the header: with 168 bytes and DevicePath at offset 4, (168 -
        // 4) / 2 = 82. This keeps wcsnlen inside the buffer.
        const size_t pathChars = (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
        HID_INTERFACE_INFO info;
        info.strPath = Utf8FromWide(std::wstring(detail->DevicePath, wcsnlen(detail->DevicePath, pathChars)));
        if (info.strPath.empty())
            continue;
        PlaceOf(device.DevInst, info.strPlace, info.strSerial);
        // Without read or write access an open disturbs nobody and serves for the IDs
        // and capabilities, even of a device that others hold open exclusively.
        HANDLE query = m_Calls.pCreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failed query open costs only the IDs and lengths: the interface is still listed with
        // its path, place and serial.
        if (query != INVALID_HANDLE_VALUE) {
            HIDD_ATTRIBUTES attributes{};
            attributes.Size = sizeof attributes;
            if (m_Calls.pHidD_GetAttributes(query, &attributes)) {
                info.bHasIds = true;
                info.wVID = attributes.VendorID;
                info.wPID = attributes.ProductID;
            }
            info.bHasLengths = ReadCaps(query, info.dwInputLength, info.dwOutputLength);
            m_Calls.pCloseHandle(query);
        }
        out.push_back(std::move(info));
    }
    m_Calls.pSetupDiDestroyDeviceInfoList(set);
    return true;
}

HidHandle CWinHidBackend::Open(const std::string& path)
{
    HANDLE handle = m_Calls.pCreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The error code is read first, since building the text and tracing may make system calls
        // that change it.
        const DWORD error = m_Calls.pGetLastError();
        const std::string why = VTQ_COMMON::SystemErrorText(error);
        VTQ_COMMON::Trace("winhid: cannot open %s: %s", path.c_str(), why.c_str());
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_vOpenFailures.push_back({path, static_cast<int>(error), why});
        return USBHID_MGR::kInvalidHidHandle;
    }
    return FromHandle(handle);
}

void CWinHidBackend::Close(HidHandle handle)
{
    if (handle != USBHID_MGR::kInvalidHidHandle)
        m_Calls.pCloseHandle(ToHandle(handle));
}

bool CWinHidBackend::GetAttributes(HidHandle handle, uint16_t& vid, uint16_t& pid)
{
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!m_Calls.pHidD_GetAttributes(ToHandle(handle), &attributes))
        return false;
    vid = attributes.VendorID;
    pid = attributes.ProductID;
    return true;
}

bool CWinHidBackend::HasReportParser(HidHandle handle)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!m_Calls.pHidD_GetPreparsedData(ToHandle(handle), &preparsed))
        return false;
    m_Calls.pHidD_FreePreparsedData(preparsed);
    return true;
}

bool CWinHidBackend::GetReportLengths(HidHandle handle, uint32_t& inputLength, uint32_t& outputLength)
{
    return ReadCaps(ToHandle(handle), inputLength, outputLength);
}

bool CWinHidBackend::SetOutputReport(HidHandle handle, const uint8_t* data, size_t length)
{
    if (length == 0 || length > kMaxReportLength)
        return false;
    // HidD_SetOutputReport takes a pointer to non-const memory, so the caller's const data is
    // copied; the length check above keeps the copy within the 64 bytes.
    uint8_t buffer[kMaxReportLength];
    std::memcpy(buffer, data, length);
    if (!m_Calls.pHidD_SetOutputReport(ToHandle(handle), buffer, static_cast<ULONG>(length))) {
        VTQ_COMMON::Trace("winhid: output report refused: %s",
                          VTQ_COMMON::SystemErrorText(m_Calls.pGetLastError()).c_str());
        return false;
    }
    return true;
}

bool CWinHidBackend::GetInputReport(HidHandle handle, uint8_t* data, size_t length)
{
    if (length == 0 || length > kMaxReportLength)
        return false;
    uint8_t buffer[kMaxReportLength] = {};
    // The first byte tells the system which report ID to fetch, so data[0] is an input as well.
    // The answer comes into the local buffer, and data stays unchanged on failure.
    buffer[0] = data[0];
    if (!m_Calls.pHidD_GetInputReport(ToHandle(handle), buffer, static_cast<ULONG>(length))) {
        VTQ_COMMON::Trace("winhid: input report not delivered: %s",
                          VTQ_COMMON::SystemErrorText(m_Calls.pGetLastError()).c_str());
        return false;
    }
    std::memcpy(data, buffer, length);
    return true;
}

bool CWinHidBackend::ListUsbDeviceNames(std::vector<std::string>& out)
{
    out.clear();
    std::vector<wchar_t> buffer(kDosDeviceListChars, L'\0');
    const DWORD length = m_Calls.pQueryDosDeviceW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
        VTQ_COMMON::Trace("winhid: no device name list: %s",
                          VTQ_COMMON::SystemErrorText(m_Calls.pGetLastError()).c_str());
        return false;
    }
    // Zero-terminated names one after the other, ended by an empty one; a list cut at
    // the buffer's end is read no further than what was returned.
    const size_t end = std::min<size_t>(length, buffer.size());
    // For "USB#A", "COM3" and the closing empty name, pos goes 0, 6, 11, and buffer[11] is zero,
    // which ends the walk.
    for (size_t pos = 0; pos < end && buffer[pos] != L'\0';) {
        const size_t nameLength = wcsnlen(buffer.data() + pos, end - pos);
        const std::string name = Utf8FromWide(buffer.data() + pos, nameLength);
        // The device library skips a name of "USB#" alone, as every other rule of the search.
        if (StartsWithNoCase(name, "USB#"))
            out.push_back(name);
        pos += nameLength + 1;
    }
    return true;
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CWinHidBackend::OpenBoardLock(const std::string& path,
                                                                        USB46XX_MGR::LOCK_ERROR& error)
{
    // Interface paths are names of the object manager, whose case does not count.
    std::string key = path;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // Letters, digits and '-' as they are, every other byte as "_XX": every path gives a
    // name of its own that the object manager takes.
    std::string name = "Global\\VTQ_BoardLock_";
    // "\\?\HID#" becomes "_5C_5C_3F_5Chid_23". '_' itself is written as "_5F", so an escape cannot
    // be confused with plain text. Backslashes must go, since the object manager takes none after
    // the "Global\" prefix.
    for (const char ch : key) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-') {
            name += ch;
        } else {
            char hex[4];
            // Through unsigned char, since a negative char would be widened and print as eight
            // digits, of which hex has room for two.
            std::snprintf(hex, sizeof hex, "_%02X", static_cast<unsigned char>(ch));
            name += hex;
        }
    }
    CWinNamedMutexProvider provider;
    return provider.Create(name, error);
}

std::vector<USBHID_MGR::HID_OPEN_FAILURE> CWinHidBackend::TakeOpenFailures()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> failures;
    // The swap leaves the member empty under the lock, so each failure is handed out once.
    failures.swap(m_vOpenFailures);
    return failures;
}

void CWinHidBackend::SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink)
{
    m_NoticeSink = std::move(sink);
}

void CWinHidBackend::DispatchNotices()
{
    if (!m_pNotices)
        return;
    // The sink runs on the thread that calls this. Notices are taken even when no sink is set, and
    // are then dropped.
    for (const USBHID_MGR::HID_NOTICE& notice : m_pNotices->Take())
        if (m_NoticeSink)
            m_NoticeSink(notice);
}

}  // namespace VTQ_PLATFORM
