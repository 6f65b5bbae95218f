// doctor's lines and the checks that belong to the system: DoctorChecks_posix.cpp
// (the kernel, the hidraw nodes and their access, the udev rules, the lock
// directory, the endpoint output reports take) or DoctorChecks_windows.cpp (the HID
// interfaces found, the named mutexes and whether another program holds them).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "cli/CliOutput.h"
#include "cli/DeviceOptions.h"
#include "cli/DeviceSession.h"

namespace VTQ_CLI {

struct DOCTOR {
    int nFailures = 0;
    nlohmann::ordered_json Checks = nlohmann::ordered_json::array();

    void Line(const char* verdict, const std::string& what, const std::string& detail)
    {
        PrintTextF("%-4s  %s: %s\n", verdict, what.c_str(), detail.c_str());
        Checks.push_back({{"verdict", verdict}, {"check", what}, {"detail", detail}});
        if (std::strcmp(verdict, "FAIL") == 0)
            ++nFailures;
    }
};

// "3A70"
std::string Hex4(uint16_t v);

// The checks before the chips are listed.
void CheckSystem(DOCTOR& doc, const DEVICE_OPTIONS& options);
// The checks of one chip found.
void CheckChip(DOCTOR& doc, const CHIP_INFO& chip, const DEVICE_OPTIONS& options);
// Whether a board that takes these IDs can be reached (`whose` says where they come from).
void CheckAccessFor(DOCTOR& doc, uint16_t vid, uint16_t pid, const std::string& whose);

}  // namespace VTQ_CLI
