// CUsbHidMgr: the HID report transport of the device library. Opens a chip's HID
// interface, carries single register reads and writes in the chip's three report
// formats, runs the I2C master sequences, searches the present chips and turns the
// backend's plug notices into calls of the installed handler. It keeps no chip state
// between calls: every operation opens what it needs and closes it before returning.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "devlib/BoardList.h"
#include "devlib/DeviceList.h"
#include "devlib/IHidBackend.h"
#include "devlib/UsbHidCodes.h"
#include "devlib/deviceid/DeviceIdMgr.h"

namespace USBHID_MGR {

// (total, done) of a transfer; the result is ignored.
using ProgressCallback = std::function<int(uint16_t total, uint16_t done)>;
// (vendor ID, product ID, window, message, event code, event data). The window is
// null; the event data points at the HID_NOTICE being handled.
using DeviceChangeHandler = std::function<int(uint16_t vid, uint16_t pid, void* window, uint32_t message,
                                              uint32_t eventCode, const void* eventData)>;

class CUsbHidMgr {
public:
    // A null backend behaves as a machine without HID interfaces or device names;
    // a null clock means the system clock. Registers the plug notice sink unless
    // bHearNotices is false.
    CUsbHidMgr(IHidBackend* pBackend, VTQ_COMMON::IClock* pClock, bool bHearNotices = true);
    // Withdraws the plug notice sink.
    ~CUsbHidMgr();
    CUsbHidMgr(const CUsbHidMgr&) = delete;
    CUsbHidMgr& operator=(const CUsbHidMgr&) = delete;

    // ---- Transport (HidTransport.cpp) ----------------------------------------------
    // The wanted output report length for a report type: 5, 4, 8; any other value is
    // taken as the length itself.
    static uint32_t WantedOutputLength(uint8_t reportType);
    // The first interface in enumeration order with this pair and the report type's
    // output length; kInvalidHidHandle when there is none. pPath, when given, learns
    // the interface's path.
    HidHandle OpenHidDevice(uint16_t vid, uint16_t pid, uint8_t reportType, std::string* pPath = nullptr);
    // The first interface with this pair, whatever its reports.
    HidHandle OpenAnyHidInterface(uint16_t vid, uint16_t pid);
    void CloseHidDevice(HidHandle handle);
    // 0..4, see kReg* in UsbHidCodes.h.
    int WriteRegister(HidHandle handle, uint16_t address, const uint8_t* data, uint8_t count, uint8_t reportType,
                      uint8_t reportId);
    int ReadRegister(HidHandle handle, uint16_t address, uint8_t* data, uint8_t count, uint8_t reportType,
                     uint8_t reportId);
    // 0, or kStepChipIdHigh / kStepChipIdLow plus the ReadRegister code.
    int ReadChipId(HidHandle handle, uint16_t& chipId, uint8_t reportType, uint8_t reportId);
    static bool IsChipId(uint16_t chipId) { return (chipId & kChipIdFamilyMask) == kChipIdFamily; }
    bool ProbeChip(uint16_t vid, uint16_t pid);
    // 0 found (outputs stored), 1 not found (outputs untouched).
    int GetChipInformation(uint16_t vid, uint16_t pid, uint16_t& chipId, uint8_t& reportIdFlag,
                           uint32_t& outputReportLength);
    // The input report length of the interface that answers the probe as the chip
    // (the one the transfers use); of the pair's first interface when none answers.
    // 0, -1 no interface, 1 no report parser, 2 no capabilities.
    int GetInputReportLength(uint16_t vid, uint16_t pid, uint32_t& length);
    void Delay(uint32_t ms);

    // ---- I2C sequences (I2CSequences.cpp, I2CReadByMode.cpp) --------------------------
    // Lean transfers (opt-in): within one ReadI2C or WriteI2C, the read and write of
    // 0x0008 are skipped when its bits 0 to 2 already hold what the next unit needs
    // (they change every 64 bytes in byte mode). Off as described by default.
    void SetLean(bool lean) { m_bLean = lean; }
    bool IsLean() const { return m_bLean; }

    // 0 idle, 1 status read failed, 2 busy after ten polls, -1 time limit passed.
    int WaitI2CIdle(HidHandle handle, uint32_t timeLimit, uint8_t reportType, uint8_t reportId);
    int ReadI2C(HidHandle handle, uint8_t reportType, uint8_t reportId, uint8_t dataMode, uint16_t startAddress,
                uint8_t* dest, uint16_t length, uint32_t timeLimit, const ProgressCallback& progress, uint32_t pause);
    int WriteI2C(HidHandle handle, uint8_t reportType, uint8_t reportId, uint8_t dataMode, uint16_t startAddress,
                 const uint8_t* src, uint16_t length, uint32_t timeLimit, const ProgressCallback& progress,
                 uint32_t pause);
    int ReadI2C_ByMode(HidHandle handle, uint8_t reportType, uint8_t reportId, uint8_t slaveAddress, uint8_t subAddress,
                       uint32_t autoIncrement, uint8_t dataMode, uint8_t* dest, uint32_t length, uint32_t timeLimit,
                       uint32_t pause);

