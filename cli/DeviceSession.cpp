// The device session of one command: the simulated bench or the hardware backend,
// the machine-wide locks and device-ID store, the facade, and the choice of chip.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/ValueParsers.h"
#include "common/Clock.h"
#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_CLI {

namespace {

constexpr uint32_t kReportLengthWithoutId = 5;  // such a chip's reports carry no report ID

std::string Hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

}  // namespace

bool ParseChipPair(const std::string& text, uint16_t& vid, uint16_t& pid, std::string& why) {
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

bool ParseI2CSpeed(const std::string& text, uint32_t& speed, std::string& why) {
    uint16_t value = 0;
    std::string inner;
    if (!ParseHexId(text, value, inner) || value < kMinI2CSpeed || value > kMaxI2CSpeed) {
        why = "I2C speed '" + text + "' is not hexadecimal 01..FF";
        return false;
    }
    speed = value;
    return true;
}

bool ApplyEngineeringOptions(const DEVICE_OPTIONS& o, VTQ_TRANSFER::TRANSFER_SETTINGS& s, std::string& why) {
    // Any of the four switches the time override on, as the window's check box does;
    // the others then keep their start values.
    if (o.nReadTimeOut || o.nReadPause || o.nWriteTimeOut || o.nWritePause) s.bRWTimeOverride = true;
    if (o.nReadTimeOut) s.nReadTimeOut = *o.nReadTimeOut;
    if (o.nReadPause) s.nReadContinueSleep = *o.nReadPause;
    if (o.nWriteTimeOut) s.nWriteTimeOut = *o.nWriteTimeOut;
    if (o.nWritePause) s.nWriteContinueSleep = *o.nWritePause;
    if (!o.strI2CSpeed.empty()) {
        if (!ParseI2CSpeed(o.strI2CSpeed, s.dwI2CSpeed, why)) return false;
        s.bI2CSpeedOverride = true;
    }
    s.bLogFile = o.bLog;
    s.nLanguage = VTQ_COMMON::kLangEnglish;
    return true;
}

CDeviceSession::CDeviceSession() = default;

CDeviceSession::~CDeviceSession() {
    // The facade goes before the backend it talks through.
    m_pDevice.reset();
}

int CDeviceSession::Open(const DEVICE_OPTIONS& options) {
    m_Options = options;
    VTQ_WIRING::WIRING_OPTIONS wiring;
    wiring.bSimulate = options.bSimulate;
    wiring.strBenchDir = options.strBenchDir;
    std::string error;
    std::vector<std::string> notes;
    const int wired = m_Wiring.Open(wiring, error, notes);
    for (const auto& note : notes) PrintWarning(note);
    if (wired != VTQ_WIRING::WIRING_OK) {
        PrintError(error);
        return wired == VTQ_WIRING::WIRING_NO_HARDWARE_BACKEND ? kExitNoChip : kExitBadInput;
    }
    m_pDevice = std::make_unique<USB46XX_MGR::CUsb46xxMgr>(m_Wiring.Deps());
    // As the window does right after building the facade: chips are found by probing
    // for the chip ID, not through the device-ID groups.
    if (m_pDevice->SetCheckDeviceId(0) != 0) VTQ_COMMON::Trace("SetCheckDeviceId fail");
    return kExitOk;
}

int CDeviceSession::ListChips(std::vector<CHIP_INFO>& chips) {
    chips.clear();
    USB46XX_MGR::_DEVICE_LIST list{};
    if (m_pDevice->Search_Present_Device(list) != 0) {
        PrintError("the present devices cannot be listed");
        return kExitNoChip;
    }
    const uint16_t count = list.Number <= USBHID_MGR::kMaxDeviceListEntries ? list.Number : 0;
    for (uint16_t i = 0; i < count; ++i) {
        CHIP_INFO info;
        info.wVID = list.VID[i];
        info.wPID = list.PID[i];
        uint16_t chipId = 0;
        uint8_t reportIdFlag = 0;
        uint32_t outputLength = 0;
        info.bInfoOk =
            m_pDevice->GetChipInformation(info.wVID, info.wPID, chipId, reportIdFlag, outputLength) == 0;
        // The report type as the facade derives it when it selects the chip.
        info.btReportType = outputLength == USBHID_MGR::kReportLength4   ? USBHID_MGR::kReportType4
                            : outputLength == USBHID_MGR::kReportLength8 ? USBHID_MGR::kReportType8
                                                                         : USBHID_MGR::kReportType5;
        if (m_pDevice->GetInputReportLength(info.wVID, info.wPID, info.dwInputReportLength) != 0)
            info.dwInputReportLength = 0;
        chips.push_back(info);
    }
    if (chips.empty()) {
        PrintError("no chip found");
        return kExitNoChip;
    }
    return kExitOk;
}

int CDeviceSession::SelectChip(VTQ_TRANSFER::TRANSFER_SETTINGS& settings) {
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
    USB46XX_MGR::_DEVICE_LIST list{};
    if (m_pDevice->Search_Present_Device(list) != 0) {
        PrintError("the present devices cannot be listed");
        return kExitNoChip;
    }
    const uint16_t count = list.Number <= USBHID_MGR::kMaxDeviceListEntries ? list.Number : 0;
    int found = -1;
    for (uint16_t i = 0; i < count && found < 0; ++i)
        if (m_Options.strChip.empty() || (list.VID[i] == wantVid && list.PID[i] == wantPid)) found = i;
    if (found < 0) {
        PrintError(count == 0 ? std::string("no chip found")
                              : "no chip " + Hex4(wantVid) + ":" + Hex4(wantPid) + " among the " +
                                    std::to_string(count) + " found (see list)");
        return kExitNoChip;
    }
    settings.wSelVID = list.VID[found];
    settings.wSelPID = list.PID[found];
    // The report-ID flag from the input report length, as the window derives it.
    uint32_t length = 0;
    if (m_pDevice->GetInputReportLength(settings.wSelVID, settings.wSelPID, length) == 0)
        settings.btReportId = length == kReportLengthWithoutId ? 0 : 1;
    return kExitOk;
}

}  // namespace VTQ_CLI
