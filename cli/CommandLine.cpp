#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <string>

#include "cli/CommandExamples.h"
#include "cli/CommandHelp.h"
#include "cli/Completion.h"
#include "cli/DeviceCommands.h"
#include "cli/HelpFormatter.h"
#include "cli/OfflineCommands.h"
#include "cli/ToolVersion.h"
#include "common/Version.h"

namespace VTQ_CLI {

const char* const kToolSummary =
    "read, write and verify the EEPROM of VTQ4620 boards, edit its images, program boards and keep their record";

void BuildCommandLine(CLI::App& app, COMMAND_LINE_FLAGS& flags)
{
    app.description(std::string("vtq4620 - ") + kToolSummary);
    // Before the commands: each command takes its parent's formatter when it is added.
    UseHelpFormatter(app);
    app.failure_message(
        [](const CLI::App*, const CLI::Error& e) { return "vtq4620: " + ParseErrorText(e) + " (see --help)\n"; });
    app.require_subcommand(1);
    // Options are --name everywhere: on Windows too, "/x" is a path, never an option.
    app.allow_windows_style_options(false);
    app.fallthrough();  // the global options may also follow the command
    app.set_version_flag("--version", "vtq4620 " + ToolVersionText());
    app.add_flag("--trace", flags.bTrace, "Diagnostic traces on stderr");
    app.add_flag("-q,--quiet", flags.bQuiet, "No progress and no summary: the exit code says it all");
    // Taken as soon as it is read, so that a --version or --help after it gives the document too.
    app.add_flag("--json", flags.bJson, "One JSON document on stdout for the run (docs/cli.md lists its fields)")
        ->trigger_on_parse();

    AddHelpCommand(app);
    AddOfflineCommands(app);
    AddDeviceCommands(app);
    AddCompletionCommand(app);
    AddCommandExamples(app);
}

}  // namespace VTQ_CLI
