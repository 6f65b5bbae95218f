// One chaos run: a board on a bench of its own with seeded faults, one command of the
// real CLI over it (read, write, verify or program with an SQLite record), and the
// promise checked afterwards against the chip's true content, read straight from its
// file. Everything of a run follows from its seed, so a violation is reproduced from
// the seed alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/SimFaults.h"

namespace VTQ_CHAOS {

enum CHAOS_COMMAND : uint8_t { kChaosRead, kChaosWrite, kChaosVerify, kChaosProgram, kChaosCommands };
const char* CommandName(CHAOS_COMMAND command);

struct CHAOS_PLAN {
    uint64_t qwSeed = 0;
    CHAOS_COMMAND nCommand = kChaosRead;
    std::string szType;  // "24C02" ...
    uint32_t dwSize = 0;
    uint8_t btReportType = 2;
    uint32_t dwBusyPolls = 0;
    uint32_t dwLatencyUs = 0;
    std::vector<uint8_t> vBefore;  // the chip's content before the run
    std::vector<uint8_t> vImage;   // the image file of write, verify and program (dwSize bytes)
    bool bAllBytes = false;
    bool bLean = false;
    uint32_t dwTimeoutMs = 0;     // --read-timeout and --write-timeout
    uint32_t dwWritePauseMs = 0;  // --write-pause
    uint64_t qwSerialStart = 0;   // program
    VTQ_SIM::SIM_FAULT_SPEC Faults;
};

// The plan of the run with this seed.
CHAOS_PLAN MakePlan(uint64_t seed);

struct CHAOS_RESULT {
    int nExit = -1;         // the exit code, or -1 for a run ended by a signal
    int nSignal = 0;        // the signal that ended it (after the watchdog's kill too)
    bool bStopped = false;  // program: the runner sent Ctrl-C (a board failed, or none was found)
    double dSeconds = 0;
    double dNominalSeconds = 0;
    uint64_t qwFaults[VTQ_SIM::kFaultKinds] = {};
    std::vector<std::string> vViolations;
    std::string strOut, strErr;
};

// Runs the plan with the CLI at cliPath in a new directory under workRoot (removed
// afterwards unless keep), and checks the promise.
CHAOS_RESULT RunPlan(const CHAOS_PLAN& plan, const std::string& cliPath, const std::string& workRoot,
                     bool keep = false);

// The command line of the plan's tool run, for a report (paths relative to its directory).
std::string DescribePlan(const CHAOS_PLAN& plan);

// What a run may take: the wire time of every report it may make at the plan's
// latency, the pauses, the late answers it met and the time limits it may wait out.
double NominalSeconds(const CHAOS_PLAN& plan, const uint64_t (&faults)[VTQ_SIM::kFaultKinds]);

}  // namespace VTQ_CHAOS