    // ---- Search (DeviceSearch.cpp) ------------------------------------------------------
    // 0, or 1 when the device names cannot be listed (the list is then left alone).
    int SearchByChipProbe(_DEVICE_LIST& list);
    int SearchByDeviceIdGroup(const DEVICEID_MGR::CDeviceIdMgr& group, _DEVICE_LIST& list);
    // 0 both found, 1 no "VID_", 2 no "PID_". Reads at most 255 characters of the name.
    static int ParseDeviceIds(std::string_view name, uint16_t& vid, uint16_t& pid);
    // As ParseDeviceIds, keeping up to four upper-case characters of each as text.
    static int ParseDeviceIdPatterns(std::string_view text, std::string& vidText, std::string& pidText);
    static bool IsDeviceInGroup(const DEVICEID_MGR::CDeviceIdMgr& group, uint16_t vid, uint16_t pid);
    // True when the pair is among the first count entries (count read as at most 128).
    static bool DeviceListContains(const _DEVICE_LIST& list, uint16_t vid, uint16_t pid);
    // Appends a pair unless it is there or the list is full; true when it is stored now.
    static bool DeviceListAppend(_DEVICE_LIST& list, uint16_t vid, uint16_t pid);

    // ---- Places (DeviceSearch.cpp) ------------------------------------------------------
    // From now on only the board at `place` exists for this transport (enumeration,
    // searches, opens, probes, plug notices); empty: every board.
    void SetPlace(std::string place) { m_strPlace = std::move(place); }
    // The place set by SetPlace; empty when every board is addressed.
    const std::string& Place() const { return m_strPlace; }
    // Every board (one per place) that answers as a chip, in enumeration order; no
    // device I/O beyond the probes. A board whose lock another program holds is not
    // probed: it is listed from its report lengths, as busy. 0, or 1 when the
    // interfaces cannot be listed.
    int SearchBoards(std::vector<BOARD_INFO>& boards);
    // The interfaces a conversation with the pair's board must lock before its first
    // report: every interface of the pair whose output report length is a chip's, at
    // the place of the first such interface in enumeration order (at the set place, when
    // one is set). No reports are sent. Empty when the pair has no such interface (or
    // the interfaces cannot be listed); pPlace, when given, learns the board's place.
    std::vector<std::string> BoardInterfaces(uint16_t vid, uint16_t pid, std::string* pPlace = nullptr);
    // The backend's enumeration with every place filled in (the path when the backend
    // names none) and, with a place set, that place's interfaces only. false: no list.
    bool EnumeratePlaced(std::vector<HID_INTERFACE_INFO>& out);

    // ---- Plug notices (DevicePlug.cpp) -----------------------------------------------------
    void SetDeviceChangeHandler(DeviceChangeHandler handler);
    // What the hidden plug window's procedure did: parse, probe arrivals, call the handler.
    void HandleDeviceNotice(const HID_NOTICE& notice);
    int NotifyFd();
    void DispatchNotices();

private:
    // The first interface of the list in its order that matches; the list is the
    // platform's enumeration, taken by the caller.
    // pIndex (when given) receives the position of the opened interface in the list.
    HidHandle OpenMatching(const std::vector<HID_INTERFACE_INFO>& interfaces, uint16_t vid, uint16_t pid,
                           bool bCheckLength, uint32_t wantedLength, size_t* pIndex = nullptr);
    // The interface that answered a probe, and its input report length.
    struct PROBE_HIT {
        size_t nIndex = 0;
        bool bHasInputLength = false;
        uint32_t dwInputLength = 0;
        // Another program holds the interface's board lock: it was not asked, and is
        // taken as the chip its report lengths say it is.
        bool bBusy = false;
    };
    // The three probe attempts over one enumeration (null: take one now); the index
    // of the attempt that succeeded, or -1. pHit, when given, learns the interface.
    int RunProbe(const std::vector<HID_INTERFACE_INFO>* pInterfaces, uint16_t vid, uint16_t pid, uint16_t& chipId,
                 PROBE_HIT* pHit = nullptr);
    // The report type a successful probe attempt (RunProbe's result) speaks.
    static uint8_t ProbeAttemptReportType(int attempt);
    // The report-ID flag GetChipInformation gives for that attempt.
    static uint8_t ProbeAttemptReportIdFlag(int attempt);
    bool ProbeChipIn(const std::vector<HID_INTERFACE_INFO>* pInterfaces, uint16_t vid, uint16_t pid);
    template <typename Keep>
    int SearchNames(_DEVICE_LIST& list, Keep keep);

    IHidBackend* m_pBackend;
    VTQ_COMMON::IClock* m_pClock;
    DeviceChangeHandler m_OnDeviceChange;
    bool m_bNoticeSinkInstalled = false;
    std::string m_strPlace;
    bool m_bLean = false;
};

}  // namespace USBHID_MGR
