// CSimHidBackend: an IHidBackend serving simulated USB devices, each with its
// chip and HID interfaces (chip interfaces of report type 0, 1 or 2, and
// interfaces that are not chips). It records the reports exchanged, counts opens,
// injects faults (refused reports, a busy master, removal in mid-transfer, wire
// latency, and the seeded faults of a chip's CSimFaults on its report path) and
// queues plug notices behind a pollable descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Clock.h"
#include "devlib/IHidBackend.h"
#include "sim/SimChip.h"

namespace VTQ_SIM {

enum class SIM_IF_KIND : uint8_t {
    kChip,       // speaks the report frames of btReportType to the device's chip
    kKeyboard,   // 8-byte input, 2-byte output report (LEDs); no chip behind it
    kRefuseAll,  // lengths as a chip of btReportType, but refuses every report
};

struct SIM_INTERFACE {
    SIM_IF_KIND nKind = SIM_IF_KIND::kChip;
    uint8_t btReportType = kReportType2;
    uint8_t btReportId = 1;           // not used by report type 0
    bool bHasParser = true;           // false: HasReportParser fails
    bool bCapsReadable = true;        // false: GetReportLengths fails
    bool bAttributesReadable = true;  // false: GetAttributes fails
};

struct SIM_DEVICE_CONFIG {
    // One chip interface of report type 2 unless told otherwise; an empty list
    // makes a USB device without HID interfaces.
    SIM_DEVICE_CONFIG() : vInterfaces(1) {}

    uint16_t wVID = 0;
    uint16_t wPID = 0;
    std::string strSerial;  // empty: one is made up from the device number
    SIM_CHIP_CONFIG Chip;
    EepromStorage pEepromStorage;  // null: the EEPROM has its own
    std::vector<SIM_INTERFACE> vInterfaces;
    // Wire time per report exchange of this device; 0 takes the backend's SetLatencyUs.
    uint32_t dwLatencyUs = 0;
    // false for a device that was plugged in before the tool started: the system
    // announces no arrival for it, the tool finds it by searching.
    bool bAnnounce = true;
    // Asked before every report exchange, for a device whose presence lives outside
    // the backend (a bench's chip file): false unplugs it there and then, and the
    // exchange fails, as a report to an unplugged device does. Must not call back
    // into the backend. Empty: the device stays until RemoveDevice.
    std::function<bool()> fnStillPlugged;
    // The file whose lock is the device's board lock for every process (a bench's chip
    // file); empty: a lock of this process only.
    std::string strLockFile;
};

// Opens the machine-wide lock of a file (the wiring hands in the platform's).
using SimLockOpener =
    std::function<std::unique_ptr<USB46XX_MGR::INamedMutex>(const std::string& file, USB46XX_MGR::LOCK_ERROR& error)>;

using SimDeviceId = uint32_t;
constexpr SimDeviceId kNoSimDevice = 0;

enum class SIM_DIRECTION : uint8_t { kOut, kIn };

constexpr size_t kRecordedBytes = 16;

// One report as it crossed the simulated wire.
struct SIM_REPORT_RECORD {
    SimDeviceId nDevice = kNoSimDevice;
    uint32_t nInterface = 0;
    SIM_DIRECTION nDirection = SIM_DIRECTION::kOut;
    bool bAccepted = false;
    uint32_t dwLength = 0;  // as asked by the caller; only the first kRecordedBytes are kept
    std::array<uint8_t, kRecordedBytes> btData{};

    std::vector<uint8_t> Bytes() const;
};

class CSimHidBackend final : public USBHID_MGR::IHidBackend {
public:
    explicit CSimHidBackend(VTQ_COMMON::IClock& clock);
    ~CSimHidBackend() override;
    CSimHidBackend(const CSimHidBackend&) = delete;
    CSimHidBackend& operator=(const CSimHidBackend&) = delete;

    // Plugging. AddDevice queues one arrival notice per HID interface (unless the
    // configuration says the device was there already) and returns
    // the device's number (never kNoSimDevice); RemoveDevice queues one removal
    // notice per interface and returns false for a device not present.
    SimDeviceId AddDevice(const SIM_DEVICE_CONFIG& config);
    bool RemoveDevice(SimDeviceId device);
    // Forgets a device that is no longer present: its chip (registers, EEPROM or
    // the file mapping behind it) goes at once, and Chip() gives null from then on;
    // the rest of its record goes with the last handle opened on it, and until then
    // those handles stay valid and answer nothing. Its number is never given to
    // another device. For owners that plug and unplug for hours, such as the bench.
    // false for a device that is present or unknown.
    bool ReleaseDevice(SimDeviceId device);
    // The devices the backend keeps a record of: present, or removed and not yet
    // forgotten by ReleaseDevice.
    size_t DeviceCount() const;
    bool IsPresent(SimDeviceId device) const;
    // The device's chip, for tests to set up and inspect; stays valid after removal
    // until ReleaseDevice.
    // Not serialised with the report path: touch it while nothing else runs.
    std::shared_ptr<CSimChip> Chip(SimDeviceId device) const;
    // The USB device name, "USB#VID_xxxx&PID_xxxx#<serial>"; "" for an unknown device.
    std::string DeviceName(SimDeviceId device) const;
    // The device's place, "sim:<serial>"; "" for an unknown device.
    std::string PlaceOf(SimDeviceId device) const;
    // The path of one interface as enumeration lists it; "" when there is none.
    std::string InterfacePath(SimDeviceId device, uint32_t interfaceIndex) const;
    // A further name for ListUsbDeviceNames with no device behind it.
    void AddExtraUsbName(const std::string& name);

