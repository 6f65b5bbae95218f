// A word on stderr when Ctrl-C or a kill ends the tool in the middle of a write, so
// that a board left partly written is never left silent. The process still ends by
// the signal, as a script expects.
#pragma once

#include <string>

namespace VTQ_CLI {

class CInterruptNote {
public:
    // From construction to destruction SIGINT and SIGTERM print `text` (one line) to
    // stderr, then end the process by the same signal.
    explicit CInterruptNote(const std::string& text);
    ~CInterruptNote();
    CInterruptNote(const CInterruptNote&) = delete;
    CInterruptNote& operator=(const CInterruptNote&) = delete;
};

}  // namespace VTQ_CLI
