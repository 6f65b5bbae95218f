// printf-style formatting into a std::string, for the boxes, traces and log lines.
#pragma once

#include <string>

namespace VTQ_TRANSFER {

std::string FormatText(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

}  // namespace VTQ_TRANSFER
