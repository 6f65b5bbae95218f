// The report transport: opening an interface, the register frames of the three
// report types, the chip-ID read and the format probe.
#include <array>
#include <cstring>
#include <memory>

#include "common/Trace.h"
#include "devlib/UsbHidMgr.h"

namespace USBHID_MGR {

namespace {

constexpr uint8_t kFrameMarker = 0x60;   // byte 1 of every type 0 frame
constexpr uint8_t kType0Address = 0x10;  // type 0: frame carries an address
constexpr uint8_t kType0Data = 0x20;     // type 0: frame carries the data byte
constexpr uint8_t kType1Address = 0x90;
constexpr uint8_t kType1Data = 0xA0;
constexpr uint8_t kDataFrameTag = 0x01;  // byte before the tag of a data frame
constexpr uint8_t kType2CountFlag = 0x80;

using Report = std::array<uint8_t, kMaxReportLength>;

// Types 1 and 2 with report ID 0 are refused before anything is sent (type 0 ignores the ID).
int CheckReportId(uint8_t reportType, uint8_t reportId)
{
    if (reportId == 0 && reportType == kReportType1)
        return kRegType1WithoutReportId;
    if (reportId == 0 && reportType == kReportType2)
        return kRegType2WithoutReportId;
    return kRegOk;
}

bool IsKnownReportType(uint8_t reportType) { return reportType <= kReportType2; }

// The address frame: the whole request of a read and the first report of a write
// in types 0 and 1; the request of a type 2 read when no data is given.
size_t BuildAddressFrame(Report& rep, uint16_t address, uint8_t reportType, uint8_t reportId)
{
    rep.fill(0);
    const auto aL = static_cast<uint8_t>(address & 0xFF);
    const auto aH = static_cast<uint8_t>(address >> 8);
    switch (reportType) {
    case kReportType0:
        rep[1] = kFrameMarker;
        rep[2] = aL;
        rep[3] = aH;
        rep[4] = kType0Address;
        return kReportLength0;
    case kReportType1:
        rep[0] = reportId;
        rep[1] = aL;
        rep[2] = aH;
        rep[3] = kType1Address;
        return kReportLength1;
    default:
        rep[0] = reportId;
        rep[1] = aL;
        rep[2] = aH;
        rep[7] = kType2CountFlag;
        return kReportLength2;
    }
}

}  // namespace

uint32_t CUsbHidMgr::WantedOutputLength(uint8_t reportType)
{
    switch (reportType) {
    case kReportType0:
        return kReportLength0;
    case kReportType1:
        return kReportLength1;
    case kReportType2:
        return kReportLength2;
    default:
        return reportType;
    }
}

HidHandle CUsbHidMgr::OpenMatching(const std::vector<HID_INTERFACE_INFO>& interfaces, uint16_t vid, uint16_t pid,
                                   bool bCheckLength, uint32_t wantedLength, size_t* pIndex)
{
    for (size_t i = 0; i < interfaces.size(); ++i) {
        const HID_INTERFACE_INFO& info = interfaces[i];
        // An interface the enumeration already names as another device's is no
        // candidate: opening it would only cost time (and disturb its owner). The
        // attributes are still read after the open, so the order of the interfaces
        // taken stays the enumeration's.
        if (info.bHasIds && (info.wVID != vid || info.wPID != pid))
            continue;
        // Likewise an interface whose report length the enumeration already tells
        // apart: a device that is no chip then costs no open at all.
        if (bCheckLength && info.bHasLengths && info.dwOutputLength != wantedLength)
            continue;
        HidHandle handle = m_pBackend->Open(info.strPath);
        if (handle == kInvalidHidHandle)
            continue;
        uint16_t wVid = 0;
        uint16_t wPid = 0;
        if (!m_pBackend->GetAttributes(handle, wVid, wPid) || wVid != vid || wPid != pid) {
            m_pBackend->Close(handle);
            continue;
        }
        uint32_t dwIn = 0;
        uint32_t dwOut = 0;
        if (!bCheckLength || (m_pBackend->HasReportParser(handle) &&
                              m_pBackend->GetReportLengths(handle, dwIn, dwOut) && dwOut == wantedLength)) {
            if (pIndex != nullptr)
                *pIndex = i;
            return handle;
        }
        m_pBackend->Close(handle);
    }
    return kInvalidHidHandle;
}

HidHandle CUsbHidMgr::OpenHidDevice(uint16_t vid, uint16_t pid, uint8_t reportType, std::string* pPath)
{
    std::vector<HID_INTERFACE_INFO> interfaces;
    if (!EnumeratePlaced(interfaces))
        return kInvalidHidHandle;
    size_t index = 0;
    const HidHandle handle = OpenMatching(interfaces, vid, pid, true, WantedOutputLength(reportType), &index);
    if (handle != kInvalidHidHandle && pPath != nullptr)
        *pPath = interfaces[index].strPath;
    return handle;
}

HidHandle CUsbHidMgr::OpenAnyHidInterface(uint16_t vid, uint16_t pid)
{
    std::vector<HID_INTERFACE_INFO> interfaces;
    if (!EnumeratePlaced(interfaces))
        return kInvalidHidHandle;
    return OpenMatching(interfaces, vid, pid, false, 0);
}

void CUsbHidMgr::CloseHidDevice(HidHandle handle)
{
    if (handle != kInvalidHidHandle)
        m_pBackend->Close(handle);
}

int CUsbHidMgr::WriteRegister(HidHandle handle, uint16_t address, const uint8_t* data, uint8_t count,
                              uint8_t reportType, uint8_t reportId)
{
    if (int r = CheckReportId(reportType, reportId); r != kRegOk)
        return r;
    if (!IsKnownReportType(reportType))
        return kRegFirstReportRefused;
    const uint8_t d0 = data != nullptr ? data[0] : 0;
    Report rep;
    const size_t len = BuildAddressFrame(rep, address, reportType, reportId);
    if (reportType == kReportType2) {
        const uint8_t n = count < kMaxDataBytesPerReport ? count : kMaxDataBytesPerReport;
        if (data != nullptr)
            std::memcpy(&rep[3], data, n);
        rep[7] = static_cast<uint8_t>(count | kType2CountFlag);
    }
    if (!m_pBackend->SetOutputReport(handle, rep.data(), len))
        return kRegFirstReportRefused;
    if (reportType == kReportType2)
        return kRegOk;

    rep.fill(0);
    if (reportType == kReportType0) {
        rep[1] = kFrameMarker;
        rep[2] = d0;
        rep[3] = kDataFrameTag;
        rep[4] = kType0Data;
    } else {
        rep[0] = reportId;
        rep[1] = d0;
        rep[2] = kDataFrameTag;
        rep[3] = kType1Data;
    }
    if (!m_pBackend->SetOutputReport(handle, rep.data(), len))
        return kRegSecondReportRefused;
    return kRegOk;
}

int CUsbHidMgr::ReadRegister(HidHandle handle, uint16_t address, uint8_t* data, uint8_t count, uint8_t reportType,
                             uint8_t reportId)
{
    if (int r = CheckReportId(reportType, reportId); r != kRegOk)
        return r;
    if (!IsKnownReportType(reportType))
        return kRegFirstReportRefused;
    Report rep;
    const size_t len = BuildAddressFrame(rep, address, reportType, reportId);
    if (!m_pBackend->SetOutputReport(handle, rep.data(), len))
        return kRegFirstReportRefused;

    rep.fill(0);
    rep[0] = reportType == kReportType0 ? 0 : reportId;
    if (!m_pBackend->GetInputReport(handle, rep.data(), len))
        return kRegInputReportMissing;
    if (data == nullptr)
        return kRegOk;
    switch (reportType) {
    case kReportType0:
        data[0] = rep[2];
        break;
    case kReportType1:
        data[0] = rep[1];
        break;
    default: {
        const uint8_t n = count < kMaxDataBytesPerReport ? count : kMaxDataBytesPerReport;
        std::memcpy(data, &rep[3], n);
        break;
    }
    }
    return kRegOk;
}

int CUsbHidMgr::ReadChipId(HidHandle handle, uint16_t& chipId, uint8_t reportType, uint8_t reportId)
{
    chipId = 0;
    uint8_t bt[2] = {0, 0};
    if (reportType == kReportType2) {
        if (int r = ReadRegister(handle, kRegChipIdHigh, bt, 2, reportType, reportId); r != kRegOk)
            return kStepChipIdHigh + r;
    } else {
        if (int r = ReadRegister(handle, kRegChipIdHigh, &bt[0], 1, reportType, reportId); r != kRegOk)
            return kStepChipIdHigh + r;
        if (int r = ReadRegister(handle, kRegChipIdLow, &bt[1], 1, reportType, reportId); r != kRegOk)
            return kStepChipIdLow + r;
    }
    chipId = static_cast<uint16_t>(bt[0] << 8 | bt[1]);
    return 0;
}

namespace {

struct PROBE_ATTEMPT {
    uint8_t btReportType;
    uint8_t btReportId;
    uint8_t btReportIdFlag;
    uint32_t dwOutputLength;
};

// The order matters: a type 0 interface is tried first, then 8-byte, then 4-byte reports.
constexpr PROBE_ATTEMPT kProbeAttempts[] = {
    {kReportType0, 0, 0, kReportLength0},
    {kReportType2, 1, 1, kReportLength2},
    {kReportType1, 1, 1, kReportLength1},
};
// Each attempt's type is the one its output report length stands for.
static_assert([] {
    for (const PROBE_ATTEMPT& at : kProbeAttempts)
        if (ReportTypeOfOutputLength(at.dwOutputLength) != at.btReportType)
            return false;
    return true;
}());

}  // namespace

int CUsbHidMgr::RunProbe(const std::vector<HID_INTERFACE_INFO>* pInterfaces, uint16_t vid, uint16_t pid,
                         uint16_t& chipId, PROBE_HIT* pHit)
{
    chipId = 0;
    // The three attempts walk one list of the present interfaces: a walk of the
    // platform's list costs far more than the attempt itself. A failed enumeration
    // leaves the list empty, so that every attempt fails as its open would.
    std::vector<HID_INTERFACE_INFO> own;
    if (pInterfaces == nullptr) {
        if (!EnumeratePlaced(own))
            own.clear();
        pInterfaces = &own;
    }
    for (int i = 0; i < static_cast<int>(std::size(kProbeAttempts)); ++i) {
        const PROBE_ATTEMPT& at = kProbeAttempts[i];
        size_t index = 0;
        HidHandle handle = OpenMatching(*pInterfaces, vid, pid, true, WantedOutputLength(at.btReportType), &index);
        if (handle == kInvalidHidHandle)
            continue;
        // The probe is a conversation of its own: never a report to a board another
        // program is talking to, and never one without the board's lock.
        const std::string& path = (*pInterfaces)[index].strPath;
        USB46XX_MGR::LOCK_ERROR lockError;
        std::unique_ptr<USB46XX_MGR::INamedMutex> lock = m_pBackend->OpenBoardLock(path, lockError);
        const int taken =
            lock ? lock->Lock(USB46XX_MGR::LOCK_WAIT{0, {}}, lockError) : static_cast<int>(USB46XX_MGR::kLockFailed);
        if (taken == USB46XX_MGR::kLockFailed) {
            VTQ_COMMON::Trace("probe: %s not asked, its lock cannot be had: %s", path.c_str(),
                              lockError.strReason.c_str());
            CloseHidDevice(handle);
            continue;
        }
        const bool bBusy = taken != USB46XX_MGR::kLockOk;
        const int r = bBusy ? 0 : ReadChipId(handle, chipId, at.btReportType, at.btReportId);
        if (!bBusy)
            lock->Unlock();
        const bool bFound = bBusy || (r == 0 && IsChipId(chipId));
        if (bBusy)
            VTQ_COMMON::Trace("probe: %s is busy (another program holds its lock)", path.c_str());
        if (bFound && pHit != nullptr) {
            pHit->nIndex = index;
            pHit->bBusy = bBusy;
            uint32_t dwOut = 0;
            pHit->bHasInputLength =
                m_pBackend->HasReportParser(handle) && m_pBackend->GetReportLengths(handle, pHit->dwInputLength, dwOut);
        }
        CloseHidDevice(handle);
        if (bFound)
            return i;
    }
    return -1;
}

uint8_t CUsbHidMgr::ProbeAttemptReportType(int attempt) { return kProbeAttempts[attempt].btReportType; }

uint8_t CUsbHidMgr::ProbeAttemptReportIdFlag(int attempt) { return kProbeAttempts[attempt].btReportIdFlag; }

bool CUsbHidMgr::ProbeChip(uint16_t vid, uint16_t pid) { return ProbeChipIn(nullptr, vid, pid); }

bool CUsbHidMgr::ProbeChipIn(const std::vector<HID_INTERFACE_INFO>* pInterfaces, uint16_t vid, uint16_t pid)
{
    uint16_t chipId = 0;
    return RunProbe(pInterfaces, vid, pid, chipId) >= 0;
}

int CUsbHidMgr::GetChipInformation(uint16_t vid, uint16_t pid, uint16_t& chipId, uint8_t& reportIdFlag,
                                   uint32_t& outputReportLength)
{
    uint16_t wChipId = 0;
    const int attempt = RunProbe(nullptr, vid, pid, wChipId);
    if (attempt < 0)
        return kChipNotFound;
    chipId = wChipId;
    reportIdFlag = kProbeAttempts[attempt].btReportIdFlag;
    outputReportLength = kProbeAttempts[attempt].dwOutputLength;
    return kChipFound;
}

int CUsbHidMgr::GetInputReportLength(uint16_t vid, uint16_t pid, uint32_t& length)
{
    // The report ID of a transfer must match the interface the transfer will use: a
    // board whose first interface is not the chip's would otherwise get the flag of
    // an interface that is never talked to.
    uint16_t chipId = 0;
    PROBE_HIT hit;
    if (RunProbe(nullptr, vid, pid, chipId, &hit) >= 0 && hit.bHasInputLength) {
        length = hit.dwInputLength;
        return kInputLengthOk;
    }
    HidHandle handle = OpenAnyHidInterface(vid, pid);
    if (handle == kInvalidHidHandle)
        return kInputLengthNoInterface;
    int result = kInputLengthOk;
    uint32_t dwIn = 0;
    uint32_t dwOut = 0;
    if (!m_pBackend->HasReportParser(handle))
        result = kInputLengthNoParser;
    else if (!m_pBackend->GetReportLengths(handle, dwIn, dwOut))
        result = kInputLengthNoCaps;
    else
        length = dwIn;
    CloseHidDevice(handle);
    return result;
}

void CUsbHidMgr::Delay(uint32_t ms)
{
    if (ms != 0)
        m_pClock->SleepMs(ms);
}

}  // namespace USBHID_MGR
