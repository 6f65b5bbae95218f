/*
 * Formats into a stack buffer first and turns to a string of the exact length only for longer
 * text, so nothing is cut off.
 */
#include "transfer/TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace VTQ_TRANSFER {

std::string FormatText(const char* format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    // n leaves out the terminator: 255 characters still fit, 256 do not.
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    // Longer than the stack buffer: format again into one that fits.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up args, so it is started afresh.
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace VTQ_TRANSFER
