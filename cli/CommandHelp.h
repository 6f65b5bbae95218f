// The `help` command, the nearest name for a mistyped command or option, and the
// parser's own errors in the tool's words.
#pragma once

#include <string>

namespace CLI {
class App;
class Error;
}  // namespace CLI

namespace VTQ_CLI {

// `vtq4620 help [COMMAND...]`: the help of the tool or of one (sub)command.
void AddHelpCommand(CLI::App& app);

// The command of `app` nearest to `word` by edit distance, or "" when none is close
// enough to be a likely typo.
std::string NearestCommand(const CLI::App& app, const std::string& word);

// The option of `app` or of the commands above it (whose options may follow it) nearest
// to `word` ("--sizee", "-x"), with its dashes, or "".
std::string NearestOption(const CLI::App& app, const std::string& word);

// The first word of argv that names no command where one is expected (after the
// options, at any depth: sim lst) or no option of the command it follows, as a message:
// "unknown command 'raed'; did you mean 'read'?", "unknown option '--sizee'; did you
// mean '--size'?"; "" when every command and option word is known.
std::string UnknownWordMessage(const CLI::App& app, int argc, const char* const* argv);

// The parser's message as the tool words its own: lower case ("--output is required").
std::string ParseErrorText(const CLI::Error& error);

}  // namespace VTQ_CLI
