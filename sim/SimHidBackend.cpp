// Devices of the simulated backend: plugging, faults and the report record.
#include "sim/SimHidBackend.h"

#include <algorithm>
#include <cstdio>

#include "common/Trace.h"
#include "sim/SimHidDevice.h"

namespace VTQ_SIM {

// Keeps the records of simulated USB devices and the faults set on them. AddDevice builds a
// record, owned by the map and listed as present; unplugging only takes it off the present list
// and queues notices, and ReleaseDevice lets the record go once no handle is open on it. The
// setters store counters and switches under m_Mutex, which the report path reads under the same
// lock. Methods ending in Locked, and FindDevice and Record, expect the caller to hold that lock
// already, since it is not recursive.
std::vector<uint8_t> SIM_REPORT_RECORD::Bytes() const
{
    return std::vector<uint8_t>(btData.begin(), btData.begin() + std::min<size_t>(dwLength, kRecordedBytes));
}

CSimHidBackend::CSimHidBackend(VTQ_COMMON::IClock& clock) : m_Clock(clock) { InitNotifyFds(); }

// The source is told first, before CloseNotifyFds runs, so it learns of the end while the
// backend's members still exist.
CSimHidBackend::~CSimHidBackend()
{
    if (m_fnSourceGone)
        m_fnSourceGone();
    CloseNotifyFds();
}

SimDeviceId CSimHidBackend::AddDevice(const SIM_DEVICE_CONFIG& config)
{
    auto device = std::make_unique<DEVICE>();
    device->wVID = config.wVID;
    device->wPID = config.wPID;
    device->vInterfaces = config.vInterfaces;
    device->fnStillPlugged = config.fnStillPlugged;
    device->strLockFile = config.strLockFile;
    device->dwLatencyUs = config.dwLatencyUs;
    // The chip is built before the lock is taken, so its setup holds up no report of another
    // device.
    device->pChip = std::make_shared<CSimChip>(m_Clock, config.Chip, config.pEepromStorage);
    device->pFaults = config.Chip.pFaults;

    std::lock_guard<std::mutex> lock(m_Mutex);
    // Numbers only count up from 1, so 0 stays free for kNoSimDevice and a number is not handed
    // out again after a release.
    device->nId = m_nNextDevice++;
    std::string serial = config.strSerial;
    if (serial.empty()) {
        // Device 7 without a serial of its own becomes "SIM0007"; larger numbers simply grow past
        // four digits.
        char buf[24];
        std::snprintf(buf, sizeof buf, "SIM%04u", device->nId);
        serial = buf;
    }
    char ids[32];
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", config.wVID, config.wPID);
    device->strName = std::string("USB#") + ids + "#" + serial;
    device->strPlace = "sim:" + serial;
    for (size_t i = 0; i < device->vInterfaces.size(); ++i) {
        // With serial SIM0007, interface 0 gets a notice name ending in "&MI_00#SIM0007". Names
        // and paths share the index of vInterfaces, which the other methods rely on when they look
        // up an interface by its path index.
        char mi[32];
        std::snprintf(mi, sizeof mi, "&MI_%02zu#", i);
        device->vNoticeNames.push_back(std::string("HID#") + ids + mi + serial);
        // Short enough for the string's own buffer: enumeration copies it often.
        device->vPaths.push_back("sim/" + std::to_string(device->nId) + "/" + std::to_string(i));
    }
    // The reference is taken before the pointer moves into the map. The record itself stays at its
    // heap address, so the raw pointers in m_vPresent and in the open slots survive a rehash.
    DEVICE& added = *device;
    m_mapDevices.emplace(added.nId, std::move(device));
    m_vPresent.push_back(&added);
    if (config.bAnnounce)
        QueueNotices(added.vNoticeNames, added.strPlace, true);
    VTQ_COMMON::Trace("sim: device %u plugged: %s", added.nId, added.strName.c_str());
    return added.nId;
}

// The record and its chip stay in the map after this, so open handles and Chip() still find them;
// only ReleaseDevice starts their disposal.
bool CSimHidBackend::RemoveDevice(SimDeviceId id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DEVICE* device = FindDevice(id);
    if (!device || !device->bPresent)
        return false;
    UnplugLocked(*device);
    return true;
}

// Refuses a present device, because m_vPresent would otherwise keep a pointer to a record that may
// be erased. The chip reference dropped here is the backend's own; a caller still holding one from
// Chip() keeps the chip alive.
bool CSimHidBackend::ReleaseDevice(SimDeviceId id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DEVICE* device = FindDevice(id);
    if (!device || device->bPresent)
        return false;
    // The report path reaches the chip only while the device is present.
    device->pChip.reset();
    // Must be set before the check below, which erases only released records. If handles are still
    // open, the last Close repeats the check and erases the record then.
    device->bReleased = true;
    ForgetIfUnusedLocked(*device);
    return true;
}

// May destroy the record that the argument refers to, so callers must not touch the device after
// this returns.
void CSimHidBackend::ForgetIfUnusedLocked(const DEVICE& device)
{
    if (device.bReleased && device.nOpenHandles == 0)
        m_mapDevices.erase(device.nId);
}

size_t CSimHidBackend::DeviceCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_mapDevices.size();
}

