#include "cli/CommandHelp.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"

namespace VTQ_CLI {
namespace {

size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::vector<std::string> CommandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* pSub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!pSub->get_name().empty() && !pSub->get_group().empty())
            names.push_back(pSub->get_name());
    return names;
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& name)
{
    for (const CLI::App* pSub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (pSub->get_name() == name)
            return pSub;
    return nullptr;
}

}  // namespace

std::string NearestCommand(const CLI::App& app, const std::string& word)
{
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& name : CommandNames(app)) {
        const size_t d = EditDistance(word, name);
        if (best.empty() || d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    // A typo changes a few letters; a word sharing little with every name is no typo.
    const size_t limit = std::max<size_t>(2, word.size() / 2);
    return bestDistance <= limit ? best : "";
}

std::string UnknownCommandMessage(const CLI::App& app, int argc, const char* const* argv)
{
    const CLI::App* pLevel = &app;
    std::vector<std::string> names = CommandNames(*pLevel);
    for (int i = 1; i < argc && !names.empty(); ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') {
            // An option's value follows it unless given with '='.
            const CLI::Option* pOption =
                word.size() > 1 && word.find('=') == std::string::npos ? pLevel->get_option_no_throw(word) : nullptr;
            if (pOption == nullptr || pOption->get_type_size_max() == 0)
                continue;
            // A value that may be left out (--simulate [DIR]) is taken unless a command follows.
            const bool bNextIsValue = i + 1 < argc && argv[i + 1][0] != '-' &&
                                      std::find(names.begin(), names.end(), argv[i + 1]) == names.end();
            if (pOption->get_items_expected_min() > 0 || bNextIsValue)
                ++i;
            continue;
        }
        if (std::find(names.begin(), names.end(), word) == names.end()) {
            const std::string near = NearestCommand(*pLevel, word);
            return "unknown command '" + word + "'" +
                   (near.empty() ? " (see vtq4620 help)" : "; did you mean '" + near + "'?");
        }
        // A command with commands of its own (sim): its next word is one of them.
        pLevel = FindCommand(*pLevel, word);
        names = CommandNames(*pLevel);
    }
    return "";
}

namespace {

// The help of `app` and of every command under it, for the manual page.
std::string AllHelp(const CLI::App& app, const std::string& usage)
{
    std::string text = app.get_formatter()->make_help(&app, usage, CLI::AppFormatMode::Normal);
    for (const CLI::App* pSub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (pSub->get_group().empty())
            continue;
        text += "\n" + AllHelp(*pSub, usage + " " + pSub->get_name());
    }
    return text;
}

}  // namespace

void AddHelpCommand(CLI::App& app)
{
    auto words = std::make_shared<std::vector<std::string>>();
    auto all = std::make_shared<bool>(false);
    CLI::App* pHelp = app.add_subcommand("help", "Show the help of the tool or of a command (help sim add)");
    pHelp->add_option("command", *words, "Command words");
    pHelp->add_flag("--all", *all, "The help of the tool and of every command");
    CLI::App* pApp = &app;
    BindCommand(pHelp, [words, all, pApp] {
        if (*all) {
            PrintProduct("help", AllHelp(*pApp, pApp->get_name()));
            return kExitOk;
        }
        const CLI::App* pTarget = pApp;
        std::string usage = pApp->get_name();
        for (const std::string& w : *words) {
            usage += " " + w;
            const CLI::App* pNext = FindCommand(*pTarget, w);
            if (pNext == nullptr) {
                const std::string near = NearestCommand(*pTarget, w);
                PrintError("unknown command '" + w + "'" + (near.empty() ? "" : "; did you mean '" + near + "'?"));
                return kExitBadInput;
            }
            pTarget = pNext;
        }
        // Through the formatter: App::help() of the tool would describe the chosen
        // subcommand, which is `help` itself.
        const std::string text = pTarget->get_formatter()->make_help(pTarget, usage, CLI::AppFormatMode::Normal);
        PrintProduct("help", text);
        return kExitOk;
    });
}

}  // namespace VTQ_CLI
