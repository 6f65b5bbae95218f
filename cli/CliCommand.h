// How a command group plugs into the command line: each subcommand is bound to the
// function that runs it, and main runs the one the user chose after parsing, so that
// global options (--trace) are in force before any command starts.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace VTQ_CLI {

// Runs a command; the result is the process's exit code (ExitCodes.h).
using CommandRun = std::function<int()>;

// Binds `run` to the subcommand `sub` (a nested subcommand may be bound as well).
void BindCommand(CLI::App* sub, CommandRun run);
// Runs the deepest bound subcommand among those parsed under `app`; kExitBadInput with
// a message when none was chosen.
int RunChosenCommand(const CLI::App& app);

// One line on stderr: "vtq4620: <text>".
void PrintError(const std::string& text);
// One line on stderr: "vtq4620: warning: <text>".
void PrintWarning(const std::string& text);

}  // namespace VTQ_CLI
