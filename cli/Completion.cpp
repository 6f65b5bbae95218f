/*
 * Turns the CLI11 command tree into a shell completion script. A recursive walk flattens the tree
 * into levels, one for each visible command, keyed by a path such as "sim add"; a writer for bash,
 * zsh or fish then renders those levels as shell text. The generated script rebuilds the same path
 * from the words typed so far and looks it up, so the path format of the walk and that of the
 * scripts must agree.
 */
#include "cli/Completion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <memory>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"
#include "cli/HelpFormatter.h"

namespace VTQ_CLI {
namespace {

// The values the command's argument check accepts. CompletionScript compares against the same
// names, so a shell added here needs a branch there too, or it would pass the check and print an
// empty script.
const char* const kShells[] = {"bash", "zsh", "fish"};

// Appends the level of `app`, then calls itself for each visible subcommand, so a parent stands
// before its children. `path` is the command words joined by single spaces, "" for the tool.
void AddLevels(const CLI::App& app, const std::string& path, std::vector<COMPLETION_LEVEL>& levels)
{
    COMPLETION_LEVEL level;
    level.strPath = path;
    const CLI::App* pRoot = &app;
    while (pRoot->get_parent() != nullptr)
        pRoot = pRoot->get_parent();
    for (const CLI::Option* pOption : app.get_options()) {
        // A positional argument is not typed by name, so there is nothing to offer for it.
        if (pOption->get_positional())
            continue;
        // The tool's own options are offered at every level already (--help).
        if (pRoot != &app && pRoot->get_option_no_throw(pOption->get_name()) != nullptr)
            continue;
        COMPLETION_OPTION option;
        for (const std::string& name : pOption->get_snames())
            option.Names.push_back("-" + name);
        for (const std::string& name : pOption->get_lnames())
            option.Names.push_back("--" + name);
        option.strHelp = pOption->get_description();
        // CLI11 gives a flag an expected count of 0, so --quiet takes no value, while an ordinary
        // option expects at least one.
        option.bTakesValue = pOption->get_expected_max() != 0;
        option.Choices = OptionChoices(*pOption);
        level.Options.push_back(std::move(option));
    }
    // In CLI11 an empty group hides a command from the help. The filter hides it here too, along
    // with everything under it, since the recursion uses the same list.
    const auto commands = app.get_subcommands([](const CLI::App* p) { return !p->get_group().empty(); });
    for (const CLI::App* pSub : commands)
        level.Commands.emplace_back(pSub->get_name(), pSub->get_description());
    // `level` is moved from here, so the recursion below must read `commands` and not
    // level.Commands.
    levels.push_back(std::move(level));
    for (const CLI::App* pSub : commands)
        AddLevels(*pSub, path.empty() ? pSub->get_name() : path + " " + pSub->get_name(), levels);
}

// Text between single quotes in any of the three shells.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    // A single quote cannot stand inside single quotes: close the string, add an escaped quote,
    // open it again. So it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Puts the separator before each word once `out` holds text, so none leads or trails; an empty
// list gives "".
std::string Join(const std::vector<std::string>& words, const char* separator)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : separator) + w;
    return out;
}

// Options with a list of values, by that list: "--size|--eeprom" -> "24C02 24C04 ...".
// One option name has one list wherever it stands (the first one found).
std::vector<std::pair<std::string, std::string>> ChoiceArms(const std::vector<COMPLETION_LEVEL>& levels)
{
    std::vector<std::pair<std::string, std::string>> arms;  // names, values
    // Marks each option name already placed. A later option of the same name is skipped even if
    // its list differs, because the generated `case` looks only at the previous word and not at
    // the command path.
    std::map<std::string, bool> seen;
    for (const COMPLETION_LEVEL& level : levels) {
        for (const COMPLETION_OPTION& option : level.Options) {
            if (option.Choices.empty())
                continue;
            const std::string values = Join(option.Choices, " ");
            for (const std::string& name : option.Names) {
                if (seen[name])
                    continue;
                seen[name] = true;
                // Names with equal value lists share one arm. For "-s" and "--size" with the same
                // values, the first adds the arm "-s" and the second makes it "-s|--size", which a
                // bash or zsh `case` reads as alternatives.
                auto it = arms.begin();
                while (it != arms.end() && it->second != values)
                    ++it;
                if (it == arms.end())
                    arms.emplace_back(name, values);
                else
                    it->first += "|" + name;
            }
        }
    }
    return arms;
}

