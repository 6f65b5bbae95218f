// The `help` command and the nearest command name for a mistyped one.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace VTQ_CLI {

// `vtq4620 help [COMMAND...]`: the help of the tool or of one (sub)command.
void AddHelpCommand(CLI::App& app);

// The command of `app` nearest to `word` by edit distance, or "" when none is close
// enough to be a likely typo.
std::string NearestCommand(const CLI::App& app, const std::string& word);

// "unknown command 'raed'; did you mean 'read'?" for the first word of argv that names
// no command where one is expected (after the options, at any depth: sim lst), or ""
// when the command words are all known.
std::string UnknownCommandMessage(const CLI::App& app, int argc, const char* const* argv);

}  // namespace VTQ_CLI
