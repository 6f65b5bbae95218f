// printf-style formatting into a std::string, for the boxes, traces and log lines.
#pragma once

#include <string>

#include "common/PrintfFormat.h"

namespace VTQ_TRANSFER {

std::string FormatText(const char* format, ...) VTQ_PRINTF_FORMAT(1, 2);

}  // namespace VTQ_TRANSFER
