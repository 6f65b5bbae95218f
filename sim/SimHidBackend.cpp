// Devices, enumeration and the report path of the simulated backend.
#include "sim/SimHidBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Trace.h"

namespace VTQ_SIM {

using USBHID_MGR::HID_INTERFACE_INFO;
using USBHID_MGR::HidHandle;
using USBHID_MGR::kInvalidHidHandle;

namespace {

constexpr uint32_t kKeyboardInputLength = 8;
constexpr uint32_t kKeyboardOutputLength = 2;

std::string FormatIds(uint16_t vid, uint16_t pid)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "VID_%04X&PID_%04X", vid, pid);
    return buf;
}

void InterfaceLengths(const SIM_INTERFACE& itf, uint32_t& in, uint32_t& out)
{
    if (itf.nKind == SIM_IF_KIND::kKeyboard) {
        in = kKeyboardInputLength;
        out = kKeyboardOutputLength;
        return;
    }
    in = out = static_cast<uint32_t>(ReportLengthOfType(itf.btReportType));
}

}  // namespace

struct CSimHidBackend::DEVICE {
    SimDeviceId nId = kNoSimDevice;
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    std::string strName;  // USB device name
    std::vector<SIM_INTERFACE> vInterfaces;
    std::vector<std::string> vPaths;
    std::vector<std::string> vNoticeNames;
    std::shared_ptr<CSimChip> pChip;
    bool bPresent = true;

    // Faults: counters run from the moment the fault was set.
    uint32_t dwRefuseAt[2] = {0, 0};
    bool bRefuseSticky[2] = {false, false};
    uint32_t dwDirCount[2] = {0, 0};
    uint32_t dwRemoveAt = 0;
    uint32_t dwExchangeCount = 0;
};

std::vector<uint8_t> SIM_REPORT_RECORD::Bytes() const
{
    return std::vector<uint8_t>(btData.begin(), btData.begin() + std::min<size_t>(dwLength, kRecordedBytes));
}

CSimHidBackend::CSimHidBackend(VTQ_COMMON::IClock& clock) : m_Clock(clock)
{
    InitNotifyFds();
}

CSimHidBackend::~CSimHidBackend() { CloseNotifyFds(); }

SimDeviceId CSimHidBackend::AddDevice(const SIM_DEVICE_CONFIG& config)
{
    auto device = std::make_shared<DEVICE>();
    device->wVID = config.wVID;
    device->wPID = config.wPID;
    device->vInterfaces = config.vInterfaces;
    device->pChip = std::make_shared<CSimChip>(m_Clock, config.Chip, config.pEepromStorage);

    std::lock_guard<std::mutex> lock(m_Mutex);
    device->nId = m_nNextDevice++;
    std::string serial = config.strSerial;
    if (serial.empty()) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "SIM%04u", device->nId);
        serial = buf;
    }
    const std::string ids = FormatIds(config.wVID, config.wPID);
    device->strName = "USB#" + ids + "#" + serial;
    for (size_t i = 0; i < device->vInterfaces.size(); ++i) {
        char mi[32];
        std::snprintf(mi, sizeof mi, "&MI_%02zu#", i);
        const std::string itfName = "HID#" + ids + mi + serial;
        device->vNoticeNames.push_back(itfName);
        device->vPaths.push_back("sim/" + std::to_string(device->nId) + "/" + itfName);
        m_mapPaths[device->vPaths.back()] = {device, static_cast<uint32_t>(i)};
    }
    m_vDevices.push_back(device);
    QueueNotices(device->vNoticeNames, true);
    VTQ_COMMON::Trace("sim: device %u plugged: %s", device->nId, device->strName.c_str());
    return device->nId;
}

bool CSimHidBackend::RemoveDevice(SimDeviceId id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    if (!device || !device->bPresent)
        return false;
    UnplugLocked(device);
    return true;
}

void CSimHidBackend::UnplugLocked(const std::shared_ptr<DEVICE>& device)
{
    device->bPresent = false;
    for (const auto& path : device->vPaths)
        m_mapPaths.erase(path);
    m_vDevices.erase(std::remove(m_vDevices.begin(), m_vDevices.end(), device), m_vDevices.end());
    m_vRemoved.push_back(device);
    QueueNotices(device->vNoticeNames, false);
    VTQ_COMMON::Trace("sim: device %u unplugged: %s", device->nId, device->strName.c_str());
}

