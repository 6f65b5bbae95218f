// vtq4620: the command-line front end. Each command group registers its subcommands
// here; the chosen command runs after the whole command line has been parsed.
#include <CLI/CLI.hpp>

#include "cli/CliCommand.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/OfflineCommands.h"
#include "common/Trace.h"

int main(int argc, char** argv)
{
    VTQ_COMMON::EnableTraceFromEnvironment();

    CLI::App app{"VTQ4620 EEPROM configuration tool: images, conversion and comparison", "vtq4620"};
    app.require_subcommand(1);
    app.fallthrough();  // --trace may also follow the command
    bool bTrace = false;
    app.add_flag("--trace", bTrace, "Diagnostic traces on stderr");
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("vtq4620: ") + e.what() + " (see --help)\n";
    });

    VTQ_CLI::AddOfflineCommands(app);
    VTQ_CLI::AddDeviceCommands(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int nCode = app.exit(e);
        return nCode == 0 ? VTQ_CLI::kExitOk : VTQ_CLI::kExitBadInput;
    }
    if (bTrace)
        VTQ_COMMON::EnableStderrTrace();
    return VTQ_CLI::RunChosenCommand(app);
}