    // Enumeration hands out vendor and product IDs (default) or only paths.
    void SetEnumerationHasIds(bool hasIds);
    // Whole-list failures.
    void SetEnumerationFails(bool fails);
    void SetDeviceNameListFails(bool fails);

    // Faults, counted per device from the moment they are set.
    // The n-th report of that direction (1 = the next) is refused; with fromThenOn
    // every later one too. n = 0 lifts the fault.
    void RefuseReportAt(SimDeviceId device, SIM_DIRECTION direction, uint32_t n, bool fromThenOn = false);
    // The master shows busy for the next polls reads of 0x000B (kBusyForever: always).
    void SetMasterBusy(SimDeviceId device, uint32_t polls);
    // The device is unplugged at its n-th report exchange (either direction), which
    // fails: from then on it is gone, and its removal notices are queued.
    void RemoveAtExchange(SimDeviceId device, uint32_t n);
    // Clock time spent on every report exchange, as the wire would take it.
    void SetLatencyUs(uint32_t us);
    // The clock the backend's wire and faults run on.
    VTQ_COMMON::IClock& Clock() const { return m_Clock; }

    // How the board locks of devices with a lock file are opened; without an opener
    // every device's lock is one of this process only.
    void SetLockOpener(SimLockOpener opener);

    // Record of the reports.
    void SetRecording(bool on);
    std::vector<SIM_REPORT_RECORD> Records() const;
    void ClearRecords();
    uint32_t OpenCount() const;
    void ResetOpenCount();

    // An extra source of plugs (the bench's directory watch): NotifyFd is also
    // readable while fd is, and DispatchNotices calls onReadable (on the caller's
    // thread, no lock held) before it drains the queue; fd -1 serves no descriptor
    // but still calls onReadable. onGone runs when the backend is destroyed with the
    // source still set. A new call replaces the source; (-1, nullptr) removes it.
    void SetNoticeSource(int fd, std::function<void()> onReadable, std::function<void()> onGone = nullptr);

    // IHidBackend
    bool EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out) override;
    USBHID_MGR::HidHandle Open(const std::string& path) override;
    void Close(USBHID_MGR::HidHandle handle) override;
    bool GetAttributes(USBHID_MGR::HidHandle handle, uint16_t& vid, uint16_t& pid) override;
    bool HasReportParser(USBHID_MGR::HidHandle handle) override;
    bool GetReportLengths(USBHID_MGR::HidHandle handle, uint32_t& inputLength, uint32_t& outputLength) override;
    bool SetOutputReport(USBHID_MGR::HidHandle handle, const uint8_t* data, size_t length) override;
    bool GetInputReport(USBHID_MGR::HidHandle handle, uint8_t* data, size_t length) override;
    bool ListUsbDeviceNames(std::vector<std::string>& out) override;
    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink) override;
    // The device's lock: its lock file's through the opener, else this process's.
    std::unique_ptr<USB46XX_MGR::INamedMutex> OpenBoardLock(const std::string& path,
                                                            USB46XX_MGR::LOCK_ERROR& error) override;
    int NotifyFd() override;
    void DispatchNotices() override;

private:
    struct DEVICE;
    struct OPEN_SLOT {
        DEVICE* pDevice = nullptr;  // null: free
        uint32_t nInterface = 0;
        uint32_t dwGeneration = 0;  // a closed handle stays dead when its slot is reused
    };

    DEVICE* FindDevice(SimDeviceId device) const;
    void ForgetIfUnusedLocked(const DEVICE& device);
    OPEN_SLOT* FindSlot(USBHID_MGR::HidHandle handle);
    void QueueNotices(const std::vector<std::string>& names, const std::string& place, bool arrival);
    void UnplugLocked(DEVICE& device);
    bool Exchange(USBHID_MGR::HidHandle handle, SIM_DIRECTION direction, uint8_t* data, size_t length);
    // latencyUs: the wire time of this exchange, which a late answer lengthens.
    bool ExchangeLocked(DEVICE& device, uint32_t nInterface, SIM_DIRECTION direction, uint8_t* data, size_t length,
                        uint64_t& latencyUs);
    void InitNotifyFds();
    void CloseNotifyFds();
    void Record(const DEVICE& device, uint32_t nInterface, SIM_DIRECTION direction, bool accepted, const uint8_t* data,
                size_t length);

    VTQ_COMMON::IClock& m_Clock;
    mutable std::mutex m_Mutex;
    // Every device added and not released, by number: handles and Chip() stay valid
    // after a removal until ReleaseDevice.
    std::unordered_map<SimDeviceId, std::unique_ptr<DEVICE>> m_mapDevices;
    std::vector<DEVICE*> m_vPresent;  // in add order
    std::vector<std::string> m_vExtraNames;
    std::vector<OPEN_SLOT> m_vSlots;
    std::vector<uint32_t> m_vFreeSlots;
    SimDeviceId m_nNextDevice = 1;
    bool m_bHasIds = true;
    bool m_bEnumFails = false;
    bool m_bNamesFail = false;
    bool m_bRecording = true;
    uint32_t m_dwLatencyUs = 0;
    uint32_t m_dwOpenCount = 0;
    SimLockOpener m_fnLockOpener;
    std::vector<SIM_REPORT_RECORD> m_vRecords;
    std::deque<USBHID_MGR::HID_NOTICE> m_dqNotices;
    std::function<void(const USBHID_MGR::HID_NOTICE&)> m_fnSink;
    std::function<void()> m_fnSourceReadable;
    std::function<void()> m_fnSourceGone;
    int m_nSourceFd = -1;
    int m_nEventFd = -1;
    int m_nEpollFd = -1;
};

}  // namespace VTQ_SIM
