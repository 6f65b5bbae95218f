// The device session of one command: the backend (simulated bench or hardware), the
// locks, the device-ID store and the facade over them, the boards present and the
// choice of the chip the command talks to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/DeviceOptions.h"
#include "cli/ExitCodes.h"
#include "devlib/IHidBackend.h"
#include "devlib/Usb46xxMgr.h"
#include "transfer/TransferSettings.h"
#include "wiring/DeviceWiring.h"

namespace VTQ_CLI {

// One present chip as the list shows it.
struct CHIP_INFO {
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    uint8_t btReportType = 0;
    uint32_t dwInputReportLength = 0;  // 0 when it cannot be read
    bool bInfoOk = false;              // the chip answered its identification
    std::string strPlace;              // the board's place: USB port path, phys or node
    std::string strNode;               // the interface that answered as the chip
    uint8_t btReportIdFlag = 0;        // the transfers' report-ID flag for it
    bool bBusy = false;                // another program was talking to it: not asked
};

// "3A70:4620  report type 2  input report 8 bytes  place 1-2.4": list's line of a board.
std::string ChipLine(const CHIP_INFO& chip);
// The list --json object of a board: vid, pid, place, node, report_type, input_length.
nlohmann::ordered_json ChipJson(const CHIP_INFO& chip);

// The backend (simulated bench or hardware), the machine-wide locks, the device-ID
// store and the facade over them, for one command.
class CDeviceSession {
public:
    CDeviceSession();
    ~CDeviceSession();
    CDeviceSession(const CDeviceSession&) = delete;
    CDeviceSession& operator=(const CDeviceSession&) = delete;

    // Builds everything; an exit code, with the reason printed.
    int Open(const DEVICE_OPTIONS& options);
    // The boards present (at --port, when given), one per place, in search order. An
    // exit code (kExitNoChip when none; the nodes that could not be opened are named).
    int ListChips(std::vector<CHIP_INFO>& chips);
    // Picks the board of --chip and --port (or the first) and fills settings' chip,
    // report-ID flag and engineering values; from then on the facade addresses that
    // board's place only. Two boards of the chosen pair without --port: kExitBadInput,
    // with both listed. An exit code.
    int SelectChip(VTQ_TRANSFER::TRANSFER_SETTINGS& settings);

    USB46XX_MGR::CUsb46xxMgr& Device() { return *m_pDevice; }
    // As ListChips, silent; false when the devices cannot be listed.
    bool FindChips(std::vector<CHIP_INFO>& chips);
    // Names, on stderr, every node the system would not open since the last call.
    void ReportOpenFailures();
    std::vector<USBHID_MGR::HID_OPEN_FAILURE> TakeOpenFailures() { return m_Wiring.TakeOpenFailures(); }
    // When the device lock could not be had since the last check: prints the lock file
    // and the reason and returns kExitLockFailed; otherwise kExitOk.
    int LockFailure();
    // `code`, unless the device lock failed meanwhile (then kExitLockFailed, said).
    int OrLockFailure(int code) { return LockFailure() != kExitOk ? kExitLockFailed : code; }

private:
    DEVICE_OPTIONS m_Options;
    VTQ_WIRING::CDeviceWiring m_Wiring;
    std::unique_ptr<USB46XX_MGR::CUsb46xxMgr> m_pDevice;
};

// Fills the engineering settings from the options (the overrides switch themselves on).
// false with why for a value out of range.
bool ApplyEngineeringOptions(const DEVICE_OPTIONS& options, VTQ_TRANSFER::TRANSFER_SETTINGS& settings,
                             std::string& why);

}  // namespace VTQ_CLI
