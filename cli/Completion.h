// `vtq4620 completion bash|zsh|fish`: a completion script for the shell, made from the
// command line's own definition, so every command and option reaches it without a
// hand-kept list. The three scripts come from one table of the tree's levels.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace VTQ_CLI {

struct COMPLETION_OPTION {
    std::vector<std::string> Names;    // with their dashes: "-o", "--output"
    std::string strHelp;               // its help line
    bool bTakesValue = false;          // a value follows it
    std::vector<std::string> Choices;  // the values it takes when they are a short list
};

// One command of the tree (the tool itself has the path ""): the commands under it and
// its own options.
struct COMPLETION_LEVEL {
    std::string strPath;                                        // "sim add"
    std::vector<std::pair<std::string, std::string>> Commands;  // name, help line
    std::vector<COMPLETION_OPTION> Options;
};

// The tool first, then every command in the order of the help.
std::vector<COMPLETION_LEVEL> CompletionLevels(const CLI::App& app);

// The script for `shell` ("bash", "zsh" or "fish"), "" for another shell.
std::string CompletionScript(const CLI::App& app, const std::string& shell);

void AddCompletionCommand(CLI::App& app);

}  // namespace VTQ_CLI
