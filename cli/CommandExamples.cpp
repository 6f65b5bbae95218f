/*
 * Holds the help examples as one table keyed by command path and hangs them on the parser's
 * command tree. A recursive walk starts at the tool with an empty path, builds each command's path
 * from the names above it, and sets the matching entry as that command's footer. The same walk
 * puts the commands it visits under one group heading, so it has to see the tree after the
 * commands were added.
 */
#include "cli/CommandExamples.h"

#include <CLI/CLI.hpp>

namespace VTQ_CLI {

const std::vector<COMMAND_EXAMPLES>& CommandExampleTable()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::vector<COMMAND_EXAMPLES> s_Table = {
        {"", {"vtq4620 list", "vtq4620 --simulate read --size 24C02 -o eeprom.bin && vtq4620 show eeprom.bin"}},
        {"help", {"vtq4620 help sim add", "vtq4620 help --all | less"}},
        {"new", {"vtq4620 new -o default.bin", "vtq4620 new --size 24C16 -o big.hex"}},
        {"show", {"vtq4620 show eeprom.bin", "vtq4620 show --json eeprom.hex"}},
        {"convert", {"vtq4620 convert eeprom.bin eeprom.hex"}},
        {"diff", {"vtq4620 diff mine.bin back.bin && echo equal"}},
        {"set",
         {"vtq4620 set default.bin -o mine.bin --product \"Bench Headset\" --play-volume -6",
          "vtq4620 set mine.bin -o mine.bin --force --serial 00A1B2C3D4E5 --serial-enable 1"}},
        {"list", {"vtq4620 list", "vtq4620 --simulate --json list"}},
        {"wait",
         {"vtq4620 wait --timeout 60 && vtq4620 read --size 24C02 -o board.bin", "vtq4620 --port 1-2.4 wait --gone"}},
        {"udev-rule",
         {"vtq4620 udev-rule",
          "vtq4620 udev-rule --vid 3A70 --pid 4621 | sudo tee /etc/udev/rules.d/71-vtq4620.rules"}},
        {"doctor", {"vtq4620 doctor", "vtq4620 doctor --image mine.bin"}},
        {"read",
         {"vtq4620 read --size 24C02 -o eeprom.bin",
          "vtq4620 --chip 3A70:4620 read --size 24C16 -o - | vtq4620 show -"}},
        {"write", {"vtq4620 write mine.bin --size 24C02", "vtq4620 write mine.bin --size 24C02 --backup before.bin"}},
        {"verify", {"vtq4620 verify mine.bin --size 24C02"}},
        {"sim", {"vtq4620 --simulate sim add --from default.bin", "vtq4620 --simulate sim list"}},
        {"sim add",
         {"vtq4620 --simulate sim add --from default.bin",
          "vtq4620 --simulate=demo sim add --name slow --eeprom 24C16 --latency-us 1000"}},
        {"sim remove", {"vtq4620 --simulate sim remove chip-3A70-4620"}},
        {"sim list", {"vtq4620 --simulate sim list"}},
        {"program",
         {"vtq4620 program line.bin --size 24C02 --serial-start 00000A000000 --count 50",
          "vtq4620 program line.bin --size 24C02 --parallel 4 --db postgresql://line@db.example/production"}},
        {"report", {"vtq4620 report --since 2026-12-21", "vtq4620 report --csv > boards.csv"}},
        {"record", {"vtq4620 record init --db postgresql://owner@db.example/production"}},
        {"record init", {"vtq4620 record init", "vtq4620 record init --db postgresql://owner@db.example/production"}},
        {"completion",
         {"vtq4620 completion bash > ~/.local/share/bash-completion/completions/vtq4620",
          "vtq4620 completion fish > ~/.config/fish/completions/vtq4620.fish"}},
    };
    return s_Table;
}

namespace {

void AddExamples(CLI::App& command, const std::string& path)
{
    // A command without an entry keeps the footer it had, and an entry whose path matches no
    // command is silently passed over. The search does not stop at a match, so with two entries
    // for one path the later footer would win.
    for (const COMMAND_EXAMPLES& entry : CommandExampleTable()) {
        // The whole path must match: "sim" does not pick up the examples of "sim add".
        if (path != entry.pszPath)
            continue;
        // "convert" has one example and gets "Example:", while "list" has two and gets
        // "Examples:".
        std::string footer = entry.Examples.size() > 1 ? "Examples:" : "Example:";
        for (const char* pszExample : entry.Examples)
            footer += std::string("\n  ") + pszExample;
        command.footer(footer);
    }
    // With a filter, the parser lists the commands that were added, not just those parsed. An
    // empty group is how it hides a command from help; such a command is skipped along with
    // everything below it, and must be, since the next line would give it a group and make it
    // visible.
    for (CLI::App* pSub : command.get_subcommands([](CLI::App* p) { return !p->get_group().empty(); })) {
        pSub->group("Commands");
        // The tool's empty path adds no leading space: "" leads to "sim", and "sim" to "sim add",
        // the form the table uses.
        AddExamples(*pSub, path.empty() ? pSub->get_name() : path + " " + pSub->get_name());
    }
}

}  // namespace

void AddCommandExamples(CLI::App& app) { AddExamples(app, ""); }

}  // namespace VTQ_CLI
