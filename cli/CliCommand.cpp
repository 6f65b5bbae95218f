/*
 * Keeps a process-wide map from parser node to function, filled while commands are being set up
 * and searched once parsing has marked the chosen ones. The search also yields the command's
 * words, which go to the output state before the function runs. Errors and warnings are both
 * recorded there and printed at once.
 */
#include "cli/CliCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"

namespace VTQ_CLI {
namespace {

std::map<const CLI::App*, CommandRun>& Commands()
{
    static std::map<const CLI::App*, CommandRun> s_Commands;
    return s_Commands;
}

// The chosen command's function: walk down the parsed subcommands, keep the deepest
// bound; `words` collects the names on the way ("sim list").
const CommandRun* FindChosen(const CLI::App& app, std::string& words)
{
    // A binding on this level is only the fallback, returned when nothing deeper is bound.
    const CommandRun* pFound = nullptr;
    const auto it = Commands().find(&app);
    if (it != Commands().end())
        pFound = &it->second;
    for (const CLI::App* pSub : app.get_subcommands()) {
        std::string sub = words.empty() ? pSub->get_name() : words + " " + pSub->get_name();
        // `words` changes only on a hit: "sim" goes down, comes back as "sim list", and an unbound
        // branch leaves no trace.
        if (const CommandRun* pDeeper = FindChosen(*pSub, sub)) {
            words = std::move(sub);
            return pDeeper;
        }
    }
    return pFound;
}

}  // namespace

// Binding the same subcommand again replaces its earlier function.
void BindCommand(CLI::App* sub, CommandRun run) { Commands()[sub] = std::move(run); }

int RunChosenCommand(const CLI::App& app)
{
    std::string words;
    const CommandRun* pRun = FindChosen(app, words);
    SetOutputCommand(words);
    if (pRun == nullptr) {
        PrintError("no command given (see --help)");
        return kExitBadInput;
    }
    return (*pRun)();
}

void PrintError(const std::string& text)
{
    RecordError(text);
    std::fprintf(stderr, "vtq4620: %s\n", text.c_str());
}

void PrintWarning(const std::string& text)
{
    RecordWarning(text);
    std::fprintf(stderr, "vtq4620: warning: %s\n", text.c_str());
}

}  // namespace VTQ_CLI
