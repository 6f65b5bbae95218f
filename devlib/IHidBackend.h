// The HID backend interface: what the device library needs from the operating
// system (or from the simulated chips), one step per call so that each can fail
// on its own. Implemented by platform/ (Linux hidraw) and sim/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devlib/INamedMutex.h"
#include "devlib/ProcessBoardLock.h"

namespace USBHID_MGR {

using HidHandle = intptr_t;
constexpr HidHandle kInvalidHidHandle = -1;

// One present HID interface, in the platform's enumeration order.
struct HID_INTERFACE_INFO {
    std::string strPath;
    // The board the interface belongs to, the same for all interfaces of one board:
    // the USB port path where there is one ("1-2.4"), else the HID device's phys,
    // else the node; on the simulated bench "sim:<serial>". Empty: not known (the
    // transport then takes strPath as the place).
    std::string strPlace;
    // The USB device's serial number (else the HID device's unique text); may be empty.
    std::string strSerial;
    // Vendor and product ID as far as the enumeration already knows them without
    // opening the interface; bHasIds false when they are only known after an open.
    bool bHasIds = false;
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    // Report byte lengths as far as the enumeration knows them without an open
    // (as GetReportLengths would give them); bHasLengths false when it does not.
    bool bHasLengths = false;
    uint32_t dwInputLength = 0;
    uint32_t dwOutputLength = 0;
};

// A plug notice of a HID interface. strName carries "VID_xxxx" and "PID_xxxx".
struct HID_NOTICE {
    bool bArrival = true;  // false: removal
    std::string strName;
    std::string strPlace;  // as HID_INTERFACE_INFO::strPlace; empty: not known
};

// An interface the system would not open, in the system's own words.
struct HID_OPEN_FAILURE {
    std::string strNode;    // "/dev/hidraw3"
    int nError = 0;         // the system's error number
    std::string strReason;  // "Permission denied"
};

class IHidBackend {
public:
    virtual ~IHidBackend() = default;

    // The present HID interfaces. false: the list cannot be had.
    virtual bool EnumerateHidInterfaces(std::vector<HID_INTERFACE_INFO>& out) = 0;
    // Opens an interface by path for shared read and write; kInvalidHidHandle on failure.
    virtual HidHandle Open(const std::string& path) = 0;
    // Closes a handle Open gave; nothing to report.
    virtual void Close(HidHandle handle) = 0;
    // The interface's vendor and product ID. false: cannot be read.
    virtual bool GetAttributes(HidHandle handle, uint16_t& vid, uint16_t& pid) = 0;
    // The report parser of the interface. false: not available ("no preparsed data").
    virtual bool HasReportParser(HidHandle handle) = 0;
    // Input and output report byte lengths, report ID byte included (0 when the
    // interface has no such report). false: the capabilities cannot be read.
    virtual bool GetReportLengths(HidHandle handle, uint32_t& inputLength, uint32_t& outputLength) = 0;
    // Sends an output report over the control pipe; data[0] is the report ID.
    // false: the report was not accepted.
    virtual bool SetOutputReport(HidHandle handle, const uint8_t* data, size_t length) = 0;
    // Fetches an input report over the control pipe into data; data[0] holds the
    // wanted report ID on entry. false: no report was delivered.
    virtual bool GetInputReport(HidHandle handle, uint8_t* data, size_t length) = 0;

    // Names of the present USB devices, "USB#VID_xxxx&PID_xxxx#...". false: no list.
    virtual bool ListUsbDeviceNames(std::vector<std::string>& out) = 0;

    // The lock of the board interface at `path`, which every program of ours holds from
    // its first report to that interface to its last, so that no two of them ever talk
    // to one board at once. It is machine-wide (every process and user), recursive for
    // its owning thread and excludes the other threads; anyone who may open the board
    // may take it, and nobody can plant it. Opening takes nothing yet. nullptr, with
    // `error` filled, when it cannot be had at all: then nothing may be sent there.
    // The default serves backends whose boards no other process reaches: a lock of this
    // process only. Backends of real or shared boards override it.
    virtual std::unique_ptr<USB46XX_MGR::INamedMutex> OpenBoardLock(const std::string& path,
                                                                    USB46XX_MGR::LOCK_ERROR& error)
    {
        (void)error;
        char owner[32];
        std::snprintf(owner, sizeof owner, "%p:", static_cast<const void*>(this));
        return USB46XX_MGR::OpenProcessBoardLock(owner + path);
    }

    // The opens that failed since the last call, oldest first; the list is then empty.
    // A backend that cannot tell why gives none.
    virtual std::vector<HID_OPEN_FAILURE> TakeOpenFailures() { return {}; }

    // Plug notices are queued by the backend and handed to the sink by DispatchNotices,
    // which the owner's event loop calls when NotifyFd becomes readable (or on its own
    // schedule when NotifyFd is -1).
    virtual void SetNoticeSink(std::function<void(const HID_NOTICE&)> sink) = 0;
    // The descriptor that becomes readable when notices wait; -1 when there is none.
    virtual int NotifyFd() = 0;
    // Hands every queued notice to the sink, on the calling thread.
    virtual void DispatchNotices() = 0;
};

}  // namespace USBHID_MGR
