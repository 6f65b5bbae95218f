// Diagnostic traces: one process-wide sink, off by default.
// Traces carry no behaviour; they are switched on by the environment variable
// VTQ4620_TRACE (any value but "0"), by a front end's --trace, or captured by tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PrintfFormat.h"
namespace VTQ_COMMON {

using TraceSink = std::function<void(std::string_view line)>;

// Installs the sink; an empty function switches traces off.
void SetTraceSink(TraceSink sink);
bool TraceEnabled();
// Sends traces to stderr, one line each.
void EnableStderrTrace();
// Enables stderr traces when VTQ4620_TRACE is set and not "0".
void EnableTraceFromEnvironment();

// printf-style trace; formatting is skipped when no sink is installed.
void Trace(const char* format, ...) VTQ_PRINTF_FORMAT(1, 2);

// Captures every trace line while alive (for tests); restores the previous sink after.
class CTraceCapture {
public:
    CTraceCapture();
    ~CTraceCapture();
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_vLines; }
    bool Contains(std::string_view text) const;
    void Clear() { m_vLines.clear(); }

private:
    std::vector<std::string> m_vLines;
    TraceSink m_PrevSink;
};

}  // namespace VTQ_COMMON
