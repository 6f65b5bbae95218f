// The version the tool names (--version): the build's own on Linux, and on Windows
// the file version of the running exe's version resource, as the system reads it.
// ToolVersion_posix.cpp or ToolVersion_windows.cpp, by the build.
#pragma once

#include <string>

namespace VTQ_CLI {

// "1.0.0.0"
std::string ToolVersionText();

}  // namespace VTQ_CLI
