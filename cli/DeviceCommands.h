// The commands that talk to a chip (list, read, write, verify, wait, doctor) and the
// simulated bench's management (sim add|remove|list): their arguments and what runs
// them. AddDeviceCommands is the one call main makes; it also declares the global
// options (DeviceOptions.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/DeviceConfirm.h"
#include "cli/DeviceOptions.h"
#include "image/EepromTypes.h"

namespace CLI {
class App;
}

namespace VTQ_CLI {

void AddDeviceCommands(CLI::App& app);

// wait [--gone] [--timeout S] (WaitCommand.cpp); options() gives the parsed globals.
void AddWaitCommand(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options);
// doctor [--image FILE] (DoctorCommand.cpp).
void AddDoctorCommand(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options);
// udev-rule [--vid HEX --pid HEX]... (DeviceAccess.cpp).
void AddUdevRuleCommand(CLI::App& app);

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
    std::string strFaults;     // empty: none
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

}  // namespace VTQ_CLI
