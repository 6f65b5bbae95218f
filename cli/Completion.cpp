#include "cli/Completion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"
#include "image/EepromTypes.h"

namespace VTQ_CLI {
namespace {

std::vector<const CLI::App*> Commands(const CLI::App& app)
{
    std::vector<const CLI::App*> list;
    for (const CLI::App* pSub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!pSub->get_group().empty())
            list.push_back(pSub);
    return list;
}

std::string OptionWords(const CLI::App& app, std::string& sizeOptions)
{
    std::string words;
    for (const CLI::Option* pOption : app.get_options([](const CLI::Option*) { return true; })) {
        for (const std::string& name : pOption->get_lnames()) {
            words += " --" + name;
            // An EEPROM type option shows the types' names as its value list.
            if (pOption->get_type_name().ends_with(":" + VTQ_IMAGE::EepromTypeChoices()) &&
                (sizeOptions + "|").find("|--" + name + "|") == std::string::npos)
                sizeOptions += "|--" + name;
        }
        for (const std::string& name : pOption->get_snames())
            words += " -" + name;
    }
    return words;
}

// One case arm per command path: its subcommands and options.
void AddArms(const CLI::App& app, const std::string& path, std::string& arms, std::string& sizeOptions)
{
    std::string subs;
    for (const CLI::App* pSub : Commands(app))
        subs += " " + pSub->get_name();
    arms += "        \"" + path + "\") subs=\"" + subs + "\"; opts=\"" + OptionWords(app, sizeOptions) + "\" ;;\n";
    for (const CLI::App* pSub : Commands(app))
        AddArms(*pSub, path + " " + pSub->get_name(), arms, sizeOptions);
}

void PrintBash(const CLI::App& app)
{
    std::string arms, sizeOptions;
    AddArms(app, "", arms, sizeOptions);
    const std::string name = app.get_name();
    std::string typeNames = VTQ_IMAGE::EepromTypeChoices();
    std::replace(typeNames.begin(), typeNames.end(), '|', ' ');
    PrintProduct("script", FormatText(R"(# bash completion for %s; made by `%s completion bash`.
_vtq4620_level()
{
    case "$1" in
%s        *) subs=""; opts="" ;;
    esac
}

_vtq4620_complete()
{
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
    local path="" subs opts global i w
    _vtq4620_level ""
    global="$opts"
    # The command path so far: the words that name a command at their depth.
    for ((i = 1; i < COMP_CWORD; i++)); do
        w="${COMP_WORDS[i]}"
        [[ $w == -* ]] && continue
        _vtq4620_level "$path"
        [[ " $subs " == *" $w "* ]] && path="$path $w"
    done
    _vtq4620_level "$path"
    case "$prev" in
        %s) COMPREPLY=($(compgen -W "%s" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts $global" -- "$cur"))
    elif [[ -n $subs ]]; then
        COMPREPLY=($(compgen -W "$subs" -- "$cur"))
    fi
}

# Files where nothing else fits (image files, directories).
complete -o default -F _vtq4620_complete %s
)",
                                      name.c_str(), name.c_str(), arms.c_str(),
                                      sizeOptions.empty() ? "--size" : sizeOptions.substr(1).c_str(), typeNames.c_str(),
                                      name.c_str()));
}

}  // namespace

void AddCompletionCommand(CLI::App& app)
{
    auto shell = std::make_shared<std::string>();
    CLI::App* pCompletion = app.add_subcommand("completion", "Print a completion script for the shell (bash)");
    pCompletion->add_option("shell", *shell, "The shell")->required()->check(CLI::IsMember({"bash"}));
    CLI::App* pApp = &app;
    // The lambda keeps the option's storage alive: CLI11 writes to it while parsing.
    BindCommand(pCompletion, [pApp, shell] {
        PrintBash(*pApp);
        return kExitOk;
    });
}

}  // namespace VTQ_CLI
