// The present-device search: USB device names, their vendor and product IDs, the
// chip probe or the device-ID group test, and the device list; boards by place.
#include <algorithm>
#include <array>
#include <cstdio>

#include "common/Trace.h"
#include "devlib/UsbHidMgr.h"

namespace USBHID_MGR {

namespace {

constexpr size_t kIdDigits = 4;
constexpr std::string_view kUsbPrefix = "USB#";
constexpr char kWildcard = 'X';

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The name in upper case, cut to the 255 characters its buffer holds.
struct UPPER_NAME {
    std::array<char, kDeviceNameChars> szText{};
    size_t nLength = 0;

    explicit UPPER_NAME(std::string_view name)
    {
        nLength = name.size() < kDeviceNameChars - 1 ? name.size() : kDeviceNameChars - 1;
        for (size_t i = 0; i < nLength; ++i) {
            // A name is text: an embedded zero ends it, as it would end a C string.
            if (name[i] == '\0') {
                nLength = i;
                break;
            }
            szText[i] = ToUpper(name[i]);
        }
    }
    std::string_view View() const { return {szText.data(), nLength}; }
};

// Up to four characters after the tag, or npos when the tag is missing.
std::string_view IdField(std::string_view upper, std::string_view tag)
{
    const size_t at = upper.find(tag);
    if (at == std::string_view::npos)
        return {};
    return upper.substr(at + tag.size(), kIdDigits);
}

// Hexadecimal up to the first character that is not a hex digit.
uint16_t HexPrefix(std::string_view digits)
{
    uint16_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0)
            break;
        value = static_cast<uint16_t>(value << 4 | v);
    }
    return value;
}

bool IsUsbName(std::string_view name)
{
    if (name.size() <= kUsbPrefix.size())
        return false;
    for (size_t i = 0; i < kUsbPrefix.size(); ++i)
        if (ToUpper(name[i]) != kUsbPrefix[i])
            return false;
    return true;
}

// Interfaces whose IDs the enumeration does not tell may be of any pair.
bool PlaceHasPair(const std::vector<HID_INTERFACE_INFO>& interfaces, uint16_t vid, uint16_t pid)
{
    for (const HID_INTERFACE_INFO& info : interfaces)
        if (!info.bHasIds || (info.wVID == vid && info.wPID == pid))
            return true;
    return false;
}

bool MatchesPattern(uint16_t value, const std::string& pattern)
{
    char digits[kIdDigits + 1];
    std::snprintf(digits, sizeof(digits), "%.4X", value);
    if (pattern.size() != kIdDigits)
        return false;
    for (size_t i = 0; i < kIdDigits; ++i)
        if (pattern[i] != kWildcard && pattern[i] != digits[i])
            return false;
    return true;
}

}  // namespace

int CUsbHidMgr::ParseDeviceIds(std::string_view name, uint16_t& vid, uint16_t& pid)
{
    vid = 0;
    pid = 0;
    const UPPER_NAME upper(name);
    const std::string_view text = upper.View();
    if (text.find("VID_") == std::string_view::npos)
        return kParseNoVid;
    vid = HexPrefix(IdField(text, "VID_"));
    if (text.find("PID_") == std::string_view::npos)
        return kParseNoPid;
    pid = HexPrefix(IdField(text, "PID_"));
    return kParseOk;
}

int CUsbHidMgr::ParseDeviceIdPatterns(std::string_view text, std::string& vidText, std::string& pidText)
{
    vidText.clear();
    pidText.clear();
    const UPPER_NAME upper(text);
    const std::string_view view = upper.View();
    if (view.find("VID_") == std::string_view::npos)
        return kParseNoVid;
    vidText = IdField(view, "VID_");
    if (view.find("PID_") == std::string_view::npos)
        return kParseNoPid;
    pidText = IdField(view, "PID_");
    return kParseOk;
}

bool CUsbHidMgr::IsDeviceInGroup(const DEVICEID_MGR::CDeviceIdMgr& group, uint16_t vid, uint16_t pid)
{
    std::string vidPattern;
    std::string pidPattern;
    for (const auto& entry : group.AcceptedEntries()) {
        if (ParseDeviceIdPatterns(entry.first, vidPattern, pidPattern) != kParseOk)
            continue;
        if (MatchesPattern(vid, vidPattern) && MatchesPattern(pid, pidPattern))
            return true;
    }
    return false;
}

