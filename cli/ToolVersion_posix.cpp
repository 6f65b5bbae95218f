/*
 * Gives the version text that is compiled into the program.
 */
#include "cli/ToolVersion.h"
#include "common/Version.h"

namespace VTQ_CLI {

std::string ToolVersionText() { return VTQ_COMMON::kVersionText; }

}  // namespace VTQ_CLI