bool CSimHidBackend::IsPresent(SimDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    return device && device->bPresent;
}

std::shared_ptr<CSimHidBackend::DEVICE> CSimHidBackend::FindDevice(SimDeviceId id) const
{
    for (const auto& d : m_vDevices)
        if (d->nId == id)
            return d;
    for (const auto& d : m_vRemoved)
        if (d->nId == id)
            return d;
    return nullptr;
}

std::shared_ptr<CSimChip> CSimHidBackend::Chip(SimDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    return device ? device->pChip : nullptr;
}

std::string CSimHidBackend::DeviceName(SimDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    return device ? device->strName : std::string();
}

std::string CSimHidBackend::InterfacePath(SimDeviceId id, uint32_t interfaceIndex) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    if (!device || interfaceIndex >= device->vPaths.size())
        return {};
    return device->vPaths[interfaceIndex];
}

void CSimHidBackend::AddExtraUsbName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_vExtraNames.push_back(name);
}

void CSimHidBackend::SetEnumerationHasIds(bool hasIds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bHasIds = hasIds;
}

void CSimHidBackend::SetEnumerationFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bEnumFails = fails;
}

void CSimHidBackend::SetDeviceNameListFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bNamesFail = fails;
}

void CSimHidBackend::RefuseReportAt(SimDeviceId id, SIM_DIRECTION direction, uint32_t n, bool fromThenOn)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    if (!device)
        return;
    const size_t dir = static_cast<size_t>(direction);
    device->dwRefuseAt[dir] = n;
    device->bRefuseSticky[dir] = fromThenOn;
    device->dwDirCount[dir] = 0;
}

void CSimHidBackend::SetMasterBusy(SimDeviceId id, uint32_t polls)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    if (device)
        device->pChip->ForceBusy(polls);
}

void CSimHidBackend::RemoveAtExchange(SimDeviceId id, uint32_t n)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto device = FindDevice(id);
    if (!device)
        return;
    device->dwRemoveAt = n;
    device->dwExchangeCount = 0;
}

void CSimHidBackend::SetLatencyUs(uint32_t us)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_dwLatencyUs = us;
}

void CSimHidBackend::SetRecording(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bRecording = on;
}

std::vector<SIM_REPORT_RECORD> CSimHidBackend::Records() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_vRecords;
}

void CSimHidBackend::ClearRecords()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_vRecords.clear();
}

uint32_t CSimHidBackend::OpenCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_dwOpenCount;
}

void CSimHidBackend::ResetOpenCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_dwOpenCount = 0;
}

bool CSimHidBackend::EnumerateHidInterfaces(std::vector<HID_INTERFACE_INFO>& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bEnumFails)
        return false;
    out.clear();
    for (const auto& device : m_vDevices)
        for (const auto& path : device->vPaths) {
            HID_INTERFACE_INFO info;
            info.strPath = path;
            info.bHasIds = m_bHasIds;
            if (m_bHasIds) {
                info.wVID = device->wVID;
                info.wPID = device->wPID;
            }
            out.push_back(std::move(info));
        }
    return true;
}

HidHandle CSimHidBackend::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_dwOpenCount;
    auto it = m_mapPaths.find(path);
    if (it == m_mapPaths.end())
        return kInvalidHidHandle;
    const HidHandle handle = m_nNextHandle++;
    m_mapHandles[handle] = it->second;
    return handle;
}

void CSimHidBackend::Close(HidHandle handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_mapHandles.erase(handle);
}

const CSimHidBackend::OPEN_HANDLE* CSimHidBackend::FindHandle(HidHandle handle) const
{
    auto it = m_mapHandles.find(handle);
    return it == m_mapHandles.end() ? nullptr : &it->second;
}

bool CSimHidBackend::GetAttributes(HidHandle handle, uint16_t& vid, uint16_t& pid)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const OPEN_HANDLE* open = FindHandle(handle);
    if (!open || !open->pDevice->bPresent || !open->pDevice->vInterfaces[open->nInterface].bAttributesReadable)
        return false;
    vid = open->pDevice->wVID;
    pid = open->pDevice->wPID;
    return true;
}

bool CSimHidBackend::HasReportParser(HidHandle handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const OPEN_HANDLE* open = FindHandle(handle);
    return open && open->pDevice->bPresent && open->pDevice->vInterfaces[open->nInterface].bHasParser;
}

