// The commands that work on image files alone, without a chip: new, show, convert,
// diff and set.
#pragma once

namespace CLI {
class App;
}

namespace VTQ_CLI {

void AddOfflineCommands(CLI::App& app);
// `set`, in a file of its own (SetCommand.cpp); called by AddOfflineCommands.
void AddSetCommand(CLI::App& app);

}  // namespace VTQ_CLI
