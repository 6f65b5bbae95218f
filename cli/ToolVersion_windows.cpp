/*
 * Finds the running executable's path and returns that file's version text.
 */
#include "cli/ToolVersion.h"
#include "platform/version/FileVersion.h"

namespace VTQ_CLI {

std::string ToolVersionText() { return VTQ_FILEVERSION::GetFileVersionText(VTQ_FILEVERSION::RunningExecutablePath()); }

}  // namespace VTQ_CLI
