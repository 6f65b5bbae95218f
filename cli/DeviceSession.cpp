// The device session of one command: the simulated bench or the hardware backend,
// the machine-wide locks and device-ID store, the facade, and the choice of chip.
#include <cstdio>
#include <memory>

#include "cli/DeviceAccess.h"
#include "cli/DeviceSession.h"
#include "cli/CliCommand.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/ValueParsers.h"
#include "common/Clock.h"
#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_CLI {

namespace {

std::string Hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// The device lock's wait: --lock-timeout's limit, and a word on stderr once the wait
// has taken longer than a second, so that a held lock is never a silent hang.
USB46XX_MGR::LOCK_WAIT LockWait(const DEVICE_OPTIONS& options)
{
    constexpr uint32_t kAnnounceAfterMs = 1000;
    USB46XX_MGR::LOCK_WAIT wait;
    if (options.dLockTimeout)
        wait.dwTimeoutMs = static_cast<uint32_t>(*options.dLockTimeout * 1000.0 + 0.5);
    auto bAnnounced = std::make_shared<bool>(false);
    wait.OnWait = [bAnnounced](uint32_t waitedMs) {
        if (*bAnnounced || waitedMs < kAnnounceAfterMs)
            return;
        *bAnnounced = true;
        std::fprintf(stderr, "waiting for the chip: another program is using it\n");
    };
    return wait;
}

}  // namespace

bool ParseChipPair(const std::string& text, uint16_t& vid, uint16_t& pid, std::string& why)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        why = "'" + text + "' is not VID:PID (for example 3A70:4620)";
        return false;
    }
    std::string inner;
    if (!ParseHexId(text.substr(0, colon), vid, inner) || !ParseHexId(text.substr(colon + 1), pid, inner)) {
        why = "'" + text + "' is not VID:PID: " + inner;
        return false;
    }
    return true;
}

bool ParseI2CSpeed(const std::string& text, uint32_t& speed, std::string& why)
{
    uint16_t value = 0;
    std::string inner;
    if (!ParseHexId(text, value, inner) || value < kMinI2CSpeed || value > kMaxI2CSpeed) {
        why = "I2C speed '" + text + "' is not hexadecimal 01..FF";
        return false;
    }
    speed = value;
    return true;
}

bool ApplyEngineeringOptions(const DEVICE_OPTIONS& o, VTQ_TRANSFER::TRANSFER_SETTINGS& s, std::string& why)
{
    // The CLI's reads run without the pause after each byte: an EEPROM read has no
    // write cycle to wait for, and the idle wait already ends each byte. So the time
    // override is always on here, with the window's start values but a read pause of 0
    // unless --read-pause gives one.
    s.bRWTimeOverride = true;
    s.nReadContinueSleep = o.nReadPause ? *o.nReadPause : kCliReadPauseMs;
    if (o.nReadTimeOut)
        s.nReadTimeOut = *o.nReadTimeOut;
    if (o.nWriteTimeOut)
        s.nWriteTimeOut = *o.nWriteTimeOut;
    if (o.nWritePause)
        s.nWriteContinueSleep = *o.nWritePause;
    if (!o.strI2CSpeed.empty()) {
        if (!ParseI2CSpeed(o.strI2CSpeed, s.dwI2CSpeed, why))
            return false;
        s.bI2CSpeedOverride = true;
    }
    s.bLogFile = o.bLog;
    s.nLanguage = VTQ_COMMON::kLangEnglish;
    return true;
}

CDeviceSession::CDeviceSession() = default;

CDeviceSession::~CDeviceSession()
{
    // The facade goes before the backend it talks through.
    m_pDevice.reset();
}

int CDeviceSession::Open(const DEVICE_OPTIONS& options)
{
    m_Options = options;
    VTQ_WIRING::WIRING_OPTIONS wiring;
    wiring.bSimulate = options.bSimulate;
    wiring.strBenchDir = options.strBenchDir;
    std::string error;
    std::vector<std::string> notes;
    const int wired = m_Wiring.Open(wiring, error, notes);
    for (const auto& note : notes)
        PrintWarning(note);
    if (wired != VTQ_WIRING::WIRING_OK) {
        PrintError(error);
        // No bench is no chip, as no hardware backend is.
        return wired == VTQ_WIRING::WIRING_NO_HARDWARE_BACKEND || wired == VTQ_WIRING::WIRING_BENCH_MISSING
                   ? kExitNoChip
                   : kExitBadInput;
    }
    USB46XX_MGR::USB46XX_DEPS deps = m_Wiring.Deps();
    deps.LockWait = LockWait(options);
    m_pDevice = std::make_unique<USB46XX_MGR::CUsb46xxMgr>(deps);
    // As the window does right after building the facade: chips are found by probing
    // for the chip ID, not through the device-ID groups.
    if (m_pDevice->SetCheckDeviceId(0) != 0)
        VTQ_COMMON::Trace("SetCheckDeviceId fail");
    if (!options.strPort.empty() && m_pDevice->SetPlace(options.strPort) != 0)
        VTQ_COMMON::Trace("SetPlace %s fail", options.strPort.c_str());
    return LockFailure();
}

