// What `program` asks of the system: the first Ctrl-C (or a kill) lets the boards
// under way finish; a second one prints the summary of the boards done (the boards
// under way may be left partly written, and it says so) and ends the process as the
// event would; and the station's default name. ProgramSignals_posix.cpp (SIGINT, SIGTERM) or ProgramSignals_windows.cpp
// (the console's Ctrl-C, Ctrl-Break and close events), by the build.
#pragma once

#include <atomic>
#include <string>

namespace VTQ_CLI {

class CStopOnInterrupt {
public:
    // `stop` is set at the first event; it must outlive this object.
    explicit CStopOnInterrupt(std::atomic<bool>& stop);
    ~CStopOnInterrupt();
    CStopOnInterrupt(const CStopOnInterrupt&) = delete;
    CStopOnInterrupt& operator=(const CStopOnInterrupt&) = delete;

    // A board done, for the summary a second event prints.
    static void CountBoard(bool bPassed);
};

// The host's name, else "station".
std::string HostName();

}  // namespace VTQ_CLI