bool CSimHidBackend::GetReportLengths(HidHandle handle, uint32_t& inputLength, uint32_t& outputLength)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const OPEN_HANDLE* open = FindHandle(handle);
    if (!open || !open->pDevice->bPresent)
        return false;
    const SIM_INTERFACE& itf = open->pDevice->vInterfaces[open->nInterface];
    if (!itf.bHasParser || !itf.bCapsReadable)
        return false;
    InterfaceLengths(itf, inputLength, outputLength);
    return true;
}

bool CSimHidBackend::SetOutputReport(HidHandle handle, const uint8_t* data, size_t length)
{
    return Exchange(handle, SIM_DIRECTION::kOut, const_cast<uint8_t*>(data), length);
}

bool CSimHidBackend::GetInputReport(HidHandle handle, uint8_t* data, size_t length)
{
    return Exchange(handle, SIM_DIRECTION::kIn, data, length);
}

// data is only written for an input report.
bool CSimHidBackend::Exchange(HidHandle handle, SIM_DIRECTION direction, uint8_t* data, size_t length)
{
    uint32_t latencyUs = 0;
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const OPEN_HANDLE* open = FindHandle(handle);
        if (!open)
            return false;
        latencyUs = m_dwLatencyUs;
        DEVICE& device = *open->pDevice;
        const uint32_t nInterface = open->nInterface;
        accepted = ExchangeLocked(*open, direction, data, length);
        Record(device, nInterface, direction, accepted, data, length);
    }
    if (latencyUs != 0)
        m_Clock.SleepUs(latencyUs);
    return accepted;
}

bool CSimHidBackend::ExchangeLocked(const OPEN_HANDLE& open, SIM_DIRECTION direction, uint8_t* data, size_t length)
{
    // Copied: an unplug below may drop the last other owner of the device.
    const std::shared_ptr<DEVICE> device = open.pDevice;
    if (!device->bPresent || data == nullptr)
        return false;
    if (device->dwRemoveAt != 0 && ++device->dwExchangeCount >= device->dwRemoveAt) {
        device->dwRemoveAt = 0;
        UnplugLocked(device);
        return false;
    }
    const size_t dir = static_cast<size_t>(direction);
    if (device->dwRefuseAt[dir] != 0) {
        const uint32_t count = ++device->dwDirCount[dir];
        if (count == device->dwRefuseAt[dir] || (device->bRefuseSticky[dir] && count > device->dwRefuseAt[dir]))
            return false;
    }
    const SIM_INTERFACE& itf = device->vInterfaces[open.nInterface];
    switch (itf.nKind) {
    case SIM_IF_KIND::kChip:
        return direction == SIM_DIRECTION::kOut
                   ? device->pChip->HandleOutputReport(itf.btReportType, itf.btReportId, data, length)
                   : device->pChip->HandleInputReport(itf.btReportType, itf.btReportId, data, length);
    case SIM_IF_KIND::kKeyboard:
        if (direction == SIM_DIRECTION::kOut)
            return length == kKeyboardOutputLength;
        if (length != kKeyboardInputLength)
            return false;
        std::memset(data + 1, 0, length - 1);  // no key pressed
        return true;
    case SIM_IF_KIND::kRefuseAll:
    default:
        return false;
    }
}

void CSimHidBackend::Record(const DEVICE& device, uint32_t nInterface, SIM_DIRECTION direction, bool accepted,
                            const uint8_t* data, size_t length)
{
    if (!m_bRecording)
        return;
    SIM_REPORT_RECORD& rec = m_vRecords.emplace_back();
    rec.nDevice = device.nId;
    rec.nInterface = nInterface;
    rec.nDirection = direction;
    rec.bAccepted = accepted;
    rec.dwLength = static_cast<uint32_t>(length);
    if (data != nullptr)
        std::memcpy(rec.btData.data(), data, std::min(length, kRecordedBytes));
}

bool CSimHidBackend::ListUsbDeviceNames(std::vector<std::string>& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bNamesFail)
        return false;
    out.clear();
    for (const auto& device : m_vDevices)
        out.push_back(device->strName);
    out.insert(out.end(), m_vExtraNames.begin(), m_vExtraNames.end());
    return true;
}

}  // namespace VTQ_SIM