int CDeviceSession::LockFailure()
{
    if (!m_pDevice || !m_pDevice->HasLockError())
        return kExitOk;
    const USB46XX_MGR::LOCK_ERROR& error = m_pDevice->LastLockError();
    PrintError("cannot take the device lock " + error.strLockFile + ": " + error.strReason +
               "; nothing was sent to the chip");
    m_pDevice->ClearLockError();
    return kExitLockFailed;
}

std::string ChipLine(const CHIP_INFO& c)
{
    char buf[64];
    if (c.dwInputReportLength != 0)
        std::snprintf(buf, sizeof buf, "%04X:%04X  report type %u  input report %u bytes", c.wVID, c.wPID,
                      c.btReportType, c.dwInputReportLength);
    else
        std::snprintf(buf, sizeof buf, "%04X:%04X  report type %u  input report unknown", c.wVID, c.wPID,
                      c.btReportType);
    return std::string(buf) + "  place " + c.strPlace + (c.bBusy ? "  busy: another program is using it" : "");
}

nlohmann::ordered_json ChipJson(const CHIP_INFO& c)
{
    return {{"vid", Hex4(c.wVID)}, {"pid", Hex4(c.wPID)},           {"place", c.strPlace},
            {"node", c.strNode},   {"report_type", c.btReportType}, {"input_length", c.dwInputReportLength},
            {"busy", c.bBusy}};
}

int CDeviceSession::ListChips(std::vector<CHIP_INFO>& chips)
{
    if (!FindChips(chips)) {
        PrintError("the present devices cannot be listed");
        return kExitNoChip;
    }
    if (chips.empty()) {
        ReportOpenFailures();
        PrintError(m_Options.strPort.empty() ? std::string("no chip found") : "no chip found at " + m_Options.strPort);
        return kExitNoChip;
    }
    return kExitOk;
}

bool CDeviceSession::FindChips(std::vector<CHIP_INFO>& chips)
{
    chips.clear();
    std::vector<USBHID_MGR::BOARD_INFO> boards;
    if (m_pDevice->SearchBoards(boards) != 0)
        return false;
    for (const USBHID_MGR::BOARD_INFO& b : boards) {
        CHIP_INFO info;
        info.wVID = b.wVID;
        info.wPID = b.wPID;
        info.btReportType = b.btReportType;
        info.dwInputReportLength = b.dwInputLength;
        info.bInfoOk = true;
        info.strPlace = b.strPlace;
        info.strNode = b.strNode;
        info.btReportIdFlag = b.btReportId;
        info.bBusy = b.bBusy;
        chips.push_back(info);
    }
    return true;
}

void CDeviceSession::ReportOpenFailures()
{
    for (const USBHID_MGR::HID_OPEN_FAILURE& f : m_Wiring.TakeOpenFailures())
        PrintError(OpenFailureText(f));
}

int CDeviceSession::SelectChip(VTQ_TRANSFER::TRANSFER_SETTINGS& settings)
{
    std::string why;
    if (!ApplyEngineeringOptions(m_Options, settings, why)) {
        PrintError(why);
        return kExitBadInput;
    }
    uint16_t wantVid = 0, wantPid = 0;
    if (!m_Options.strChip.empty() && !ParseChipPair(m_Options.strChip, wantVid, wantPid, why)) {
        PrintError(why);
        return kExitBadInput;
    }
    std::vector<CHIP_INFO> chips;
    if (int code = ListChips(chips); code != kExitOk)
        return code;
    std::vector<CHIP_INFO> matching;
    for (const CHIP_INFO& c : chips)
        if (m_Options.strChip.empty() || (c.wVID == wantVid && c.wPID == wantPid))
            matching.push_back(c);
    if (matching.empty()) {
        PrintError("no chip " + Hex4(wantVid) + ":" + Hex4(wantPid) + " among the " + std::to_string(chips.size()) +
                   " found (see list)");
        return kExitNoChip;
    }
    // The chosen pair is the first one's; another board of that pair makes the choice
    // a guess, and a write to the wrong board loses its content.
    const CHIP_INFO chosen = matching.front();
    std::vector<CHIP_INFO> same;
    for (const CHIP_INFO& c : matching)
        if (c.wVID == chosen.wVID && c.wPID == chosen.wPID)
            same.push_back(c);
    if (same.size() > 1) {
        PrintError(std::to_string(same.size()) + " boards carry " + Hex4(chosen.wVID) + ":" + Hex4(chosen.wPID) +
                   "; pick one with --port:");
        for (const CHIP_INFO& c : same)
            PrintError("  " + ChipLine(c));
        return kExitBadInput;
    }
    if (m_pDevice->SetPlace(chosen.strPlace) != 0)
        VTQ_COMMON::Trace("SetPlace %s fail", chosen.strPlace.c_str());
    settings.wSelVID = chosen.wVID;
    settings.wSelPID = chosen.wPID;
    // The report-ID flag from the input report length of the chip's own interface.
    settings.btReportId = chosen.btReportIdFlag;
    return LockFailure();
}

}  // namespace VTQ_CLI
