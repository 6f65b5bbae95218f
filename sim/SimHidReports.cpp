// What the device library calls on the simulated backend: enumeration, opens,
// the interface's capabilities and the report path.
#include <charconv>
#include <cstring>

#include "sim/SimHidBackend.h"
#include "sim/SimFaults.h"
#include "sim/SimHidDevice.h"

namespace VTQ_SIM {

using USBHID_MGR::HID_INTERFACE_INFO;
using USBHID_MGR::HidHandle;
using USBHID_MGR::kInvalidHidHandle;

namespace {

// Serves the device library's calls on the simulated devices. Enumeration lists paths, Open turns
// a path into a handle that names a slot and its generation, and the later calls resolve that
// handle through FindSlot under m_Mutex. Both report directions meet in Exchange, which lets
// ExchangeLocked apply the faults and ask the chip, records the outcome, and then spends the wire
// time with the lock released. A handle outlives the unplugging of its device but gets only
// failures from then on.
constexpr uint32_t kKeyboardInputLength = 8;
constexpr uint32_t kKeyboardOutputLength = 2;
constexpr char kPathPrefix[] = "sim/";
// A handle carries the slot's generation in its upper 32 bits and the slot index plus one in the
// lower 32.
constexpr unsigned kHandleSlotBits = 32;
constexpr uint64_t kHandleSlotMask = 0xFFFFFFFFu;

// A refuse-all interface reports the lengths of a chip of its type, so it looks like a chip until
// a report is tried.
void InterfaceLengths(const SIM_INTERFACE& itf, uint32_t& in, uint32_t& out)
{
    if (itf.nKind == SIM_IF_KIND::kKeyboard) {
        in = kKeyboardInputLength;
        out = kKeyboardOutputLength;
        return;
    }
    in = out = static_cast<uint32_t>(ReportLengthOfType(itf.btReportType));
}

// "sim/<number>/<interface>"; false for anything else.
bool ParsePath(const std::string& path, uint32_t& device, uint32_t& itf)
{
    // The array's size counts the terminating zero, so the prefix is 4 characters, not 5.
    const size_t prefix = sizeof kPathPrefix - 1;
    if (path.compare(0, prefix, kPathPrefix) != 0)
        return false;
    const char* p = path.data() + prefix;
    const char* end = path.data() + path.size();
    auto r = std::from_chars(p, end, device);
    // The test for the end comes before the dereference, so "sim/7" is turned down without reading
    // past the text. A number too large for 32 bits sets the error code and fails as well.
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/')
        return false;
    r = std::from_chars(r.ptr + 1, end, itf);
    // The interface number must use up the rest of the text; "sim/7/0x" fails here.
    return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

bool CSimHidBackend::EnumerateHidInterfaces(std::vector<HID_INTERFACE_INFO>& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A failure leaves the caller's list as it was; it is cleared only once success is certain.
    if (m_bEnumFails)
        return false;
    out.clear();
    for (const DEVICE* device : m_vPresent)
        for (size_t i = 0; i < device->vPaths.size(); ++i) {
            HID_INTERFACE_INFO& info = out.emplace_back();
            info.strPath = device->vPaths[i];
            info.strPlace = device->strPlace;
            // With IDs switched off, an entry carries just its path and place, and the lengths are
            // withheld too, so the caller has to open the interface to learn them.
            info.bHasIds = m_bHasIds;
            if (m_bHasIds) {
                // What the kernel publishes without an open: the IDs and, where the
                // interface has a readable descriptor, its report lengths.
                info.wVID = device->wVID;
                info.wPID = device->wPID;
                const SIM_INTERFACE& itf = device->vInterfaces[i];
                if (itf.bHasParser && itf.bCapsReadable) {
                    info.bHasLengths = true;
                    InterfaceLengths(itf, info.dwInputLength, info.dwOutputLength);
                }
            }
        }
    return true;
}

HidHandle CSimHidBackend::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_dwOpenCount;
    uint32_t id = 0, itf = 0;
    if (!ParsePath(path, id, itf))
        return kInvalidHidHandle;
    // ParsePath accepts leading zeros, so the number alone does not prove that the path is one
    // that was listed; the check below compares the whole text.
    DEVICE* device = FindDevice(id);
    // The path must be the canonical one ("sim/01/0" is no path of ours).
    if (!device || !device->bPresent || itf >= device->vPaths.size() || device->vPaths[itf] != path)
        return kInvalidHidHandle;
    uint32_t slot;
    // Closed slots are reused before the table grows, so its size follows the largest number of
    // handles open at once.
    if (!m_vFreeSlots.empty()) {
        slot = m_vFreeSlots.back();
        m_vFreeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(m_vSlots.size());
        m_vSlots.emplace_back();
    }
    OPEN_SLOT& s = m_vSlots[slot];
    s.pDevice = device;
    // This count keeps a released record alive until Close has run for each handle.
    ++device->nOpenHandles;
    s.nInterface = itf;
    // A new generation for each open makes old handles to the same slot fail. Slot 0 first yields
    // (1 << 32) | 1; after a close and reopen it yields (2 << 32) | 1, and the first value no
    // longer matches.
    ++s.dwGeneration;
    return static_cast<HidHandle>((uint64_t(s.dwGeneration) << kHandleSlotBits) | (slot + 1u));
}

// The pointer returned is good only while m_Mutex stays held, because an Open may grow m_vSlots
// and move the slots.
CSimHidBackend::OPEN_SLOT* CSimHidBackend::FindSlot(HidHandle handle)
{
    if (handle <= 0)
        return nullptr;
    const uint64_t h = static_cast<uint64_t>(handle);
    // A lower half of 0 wraps to the largest 64-bit value here and is caught by the range check
    // below.
    const uint64_t slot = (h & kHandleSlotMask) - 1;
    if (slot >= m_vSlots.size())
        return nullptr;
    OPEN_SLOT& s = m_vSlots[slot];
    if (s.pDevice == nullptr || s.dwGeneration != (h >> kHandleSlotBits))
        return nullptr;
    return &s;
}

void CSimHidBackend::Close(HidHandle handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    OPEN_SLOT* s = FindSlot(handle);
    if (!s)
        return;
    DEVICE& device = *s->pDevice;
    // The slot is freed before the device is considered for removal, since ForgetIfUnusedLocked
    // may destroy the record. Closing a handle twice is harmless to the count: the null pointer
    // makes FindSlot fail the second time.
    s->pDevice = nullptr;
    m_vFreeSlots.push_back(static_cast<uint32_t>(s - m_vSlots.data()));
    --device.nOpenHandles;
    ForgetIfUnusedLocked(device);
}

bool CSimHidBackend::GetAttributes(HidHandle handle, uint16_t& vid, uint16_t& pid)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const OPEN_SLOT* s = FindSlot(handle);
    if (!s || !s->pDevice->bPresent || !s->pDevice->vInterfaces[s->nInterface].bAttributesReadable)
        return false;
    vid = s->pDevice->wVID;
    pid = s->pDevice->wPID;
    return true;
}

bool CSimHidBackend::HasReportParser(HidHandle handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const OPEN_SLOT* s = FindSlot(handle);
    return s && s->pDevice->bPresent && s->pDevice->vInterfaces[s->nInterface].bHasParser;
}

bool CSimHidBackend::GetReportLengths(HidHandle handle, uint32_t& inputLength, uint32_t& outputLength)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const OPEN_SLOT* s = FindSlot(handle);
    if (!s || !s->pDevice->bPresent)
        return false;
    const SIM_INTERFACE& itf = s->pDevice->vInterfaces[s->nInterface];
    // The same two flags decide whether enumeration publishes the lengths, so the two ways of
    // asking agree.
    if (!itf.bHasParser || !itf.bCapsReadable)
        return false;
    InterfaceLengths(itf, inputLength, outputLength);
    return true;
}

