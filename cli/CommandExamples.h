// One or two examples for the tool and for each of its commands, shown at the end of
// the command's help. One table, so that a test can check that every command has its
// examples and that each of them parses.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace VTQ_CLI {

struct COMMAND_EXAMPLES {
    const char* pszPath;                // the command's words ("sim add"); "" for the tool
    std::vector<const char*> Examples;  // command lines as typed in a shell
};

const std::vector<COMMAND_EXAMPLES>& CommandExampleTable();

// Ends the help of `app` and of every command under it with its examples, and names
// the commands' group "Commands". Runs once every command is added.
void AddCommandExamples(CLI::App& app);

}  // namespace VTQ_CLI