// Fills two gaps in a fixed script: `arms`, which sets subs and opts for a command path, and
// `choices`, which completes the value after an option. Help lines are left out, as compgen -W
// takes plain words only.
std::string BashScript(const std::vector<COMPLETION_LEVEL>& levels)
{
    std::string arms;
    for (const COMPLETION_LEVEL& level : levels) {
        std::vector<std::string> subs, opts;
        for (const auto& command : level.Commands)
            subs.push_back(command.first);
        for (const COMPLETION_OPTION& option : level.Options)
            opts.insert(opts.end(), option.Names.begin(), option.Names.end());
        // One arm for each path, such as "sim") subs="add" with its opts. The tool's arm is "",
        // which the script loads first to keep the global options.
        arms += "        \"" + level.strPath + "\") subs=\"" + Join(subs, " ") + "\"; opts=\"" + Join(opts, " ") +
                "\" ;;\n";
    }
    std::string choices;
    // The arm returns at once, since the word after such an option is a value and neither a
    // command nor an option. compgen splits the list at blanks, so each value has to be a single
    // word.
    for (const auto& [names, values] : ChoiceArms(levels))
        choices += "        " + names + ") COMPREPLY=($(compgen -W \"" + values + "\" -- \"$cur\")); return ;;\n";
    // The raw literal ends at the first closing parenthesis followed by a double quote, so the
    // shell text must not contain that pair. In the script, `--size 24C02 sim` gives the path
    // "sim": the option is skipped and 24C02 matches no command at the top level.
    return R"(# bash completion for vtq4620; made by `vtq4620 completion bash`.
_vtq4620_level()
{
    case "$1" in
)" + arms + R"(        *) subs=""; opts="" ;;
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
        [[ " $subs " == *" $w "* ]] && path="${path:+$path }$w"
    done
    _vtq4620_level "$path"
    case "$prev" in
)" + choices +
           R"(    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts $global" -- "$cur"))
    elif [[ -n $subs ]]; then
        COMPREPLY=($(compgen -W "$subs" -- "$cur"))
    fi
}

# Files where nothing else fits (image files, directories).
complete -o default -F _vtq4620_complete vtq4620
)";
}

// zsh's "name:description" entries; a ':' in the name is escaped.
std::string ZshEntry(const std::string& name, const std::string& help)
{
    std::string escaped;
    for (char c : name)
        escaped += c == ':' ? std::string("\\:") : std::string(1, c);
    // Quoting comes last, so that the whole entry, blanks in the help included, is one array
    // element: a:b becomes 'a\:b:help'.
    return Quoted(escaped + ":" + help);
}

// Has the same two gaps as BashScript, but each command and option name carries its help. An
// option with two names gives two entries with the same text.
std::string ZshScript(const std::vector<COMPLETION_LEVEL>& levels)
{
    std::string arms;
    for (const COMPLETION_LEVEL& level : levels) {
        std::string subs, opts;
        for (const auto& [name, help] : level.Commands)
            subs += " " + ZshEntry(name, help);
        for (const COMPLETION_OPTION& option : level.Options)
            for (const std::string& name : option.Names)
                opts += " " + ZshEntry(name, option.strHelp);
        arms += "        " + Quoted(level.strPath) + ") subs=(" + subs + " ); opts=(" + opts + " ) ;;\n";
    }
    std::string choices;
    for (const auto& [names, values] : ChoiceArms(levels))
        choices += "        " + names + ") values=(" + values + "); compadd -a values; return ;;\n";
    // zsh counts `words` from 1 and the tool's name is the first, so the walk starts at 2 where
    // bash starts at 1. The closing test serves both ways of loading: autoloaded from $fpath the
    // function is called directly, sourced it is registered with compdef.
    return R"(#compdef vtq4620
# zsh completion for vtq4620; made by `vtq4620 completion zsh`. Put it as _vtq4620 in a
# directory of $fpath, or source it after compinit.

_vtq4620_level()
{
    case "$1" in
)" + arms + R"(        *) subs=(); opts=() ;;
    esac
}

