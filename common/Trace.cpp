/*
 * Formats each trace into a stack buffer and hands it, without trailing line ends, to the one sink
 * kept in Sink(). Stderr output and captures are themselves sinks set through SetTraceSink, so
 * installing one replaces the one before.
 */
#include "common/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace VTQ_COMMON {
namespace {
TraceSink& Sink()
{
    // Built on first use, so a trace from another file's static initialiser finds a valid, empty
    // sink.
    static TraceSink s_Sink;
    return s_Sink;
}
}  // namespace

void SetTraceSink(TraceSink sink) { Sink() = std::move(sink); }

bool TraceEnabled() { return static_cast<bool>(Sink()); }

void EnableStderrTrace()
{
    SetTraceSink([](std::string_view line) {
        std::fprintf(stderr, "[trace] %.*s\n", static_cast<int>(line.size()), line.data());
    });
}

void EnableTraceFromEnvironment()
{
    const char* pValue = std::getenv("VTQ4620_TRACE");
    if (pValue != nullptr && *pValue != '\0' && std::strcmp(pValue, "0") != 0)
        EnableStderrTrace();
}

void Trace(const char* format, ...)
{
    TraceSink& sink = Sink();
    if (!sink)
        return;
    char szBuf[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters plus the terminator.
    std::vsnprintf(szBuf, sizeof szBuf, format, args);
    va_end(args);
    std::string_view line(szBuf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // The view points into szBuf, so a sink that keeps the line must copy it.
    sink(line);
}

// The old sink is copied before the body replaces it. Nested captures must end in reverse order,
// or a sink pointing to a destroyed capture is put back.
CTraceCapture::CTraceCapture() : m_PrevSink(Sink())
{
    SetTraceSink([this](std::string_view line) { m_vLines.emplace_back(line); });
}

CTraceCapture::~CTraceCapture() { SetTraceSink(std::move(m_PrevSink)); }

bool CTraceCapture::Contains(std::string_view text) const
{
    for (const std::string& line : m_vLines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace VTQ_COMMON
