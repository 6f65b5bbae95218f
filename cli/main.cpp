// vtq4620: the command-line front end. The command line is built in one place
// (CommandLine.cpp); the chosen command runs after the whole command line has been
// parsed, so that the global options are in force before it starts.
#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/CommandHelp.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleIo.h"
#include "cli/ExitCodes.h"
#include "common/Trace.h"

int main(int argc, char** argv)
{
    VTQ_CLI::PrepareStandardStreams();
    VTQ_COMMON::EnableTraceFromEnvironment();

    CLI::App app{"", "vtq4620"};
    VTQ_CLI::COMMAND_LINE_FLAGS flags;
    VTQ_CLI::BuildCommandLine(app, flags);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        VTQ_CLI::SetOutputMode(flags.bQuiet, flags.bJson);
        if (e.get_exit_code() != 0) {
            // A mistyped command or option gets the nearest name, in the tool's words.
            const std::string unknown = VTQ_CLI::UnknownWordMessage(app, argc, argv);
            if (!unknown.empty()) {
                VTQ_CLI::PrintError(unknown);
                return VTQ_CLI::FinishOutput(VTQ_CLI::kExitBadInput);
            }
        }
        std::ostringstream out;
        const int nCode = app.exit(e, out, std::cerr);
        if (nCode == 0) {
            // --help and --version: their text, or under --json the document that holds it.
            VTQ_CLI::PrintProduct(e.get_name() == "CallForVersion" ? "version" : "help", out.str());
            return VTQ_CLI::FinishOutput(VTQ_CLI::kExitOk);
        }
        VTQ_CLI::RecordError(VTQ_CLI::ParseErrorText(e));
        return VTQ_CLI::FinishOutput(VTQ_CLI::kExitBadInput);
    }
    if (flags.bTrace)
        VTQ_COMMON::EnableStderrTrace();
    VTQ_CLI::SetOutputMode(flags.bQuiet, flags.bJson);
    return VTQ_CLI::FinishOutput(VTQ_CLI::RunChosenCommand(app));
}