bool CSimHidBackend::SetOutputReport(HidHandle handle, const uint8_t* data, size_t length)
{
    // The out direction never writes through the pointer.
    return Exchange(handle, SIM_DIRECTION::kOut, const_cast<uint8_t*>(data), length);
}

bool CSimHidBackend::GetInputReport(HidHandle handle, uint8_t* data, size_t length)
{
    return Exchange(handle, SIM_DIRECTION::kIn, data, length);
}

bool CSimHidBackend::Exchange(HidHandle handle, SIM_DIRECTION direction, uint8_t* data, size_t length)
{
    uint64_t latencyUs = 0;
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const OPEN_SLOT* s = FindSlot(handle);
        if (!s)
            return false;
        // A device's own latency wins over the backend's. It is passed on by reference because a
        // late fault adds to it: 125 us with the default 250 ms becomes 250125 us.
        latencyUs = s->pDevice->dwLatencyUs != 0 ? s->pDevice->dwLatencyUs : m_dwLatencyUs;
        accepted = ExchangeLocked(*s->pDevice, s->nInterface, direction, data, length, latencyUs);
        // Recorded after the exchange, so an input report shows the bytes the caller's buffer ends
        // up with. The device is still valid even if it was just unplugged, because unplugging
        // leaves the record in place.
        Record(*s->pDevice, s->nInterface, direction, accepted, data, length);
    }
    // The wire time is spent without the lock, so a plugging thread is not held up.
    if (latencyUs != 0)
        m_Clock.SleepUs(static_cast<uint32_t>(latencyUs));
    return accepted;
}

