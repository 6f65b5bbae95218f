// A word on stderr when Ctrl-C or a kill ends the tool in the middle of a write, so
// that a board left partly written is never left silent. The process still ends by
// the signal, as a script expects (on Windows: by the console's Ctrl-C, Ctrl-Break
// or close event, with the exit code Ctrl-C gives). InterruptNote_posix.cpp or
// InterruptNote_windows.cpp, by the build.
#pragma once

#include <string>

namespace VTQ_CLI {

class CInterruptNote {
public:
    // From construction to destruction SIGINT and SIGTERM (the console's events on
    // Windows) print `text` (one line) to stderr, then end the process as they would.
    explicit CInterruptNote(const std::string& text);
    ~CInterruptNote();
    CInterruptNote(const CInterruptNote&) = delete;
    CInterruptNote& operator=(const CInterruptNote&) = delete;
};

}  // namespace VTQ_CLI