bool CUsbHidMgr::DeviceListContains(const _DEVICE_LIST& list, uint16_t vid, uint16_t pid)
{
    const int count = DeviceListCount(list);
    for (int i = 0; i < count; ++i)
        if (list.VID[i] == vid && list.PID[i] == pid)
            return true;
    return false;
}

bool CUsbHidMgr::DeviceListAppend(_DEVICE_LIST& list, uint16_t vid, uint16_t pid)
{
    if (list.Number >= kMaxDeviceListEntries || DeviceListContains(list, vid, pid))
        return false;
    list.VID[list.Number] = vid;
    list.PID[list.Number] = pid;
    ++list.Number;
    return true;
}

template <typename Keep>
int CUsbHidMgr::SearchNames(_DEVICE_LIST& list, Keep keep)
{
    std::vector<std::string> names;
    if (!m_pBackend->ListUsbDeviceNames(names)) {
        VTQ_COMMON::Trace("device search: the device names cannot be listed");
        return kSearchNoDeviceNames;
    }
    // At one place, only the pairs of that board's interfaces are present.
    std::vector<HID_INTERFACE_INFO> placed;
    const bool bAtPlace = !m_strPlace.empty();
    if (bAtPlace && !EnumeratePlaced(placed))
        placed.clear();
    for (const std::string& name : names) {
        if (list.Number >= kMaxDeviceListEntries) {
            VTQ_COMMON::Trace("device search: list full at %d entries", kMaxDeviceListEntries);
            break;
        }
        if (!IsUsbName(name))
            continue;
        uint16_t vid = 0;
        uint16_t pid = 0;
        if (ParseDeviceIds(name, vid, pid) != kParseOk)
            continue;
        // A pair already stored cannot change the list; testing it again under another
        // of its names would only cost probes.
        if (DeviceListContains(list, vid, pid))
            continue;
        if (bAtPlace && !PlaceHasPair(placed, vid, pid))
            continue;
        if (keep(vid, pid))
            DeviceListAppend(list, vid, pid);
    }
    return kSearchOk;
}

int CUsbHidMgr::SearchByChipProbe(_DEVICE_LIST& list)
{
    // One walk of the present HID interfaces serves every probe of the search; the
    // names are listed once at its start as well, so an interface arriving later is
    // missed either way and one that leaves simply fails to open.
    std::vector<HID_INTERFACE_INFO> interfaces;
    bool bListed = false;
    return SearchNames(list, [&](uint16_t vid, uint16_t pid) {
        if (!bListed) {
            if (!EnumeratePlaced(interfaces))
                interfaces.clear();
            bListed = true;
        }
        return ProbeChipIn(&interfaces, vid, pid);
    });
}

int CUsbHidMgr::SearchByDeviceIdGroup(const DEVICEID_MGR::CDeviceIdMgr& group, _DEVICE_LIST& list)
{
    return SearchNames(list, [&group](uint16_t vid, uint16_t pid) { return IsDeviceInGroup(group, vid, pid); });
}

bool CUsbHidMgr::EnumeratePlaced(std::vector<HID_INTERFACE_INFO>& out)
{
    if (!m_pBackend->EnumerateHidInterfaces(out))
        return false;
    for (HID_INTERFACE_INFO& info : out)
        if (info.strPlace.empty())
            info.strPlace = info.strPath;
    if (!m_strPlace.empty())
        std::erase_if(out, [this](const HID_INTERFACE_INFO& info) { return info.strPlace != m_strPlace; });
    return true;
}

