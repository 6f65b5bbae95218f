// The whole command line of vtq4620 as main parses it: the tool's description, its
// global flags, every command group, the help texts' layout and each command's
// examples. Built in one place so that the tests walk the same tree main runs.
#pragma once

namespace CLI {
class App;
}

namespace VTQ_CLI {

// The global flags main reads after parsing.
struct COMMAND_LINE_FLAGS {
    bool bTrace = false;
    bool bQuiet = false;
    bool bJson = false;
};

// What the tool does, the first line of its help and of its manual page.
extern const char* const kToolSummary;

// Fills `app` (made with the name "vtq4620") with every option and command; `flags`
// must outlive the parse.
void BuildCommandLine(CLI::App& app, COMMAND_LINE_FLAGS& flags);

}  // namespace VTQ_CLI
