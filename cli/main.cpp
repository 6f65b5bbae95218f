// vtq4620: the command-line front end. Each command group registers its subcommands
// here; the chosen command runs after the whole command line has been parsed.
#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/CommandHelp.h"
#include "cli/ConsoleIo.h"
#include "cli/Completion.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/ToolVersion.h"
#include "cli/OfflineCommands.h"
#include "common/Trace.h"

int main(int argc, char** argv)
{
    VTQ_CLI::PrepareStandardStreams();
    VTQ_COMMON::EnableTraceFromEnvironment();

    CLI::App app{"VTQ4620 EEPROM configuration tool: images, conversion and comparison", "vtq4620"};
    app.require_subcommand(1);
    // Options are --name everywhere: on Windows too, "/x" is a path, never an option.
    app.allow_windows_style_options(false);
    app.fallthrough();  // the global options may also follow the command
    app.set_version_flag("--version", "vtq4620 " + VTQ_CLI::ToolVersionText());
    bool bTrace = false;
    bool bQuiet = false;
    bool bJson = false;
    app.add_flag("--trace", bTrace, "Diagnostic traces on stderr");
    app.add_flag("-q,--quiet", bQuiet, "No progress and no summary: the exit code says it all");
    // Taken as soon as it is read, so that a --version or --help after it gives the document too.
    app.add_flag("--json", bJson, "One JSON document on stdout for the run (see the README for its fields)")
        ->trigger_on_parse();
    app.failure_message(
        [](const CLI::App*, const CLI::Error& e) { return std::string("vtq4620: ") + e.what() + " (see --help)\n"; });

    VTQ_CLI::AddHelpCommand(app);
    VTQ_CLI::AddOfflineCommands(app);
    VTQ_CLI::AddDeviceCommands(app);
    VTQ_CLI::AddCompletionCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        VTQ_CLI::SetOutputMode(bQuiet, bJson);
        const std::string unknown = VTQ_CLI::UnknownCommandMessage(app, argc, argv);
        if (!unknown.empty()) {
            VTQ_CLI::PrintError(unknown);
            return VTQ_CLI::FinishOutput(VTQ_CLI::kExitBadInput);
        }
        std::ostringstream out;
        const int nCode = app.exit(e, out, std::cerr);
        if (nCode == 0) {
            // --help and --version: their text, or under --json the document that holds it.
            VTQ_CLI::PrintProduct(e.get_name() == "CallForVersion" ? "version" : "help", out.str());
            return VTQ_CLI::FinishOutput(VTQ_CLI::kExitOk);
        }
        VTQ_CLI::RecordError(e.what());
        return VTQ_CLI::FinishOutput(VTQ_CLI::kExitBadInput);
    }
    if (bTrace)
        VTQ_COMMON::EnableStderrTrace();
    VTQ_CLI::SetOutputMode(bQuiet, bJson);
    return VTQ_CLI::FinishOutput(VTQ_CLI::RunChosenCommand(app));
}