int CUsbHidMgr::SearchBoards(std::vector<BOARD_INFO>& boards)
{
    boards.clear();
    std::vector<HID_INTERFACE_INFO> all;
    if (!EnumeratePlaced(all)) {
        VTQ_COMMON::Trace("board search: the HID interfaces cannot be listed");
        return kSearchNoDeviceNames;
    }
    // Places in the order their first interface is listed; each is probed on its own
    // interfaces only, so two boards of one pair are two entries.
    std::vector<std::string> places;
    for (const HID_INTERFACE_INFO& info : all)
        if (std::find(places.begin(), places.end(), info.strPlace) == places.end())
            places.push_back(info.strPlace);
    for (const std::string& place : places) {
        std::vector<HID_INTERFACE_INFO> own;
        for (const HID_INTERFACE_INFO& info : all)
            if (info.strPlace == place)
                own.push_back(info);
        // The board's pair: as the enumeration names it, else as the first interface
        // that opens says.
        uint16_t vid = 0;
        uint16_t pid = 0;
        bool bPair = false;
        for (const HID_INTERFACE_INFO& info : own) {
            if (info.bHasIds) {
                vid = info.wVID;
                pid = info.wPID;
                bPair = true;
                break;
            }
        }
        for (size_t i = 0; !bPair && i < own.size(); ++i) {
            const HidHandle handle = m_pBackend->Open(own[i].strPath);
            if (handle == kInvalidHidHandle)
                continue;
            bPair = m_pBackend->GetAttributes(handle, vid, pid);
            m_pBackend->Close(handle);
        }
        if (!bPair)
            continue;
        uint16_t chipId = 0;
        PROBE_HIT hit;
        const int attempt = RunProbe(&own, vid, pid, chipId, &hit);
        if (attempt < 0)
            continue;
        BOARD_INFO& board = boards.emplace_back();
        board.wVID = vid;
        board.wPID = pid;
        board.strPlace = place;
        board.strNode = own[hit.nIndex].strPath;
        board.strSerial = own[hit.nIndex].strSerial;
        board.bBusy = hit.bBusy;
        board.btReportType = ProbeAttemptReportType(attempt);
        board.dwInputLength = hit.bHasInputLength ? hit.dwInputLength : 0;
        // As the window derives the flag; an unreadable length leaves it to the probe.
        board.btReportId =
            hit.bHasInputLength ? ReportIdFlagOfInputLength(board.dwInputLength) : ProbeAttemptReportIdFlag(attempt);
    }
    VTQ_COMMON::Trace("board search: %zu board(s) at %zu place(s)", boards.size(), places.size());
    return kSearchOk;
}

std::vector<std::string> CUsbHidMgr::BoardInterfaces(uint16_t vid, uint16_t pid, std::string* pPlace)
{
    std::vector<std::string> paths;
    std::vector<HID_INTERFACE_INFO> all;
    // No pair (nothing selected yet): no board to lock.
    if ((vid == 0 && pid == 0) || !EnumeratePlaced(all))
        return paths;
    // Whether an interface is one of the pair's that could speak a chip's reports,
    // told from the enumeration where it can be, else from an open (no report sent).
    auto isCandidate = [&](const HID_INTERFACE_INFO& info) {
        if (info.bHasIds && (info.wVID != vid || info.wPID != pid))
            return false;
        auto chipLength = [](uint32_t out) {
            return out == kReportLength0 || out == kReportLength1 || out == kReportLength2;
        };
        if (info.bHasIds && info.bHasLengths)
            return chipLength(info.dwOutputLength);
        const HidHandle handle = m_pBackend->Open(info.strPath);
        if (handle == kInvalidHidHandle)
            return false;
        uint16_t wVid = 0, wPid = 0;
        uint32_t dwIn = 0, dwOut = 0;
        const bool bPair = m_pBackend->GetAttributes(handle, wVid, wPid) && wVid == vid && wPid == pid;
        const bool bLength = info.bHasLengths ? chipLength(info.dwOutputLength)
                                              : m_pBackend->GetReportLengths(handle, dwIn, dwOut) && chipLength(dwOut);
        m_pBackend->Close(handle);
        return bPair && bLength;
    };
    std::string place;
    for (const HID_INTERFACE_INFO& info : all) {
        if (!place.empty() && info.strPlace != place)
            continue;
        if (!isCandidate(info))
            continue;
        place = info.strPlace;
        paths.push_back(info.strPath);
    }
    // One order for every program, so that two never wait on each other's halves.
    std::sort(paths.begin(), paths.end());
    if (pPlace != nullptr)
        *pPlace = place;
    return paths;
}

}  // namespace USBHID_MGR
