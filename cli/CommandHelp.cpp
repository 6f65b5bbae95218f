#include "cli/CommandHelp.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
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

// A typo changes a few letters; a word sharing little with every name is no typo.
size_t TypoLimit(const std::string& word) { return std::max<size_t>(2, word.size() / 2); }

// "-x", "--size", "--simulate=DIR", but not "-" (standard input) nor "-6" (a value).
bool IsOptionWord(const std::string& word)
{
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1])) && word[1] != '.';
}

// The option `name` names at `level` or at a command above it: the commands fall
// through, so the global options may follow any command.
const CLI::Option* FindOption(const CLI::App& level, const std::string& name)
{
    for (const CLI::App* pLevel = &level; pLevel != nullptr; pLevel = pLevel->get_parent())
        if (const CLI::Option* pOption = pLevel->get_option_no_throw(name))
            return pOption;
    return nullptr;
}

// "vtq4620 help sim add" for the command `level`.
std::string HelpCommandFor(const CLI::App& level)
{
    std::string words;
    for (const CLI::App* pLevel = &level; pLevel->get_parent() != nullptr; pLevel = pLevel->get_parent())
        words = " " + pLevel->get_name() + words;
    return "vtq4620 help" + words;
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
        // On a tie, a name the word begins ("writ": write, not wait).
        if (best.empty() || d < bestDistance ||
            (d == bestDistance && name.starts_with(word) && !best.starts_with(word))) {
            best = name;
            bestDistance = d;
        }
    }
    return bestDistance <= TypoLimit(word) ? best : "";
}

std::string NearestOption(const CLI::App& app, const std::string& word)
{
    const std::string bare =
        word.substr(word.find_first_not_of('-') == std::string::npos ? word.size() : word.find_first_not_of('-'));
    // One letter tells too little to name another.
    if (bare.size() < 2)
        return "";
    std::string best;
    size_t bestDistance = 0;
    // The command's own options first: on a tie they are the likelier meaning.
    for (const CLI::App* pLevel = &app; pLevel != nullptr; pLevel = pLevel->get_parent()) {
        for (const CLI::Option* pOption : pLevel->get_options()) {
            for (const std::string& name : pOption->get_lnames()) {
                const size_t d = EditDistance(bare, name);
                if (best.empty() || d < bestDistance) {
                    best = "--" + name;
                    bestDistance = d;
                }
            }
        }
    }
    return !best.empty() && bestDistance <= TypoLimit(bare) ? best : "";
}

std::string UnknownWordMessage(const CLI::App& app, int argc, const char* const* argv)
{
    const CLI::App* pLevel = &app;
    std::vector<std::string> names = CommandNames(*pLevel);
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            break;  // the rest are values
        if (IsOptionWord(word)) {
            const std::string name = word.substr(0, word.find('='));
            // -ofile or -qv: the first letter names the option.
            const bool bJoined = name.size() > 2 && name[1] != '-';
            const CLI::Option* pOption = FindOption(*pLevel, bJoined ? name.substr(0, 2) : name);
            if (pOption == nullptr) {
                const std::string near = NearestOption(*pLevel, name);
                return "unknown option '" + name + "'" +
                       (near.empty() ? " (see " + HelpCommandFor(*pLevel) + ")" : "; did you mean '" + near + "'?");
            }
            if (pOption->get_expected_max() == 0 || bJoined || word.find('=') != std::string::npos)
                continue;
            // A value that may be left out (--simulate [DIR]) is taken unless a command follows.
            const bool bNextIsValue = i + 1 < argc && !IsOptionWord(argv[i + 1]) &&
                                      std::find(names.begin(), names.end(), argv[i + 1]) == names.end();
            if (pOption->get_items_expected_min() > 0 || bNextIsValue)
                ++i;
            continue;
        }
        if (names.empty())
            continue;  // a command's own argument (a file name)
        if (std::find(names.begin(), names.end(), word) == names.end()) {
            const std::string near = NearestCommand(*pLevel, word);
            return "unknown command '" + word + "'" +
                   (near.empty() ? " (see " + HelpCommandFor(*pLevel) + ")" : "; did you mean '" + near + "'?");
        }
        // A command with commands of its own (sim): its next word is one of them.
        pLevel = FindCommand(*pLevel, word);
        names = CommandNames(*pLevel);
    }
    return "";
}

namespace {

// A password the parser quotes back (a word of an unquoted connection string, say) is
// never printed: "password=x" and a URL's "user:x@" keep their name, not the secret.
std::string HidePasswords(std::string text)
{
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto endOfWord = [&](size_t from) {
        size_t end = from;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '\'' &&
               text[end] != '"')
            ++end;
        return end;
    };
    for (size_t at = lower.find("password="); at != std::string::npos; at = lower.find("password=", at + 1)) {
        const size_t from = at + 9, end = endOfWord(from);
        text.replace(from, end - from, "***");
        lower.replace(from, end - from, "***");
    }
    for (size_t at = lower.find("://"); at != std::string::npos; at = lower.find("://", at + 1)) {
        const size_t end = endOfWord(at + 3), atSign = lower.find('@', at + 3);
        if (atSign == std::string::npos || atSign > end)
            continue;
        const size_t colon = lower.find(':', at + 3);
        if (colon == std::string::npos || colon > atSign)
            continue;
        text.replace(colon + 1, atSign - colon - 1, "***");
        lower.replace(colon + 1, atSign - colon - 1, "***");
    }
    return text;
}

}  // namespace

std::string ParseErrorText(const CLI::Error& error)
{
    std::string text = HidePasswords(error.what());
    // "A subcommand is required": the parser's sentence case and word, not the tool's.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        (std::islower(static_cast<unsigned char>(text[1])) || text[1] == ' '))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    for (size_t at = text.find("ubcommand"); at != std::string::npos && at > 0; at = text.find("ubcommand", at)) {
        if (text[at - 1] == 's' || text[at - 1] == 'S')
            text.erase(at - 1, 3);
        else
            ++at;
    }
    return text;
}

namespace {

// The help of `app` and of every command under it, as one text to read or search.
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
