// The layout of every help text: option values by what they are (--chip VID:PID,
// --size TYPE (24C02|24C04|24C08|24C16), --simulate[=DIR]) where the parser would show
// its type tags (TEXT:INT in [1 - 60000]), arguments in capitals, "Commands" for the
// parser's "Subcommands".
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace VTQ_CLI {

// Gives `app` the tool's help layout; commands added afterwards take it too.
void UseHelpFormatter(CLI::App& app);

// What the help shows after an option's name: " VID:PID", "[=DIR]",
// " TYPE (24C02|24C04|24C08|24C16)", " MS (1..60000)"; "" for a flag.
std::string OptionValueText(const CLI::Option& option);

// The values an option takes when they are a short list (the EEPROM types, the play
// devices, 0 and 1), for completion; empty for any other option and for a flag.
std::vector<std::string> OptionChoices(const CLI::Option& option);

}  // namespace VTQ_CLI
