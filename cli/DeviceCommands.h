// The commands that talk to a chip (list, read, write, verify) and the simulated
// bench's management (sim add|remove|list), with their global options (--simulate,
// --chip, --log and the engineering overrides). AddDeviceCommands is the one call
// main makes; the rest of this header is shared by the cli/Device*.cpp files.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/DeviceConfirm.h"
#include "cli/ExitCodes.h"
#include "devlib/IHidBackend.h"
#include "devlib/Usb46xxMgr.h"
#include "image/EepromTypes.h"
#include "transfer/TransferMgr.h"
#include "wiring/DeviceWiring.h"

namespace CLI {
class App;
}

namespace VTQ_CLI {

void AddDeviceCommands(CLI::App& app);

struct DEVICE_OPTIONS;
// wait [--gone] [--timeout S] (WaitCommand.cpp); options() gives the parsed globals.
void AddWaitCommand(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options);
// doctor [--image FILE] (DoctorCommand.cpp).
void AddDoctorCommand(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options);

// ---- Shared by the device command files ----------------------------------------------

// The global options of the device commands, as parsed.
struct DEVICE_OPTIONS {
    bool bSimulate = false;
    std::string strBenchDir;  // empty: the per-user default
    std::string strChip;      // "VID:PID"; empty: the first chip found
    std::string strPort;      // a board's place (see list); empty: any place
    bool bLog = false;
    std::optional<int32_t> nReadTimeOut;
    std::optional<int32_t> nReadPause;
    std::optional<int32_t> nWriteTimeOut;
    std::optional<int32_t> nWritePause;
    std::string strI2CSpeed;             // hexadecimal, as the window's I2C edit; empty: not given
    std::optional<double> dLockTimeout;  // seconds; not given: wait as long as it takes
};

// Range of --lock-timeout, seconds.
constexpr double kMaxLockTimeoutS = 86400.0;

// Ranges of the engineering overrides.
constexpr int32_t kMinTimeOutMs = 1;
constexpr int32_t kMaxTimeOutMs = 60000;
constexpr int32_t kMinPauseMs = 0;
// The CLI's read pause without --read-pause (the window keeps its 5 ms).
constexpr int32_t kCliReadPauseMs = 0;
constexpr int32_t kMaxPauseMs = 1000;
constexpr uint32_t kMinI2CSpeed = 0x01;
constexpr uint32_t kMaxI2CSpeed = 0xFF;

using VTQ_WIRING::DefaultBenchDirectory;
// "3A70:4620" or "0x3A70:0x4620".
bool ParseChipPair(const std::string& text, uint16_t& vid, uint16_t& pid, std::string& why);
// Hexadecimal 01..FF with or without 0x, as the I2C edit takes it.
bool ParseI2CSpeed(const std::string& text, uint32_t& speed, std::string& why);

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
};

// ---- Access (DeviceAccess.cpp) -------------------------------------------------------
// udev-rule [--vid HEX --pid HEX]...
void AddUdevRuleCommand(CLI::App& app);
// The vendor ID of the built-in default image.
uint16_t DefaultBoardVid();
// The rule line that gives the logged-in user the pair's hidraw nodes.
std::string UdevRuleLine(uint16_t vid, uint16_t pid);
// Whether an installed udev rule names the pair's hidraw nodes; pWhere: its file.
bool InstalledRuleCovers(uint16_t vid, uint16_t pid, std::string* pWhere = nullptr);
// "cannot open /dev/hidraw3: Permission denied; ..." with the way to access.
std::string OpenFailureText(const USBHID_MGR::HID_OPEN_FAILURE& failure);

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

// The transfers' front end on a terminal: a progress bar with percentage and time
// left on stderr when it is a terminal, one line per phase otherwise; the boxes'
// texts as lines on stderr.
class CCliTransferUi final : public VTQ_TRANSFER::ITransferUi {
public:
    CCliTransferUi();
    // The next transfer's phases: a read of `bytes`, or a write that sends `bytesSent`
    // followed by its read-back of `bytesRead`.
    void BeginRead(uint32_t bytes);
    void BeginWrite(uint32_t bytesSent, uint32_t bytesRead);
    // Ends the bar's line, if one is drawn.
    void Finish();
    // Bytes the last read had moved (its progress steps).
    uint32_t BytesRead() const { return m_dwReadCalls; }

