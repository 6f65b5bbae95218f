// The production commands: `program` (many boards, serial numbers, the record),
// `report` (the record's boards as text, JSON or CSV) and `record init` (its schema).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/DeviceConfirm.h"
#include "cli/DeviceOptions.h"

namespace CLI {
class App;
}

namespace VTQ_CLI {

struct PROGRAM_ARGS {
    std::string strImage;
    std::string strSize;
    std::string strSerialStart;  // empty: the image's own serial
    int nCount = -1;             // -1: until interrupted
    int nParallel = 0;           // 0: as many as are plugged in
    std::string strDb;           // empty: the default SQLite file
    std::string strStation;      // empty: the host name
    bool bAllBytes = false;
    bool bLean = false;
    CONFIRM_ARGS Confirm;
};

struct REPORT_ARGS {
    std::string strDb;
    std::string strSince;
    bool bJson = false;
    bool bCsv = false;
    bool bSync = false;  // send the station's journal instead of listing
};

struct RECORD_INIT_ARGS {
    std::string strDb;  // empty: the default SQLite file
};

// Registers them all; options() gives the global device options once parsing is done.
void AddProductionCommands(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options);
// Registers `report` and `record init` (called by AddProductionCommands).
void AddRecordCommands(CLI::App& app);

int RunProgram(const DEVICE_OPTIONS& options, const PROGRAM_ARGS& args);
int RunReport(const REPORT_ARGS& args);
int RunRecordInit(const RECORD_INIT_ARGS& args);

}  // namespace VTQ_CLI