// Called with m_Mutex held. The checks run from presence, through the counted removal and refusal,
// to the seeded faults and finally the interface itself; a report stopped at one stage does not
// advance the counters of later ones.
bool CSimHidBackend::ExchangeLocked(DEVICE& device, uint32_t nInterface, SIM_DIRECTION direction, uint8_t* data,
                                    size_t length, uint64_t& latencyUs)
{
    if (!device.bPresent || data == nullptr)
        return false;
    // A device unplugged behind the backend's back answers nothing from then on,
    // even if something with the same IDs has been plugged in since.
    if (device.fnStillPlugged && !device.fnStillPlugged()) {
        UnplugLocked(device);
        return false;
    }
    // With a removal set at 3, two exchanges go on and the third unplugs the device. The counter
    // moves only while a removal is set.
    if (device.dwRemoveAt != 0 && ++device.dwExchangeCount >= device.dwRemoveAt) {
        device.dwRemoveAt = 0;
        UnplugLocked(device);
        return false;
    }
    const size_t dir = static_cast<size_t>(direction);
    if (device.dwRefuseAt[dir] != 0) {
        // The count goes on after a single refusal, which is why equality refuses just the one
        // report and the sticky flag is needed for those after it.
        const uint32_t count = ++device.dwDirCount[dir];
        if (count == device.dwRefuseAt[dir] || (device.bRefuseSticky[dir] && count > device.dwRefuseAt[dir]))
            return false;
    }
    const SIM_INTERFACE& itf = device.vInterfaces[nInterface];
    SIM_REPORT_FAULT fault = SIM_REPORT_FAULT::kNone;
    uint32_t salt = 0;
    // The generator is asked for any kind of interface, so reports to a device's keyboard
    // interface also draw from its seeded sequence.
    if (device.pFaults)
        fault = device.pFaults->NextReport(direction == SIM_DIRECTION::kOut, salt);
    switch (fault) {
    case SIM_REPORT_FAULT::kReplug:
        // The due time is noted on the backend's clock, 200000 us ahead with the default of 200
        // ms; the unplug itself is then shared with the plain case.
        device.pFaults->NoteReplugAt(m_Clock.NowUs() + uint64_t(device.pFaults->Spec().dwReplugMs) * 1000);
        [[fallthrough]];
    case SIM_REPORT_FAULT::kUnplug:
        UnplugLocked(device);
        return false;
    case SIM_REPORT_FAULT::kRefuse:
    case SIM_REPORT_FAULT::kDrop:
        return false;
    case SIM_REPORT_FAULT::kLate:
        // Only the wire time changes; the report goes on to the interface and can still succeed.
        latencyUs += uint64_t(device.pFaults->Spec().dwLateMs) * 1000;
        break;
    default:
        break;
    }
    switch (itf.nKind) {
    case SIM_IF_KIND::kChip: {
        // A short garble is passed to the chip as no garble. The chip handles the request as
        // usual, and only the result is turned into a failure at the end.
        const SIM_GARBLE garble = fault == SIM_REPORT_FAULT::kGarbleValue      ? SIM_GARBLE::kValue
                                  : fault == SIM_REPORT_FAULT::kGarbleRegister ? SIM_GARBLE::kRegister
                                                                               : SIM_GARBLE::kNone;
        bool ok = direction == SIM_DIRECTION::kOut
                      ? device.pChip->HandleOutputReport(itf.btReportType, itf.btReportId, data, length)
                      : device.pChip->HandleInputReport(itf.btReportType, itf.btReportId, data, length, garble, salt);
        // Cells that cannot be reached any more (the chip file was cut short) are a
        // board that has gone: no answer from it is taken, from this one on.
        if (device.pChip->Eeprom().CellsLost()) {
            UnplugLocked(device);
            return false;
        }
        // A short report reached the host, which takes it for none.
        return ok && fault != SIM_REPORT_FAULT::kGarbleShort;
    }
    case SIM_IF_KIND::kKeyboard:
        if (direction == SIM_DIRECTION::kOut)
            return length == kKeyboardOutputLength;
        if (length != kKeyboardInputLength)
            return false;
        // The first byte, where a HID report carries its ID, is left as the caller set it.
        std::memset(data + 1, 0, length - 1);  // no key pressed
        return true;
    case SIM_IF_KIND::kRefuseAll:
    default:
        return false;
    }
}

// Gives one name per present device, however many interfaces it has, followed by the extra names,
// which have no device behind them.
bool CSimHidBackend::ListUsbDeviceNames(std::vector<std::string>& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bNamesFail)
        return false;
    out.clear();
    for (const DEVICE* device : m_vPresent)
        out.push_back(device->strName);
    out.insert(out.end(), m_vExtraNames.begin(), m_vExtraNames.end());
    return true;
}

}  // namespace VTQ_SIM