    void ShowTableMessage(int language, int msgNumber) override;
    void ShowTextMessage(const std::string& text) override;
    void ShowReadProgress(int position, const std::string& percentText) override;
    void ShowWriteProgress(int position, const std::string& percentText) override;
    void ProcessPendingMessages() override {}

private:
    void StartPhase(const char* name, uint32_t bytes);
    void Draw(int position);

    bool m_bTerminal;
    bool m_bLineOpen = false;
    uint32_t m_dwBytes = 0;        // a read's bytes, or the bytes a write sends
    uint32_t m_dwVerifyBytes = 0;  // the read-back's, after a write
    uint32_t m_dwWriteCalls = 0;
    uint32_t m_dwReadCalls = 0;
    bool m_bWriting = false;
    const char* m_pszPhase = "";
    int m_nPhaseStartPosition = 0;
    int m_nLastDrawn = -1;
    std::chrono::steady_clock::time_point m_tPhaseStart;
};

// Arguments of the commands, as parsed.
struct READ_ARGS {
    std::string strSize;
    std::string strOut;
    bool bForce = false;
};
struct WRITE_ARGS {
    std::string strFile;
    std::string strSize;     // the EEPROM type (required)
    std::string strBackup;   // empty: a new file in the default backup folder
    bool bNoBackup = false;  // write without a backup
    bool bForce = false;     // replace an existing --backup file
    bool bAllBytes = false;  // send every byte, not only those that differ from the backup
    bool bLean = false;      // lean transfers (opt-in)
    CONFIRM_ARGS Confirm;    // --confirm: the board must come back as the image says
};
struct VERIFY_ARGS {
    std::string strFile;
    std::string strSize;
};
struct SIM_ADD_ARGS {
    std::string strName;  // empty: picked by the bench
    std::string strVid;   // empty: the default image's vendor ID
    std::string strPid;
    int nReportType = 2;
    std::string strEeprom = VTQ_IMAGE::kEepromTypes[0].szName;
    std::string strFrom;  // empty: an erased EEPROM
    uint32_t dwBusyPolls = 0;
    uint32_t dwLatencyUs = 0;  // wire time per report
};

// The commands (DeviceTransfer.cpp, DeviceSim.cpp); each returns an exit code.
int RunList(const DEVICE_OPTIONS& options);
// wait [--gone]: until a chip arrives (or the chosen one leaves); prints its line.
int RunWait(const DEVICE_OPTIONS& options, bool bGone, int timeoutSeconds);
int RunRead(const DEVICE_OPTIONS& options, const READ_ARGS& args);
int RunWrite(const DEVICE_OPTIONS& options, const WRITE_ARGS& args);
int RunVerify(const DEVICE_OPTIONS& options, const VERIFY_ARGS& args);
int RunSimAdd(const DEVICE_OPTIONS& options, const SIM_ADD_ARGS& args);
int RunSimRemove(const DEVICE_OPTIONS& options, const std::string& name);
int RunSimList(const DEVICE_OPTIONS& options);

// The image of FILE as it will be written: its bytes as they are, erased (0xFF) up to
// the EEPROM type's size (kRomBufferSize bytes in all). An empty sizeName takes the
// file's length (verify only); an image longer than the type is refused. An exit code,
// with the reason printed.
int LoadWriteImage(const std::string& file, const std::string& sizeName, std::vector<uint8_t>& image, uint32_t& size);

// Raw image files: the bytes as they are (.bin) or as "%.2X\r" per byte (.hex), so that
// any EEPROM content is saved and restored exactly. An existing file is replaced only
// with `force`. An exit code, with the reason printed.
int SaveRawImage(const std::string& path, const uint8_t* bytes, uint32_t length, bool force);
// Checks before any transfer that `path` can take an image (type, existence).
int CheckRawImagePath(const std::string& path, bool force);

}  // namespace VTQ_CLI