// Does not check for presence itself: a second call for the same device would queue its removal
// notices twice, so callers test bPresent first.
void CSimHidBackend::UnplugLocked(DEVICE& device)
{
    device.bPresent = false;
    m_vPresent.erase(std::remove(m_vPresent.begin(), m_vPresent.end(), &device), m_vPresent.end());
    QueueNotices(device.vNoticeNames, device.strPlace, false);
    VTQ_COMMON::Trace("sim: device %u unplugged: %s", device.nId, device.strName.c_str());
}

CSimHidBackend::DEVICE* CSimHidBackend::FindDevice(SimDeviceId id) const
{
    const auto it = m_mapDevices.find(id);
    return it == m_mapDevices.end() ? nullptr : it->second.get();
}

bool CSimHidBackend::IsPresent(SimDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const DEVICE* device = FindDevice(id);
    return device && device->bPresent;
}

std::shared_ptr<CSimChip> CSimHidBackend::Chip(SimDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const DEVICE* device = FindDevice(id);
    return device ? device->pChip : nullptr;
}

std::string CSimHidBackend::DeviceName(SimDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const DEVICE* device = FindDevice(id);
    return device ? device->strName : std::string();
}

std::string CSimHidBackend::PlaceOf(SimDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const DEVICE* device = FindDevice(id);
    return device ? device->strPlace : std::string();
}

std::string CSimHidBackend::InterfacePath(SimDeviceId id, uint32_t interfaceIndex) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const DEVICE* device = FindDevice(id);
    if (!device || interfaceIndex >= device->vPaths.size())
        return {};
    return device->vPaths[interfaceIndex];
}

void CSimHidBackend::SetLockOpener(SimLockOpener opener)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_fnLockOpener = std::move(opener);
}

// Finds the device by comparing the path with those of every record kept, removed devices
// included. The lock file and the opener are copied out so that the opener runs without m_Mutex
// held and a slow one does not stall the report path.
std::unique_ptr<USB46XX_MGR::INamedMutex> CSimHidBackend::OpenBoardLock(const std::string& path,
                                                                        USB46XX_MGR::LOCK_ERROR& error)
{
    std::string lockFile;
    SimLockOpener opener;
    SimDeviceId id = kNoSimDevice;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& entry : m_mapDevices) {
            const DEVICE& device = *entry.second;
            if (std::find(device.vPaths.begin(), device.vPaths.end(), path) != device.vPaths.end()) {
                id = device.nId;
                lockFile = device.strLockFile;
                break;
            }
        }
        opener = m_fnLockOpener;
    }
    if (id == kNoSimDevice) {
        error.strLockFile = path;
        error.strReason = "no such device";
        return nullptr;
    }
    // One lock per device, whichever of its interfaces is asked for.
    if (!lockFile.empty() && opener)
        return opener(lockFile, error);
    // The backend's address is part of the name because each backend numbers its devices from 1;
    // without it, device 1 of two backends in one process would share a lock.
    char name[48];
    std::snprintf(name, sizeof name, "sim-device-%p-%u", static_cast<const void*>(this), id);
    return USB46XX_MGR::OpenProcessBoardLock(name);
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

// Setting a fault restarts the count for that direction. With n = 2 the next report passes and the
// second is refused; the third passes again unless fromThenOn is set. ExchangeLocked skips the
// count altogether while n is 0.
void CSimHidBackend::RefuseReportAt(SimDeviceId id, SIM_DIRECTION direction, uint32_t n, bool fromThenOn)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DEVICE* device = FindDevice(id);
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
    DEVICE* device = FindDevice(id);
    // A released device whose handles are still open has a record but no chip any more.
    if (device && device->pChip)
        device->pChip->ForceBusy(polls);
}

// Counts both directions together and restarts at each call; n = 0 cancels a removal not yet
// reached.
void CSimHidBackend::RemoveAtExchange(SimDeviceId id, uint32_t n)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DEVICE* device = FindDevice(id);
    if (!device)
        return;
    device->dwRemoveAt = n;
    device->dwExchangeCount = 0;
}

// Applies only to devices whose own dwLatencyUs is 0; Exchange picks between the two for each
// report.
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

// Returns a copy, so the caller can walk it while reports go on being added.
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

// Counts attempts: Open adds one before it looks at the path, so failed opens are included.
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

// Records accumulate until ClearRecords, and recording is on by default, so a long run should
// switch it off. Refused reports are recorded too, marked as not accepted.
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
    // The full length is kept even when the bytes are cut: a 64-byte report gives dwLength 64
    // while Bytes() returns 16.
    rec.dwLength = static_cast<uint32_t>(length);
    if (data != nullptr)
        std::copy_n(data, std::min(length, kRecordedBytes), rec.btData.begin());
}

}  // namespace VTQ_SIM