_vtq4620()
{
    local path="" w i
    local -a subs opts global values
    _vtq4620_level ""
    global=("${opts[@]}")
    # The command path so far: the words that name a command at their depth.
    for ((i = 2; i < CURRENT; i++)); do
        w=${words[i]}
        [[ $w == -* ]] && continue
        _vtq4620_level "$path"
        (( ${subs[(I)${(b)w}:*]} )) && path="${path:+$path }$w"
    done
    _vtq4620_level "$path"
    case "${words[CURRENT-1]}" in
)" + choices +
           R"(    esac
    if [[ ${words[CURRENT]} == -* ]]; then
        _describe -t options option opts -- global
    elif (( ${#subs} )); then
        _describe -t commands command subs
    else
        # Files where nothing else fits (image files, directories).
        _files
    fi
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    _vtq4620 "$@"
else
    compdef _vtq4620 vtq4620
fi
)";
}

// fish takes one `complete` line per command or option, with a condition tested at completion
// time, so value lists stay with their own command and ChoiceArms is not needed.
std::string FishScript(const std::vector<COMPLETION_LEVEL>& levels)
{
    std::string subs, lines;
    for (const COMPLETION_LEVEL& level : levels) {
        std::vector<std::string> names;
        for (const auto& [name, help] : level.Commands) {
            names.push_back(name);
            // The inner double quotes keep a path of several words, such as "sim add", one
            // argument of __vtq4620_at. -f keeps file names out of the command list.
            lines += "complete -c vtq4620 -n " + Quoted("__vtq4620_at \"" + level.strPath + "\"") + " -f -a " +
                     Quoted(name) + " -d " + Quoted(help) + "\n";
        }
        // A command without subcommands gets no case, so __vtq4620_subs prints nothing for it and
        // the path stops growing there.
        if (!names.empty())
            subs += "        case " + Quoted(level.strPath) + "\n            echo " + Join(names, " ") + "\n";
        // The tool's own options stand anywhere: every command falls through to them.
        const std::string condition =
            level.strPath.empty() ? "" : " -n " + Quoted("__vtq4620_at \"" + level.strPath + "\"");
        for (const COMPLETION_OPTION& option : level.Options) {
            std::string line = "complete -c vtq4620" + condition;
            // Two characters mean a dash and one letter: "-o" becomes -s o, while "--output"
            // becomes -l output.
            for (const std::string& name : option.Names)
                line += (name.size() == 2 ? " -s " : " -l ") + name.substr(name.size() == 2 ? 1 : 2);
            // -x asks for a value and offers no files; -r asks for a value and still offers files.
            // A plain flag gets neither.
            if (!option.Choices.empty())
                line += " -x -a " + Quoted(Join(option.Choices, " "));
            else if (option.bTakesValue)
                line += " -r";
            lines += line + " -d " + Quoted(option.strHelp) + "\n";
        }
    }
    return R"(# fish completion for vtq4620; made by `vtq4620 completion fish`. Put it in
# ~/.config/fish/completions/vtq4620.fish.

# The commands under a command path ("" for the tool, "sim").
function __vtq4620_subs
    switch "$argv[1]"
)" + subs + R"(    end
end

# The command path typed so far: the words that name a command at their depth.
function __vtq4620_path
    set -l path ""
    set -l tokens (commandline -opc)
    set -e tokens[1]
    for w in $tokens
        string match -q -- '-*' $w; and continue
        if contains -- $w (string split ' ' -- (__vtq4620_subs $path))
            set path (string trim -- "$path $w")
        end
    end
    echo $path
end

function __vtq4620_at
    set -l path (__vtq4620_path)
    test "$path" = "$argv[1]"
end

)" + lines;
}

}  // namespace

// Pass the top of the tree: the first path is "" whatever `app` is.
std::vector<COMPLETION_LEVEL> CompletionLevels(const CLI::App& app)
{
    std::vector<COMPLETION_LEVEL> levels;
    AddLevels(app, "", levels);
    return levels;
}

std::string CompletionScript(const CLI::App& app, const std::string& shell)
{
    const std::vector<COMPLETION_LEVEL> levels = CompletionLevels(app);
    if (shell == "bash")
        return BashScript(levels);
    if (shell == "zsh")
        return ZshScript(levels);
    if (shell == "fish")
        return FishScript(levels);
    // The command itself does not get here, because its argument check rejects other names while
    // parsing.
    return "";
}

void AddCompletionCommand(CLI::App& app)
{
    auto shell = std::make_shared<std::string>();
    CLI::App* pCompletion =
        app.add_subcommand("completion", "Print a completion script for the shell (bash, zsh or fish)");
    pCompletion->add_option("shell", *shell, "The shell")
        ->required()
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kShells), std::end(kShells))));
    // The tree is walked when the lambda runs, not here, so commands added after this call are in
    // the script too. `app` must still exist then, as only its address is kept.
    CLI::App* pApp = &app;
    // The lambda keeps the option's storage alive: CLI11 writes to it while parsing.
    BindCommand(pCompletion, [pApp, shell] {
        // The script itself, or under --json the document that holds it.
        PrintProduct("script", CompletionScript(*pApp, *shell));
        return kExitOk;
    });
}

}  // namespace VTQ_CLI
