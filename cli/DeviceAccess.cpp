// Access to the boards' nodes: the words for a node the system would not open, the
// udev rule that grants access (udev-rule), and whether the installed rules cover
// a pair (the write's warning).
#include <dirent.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "cli/DeviceSession.h"
#include "cli/DeviceAccess.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/ValueParsers.h"
#include "image/GenConfig.h"
#include "image/ImageState.h"

namespace VTQ_CLI {

namespace {

constexpr uint16_t kDefaultPid = 0x4620;
const char* const kRuleDirectories[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                        "/lib/udev/rules.d"};

std::string Hex4Lower(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of KEY=="value" in a rule line; empty when the line has none.
std::string RuleValue(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + "==\"");
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size() + 3;
    const size_t to = line.find('"', from);
    return to == std::string::npos ? std::string() : line.substr(from, to - from);
}

struct UDEV_RULE_ARGS {
    std::vector<std::string> vVids;
    std::vector<std::string> vPids;
};

}  // namespace

uint16_t DefaultBoardVid()
{
    VTQ_IMAGE::CImageState state;
    state.LoadDefaultImage();
    return state.m_RecInternalOpt.wVID;
}

std::string UdevRuleLine(uint16_t vid, uint16_t pid)
{
    return "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"" + Hex4Lower(vid) +
           "\", ATTRS{idProduct}==\"" + Hex4Lower(pid) + "\", TAG+=\"uaccess\"";
}

bool InstalledRuleCovers(uint16_t vid, uint16_t pid, std::string* pWhere)
{
    for (const char* pszDir : kRuleDirectories) {
        DIR* pDir = opendir(pszDir);
        if (pDir == nullptr)
            continue;
        std::vector<std::string> files;
        while (const dirent* pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".rules") == 0)
                files.push_back(name);
        }
        closedir(pDir);
        for (const std::string& name : files) {
            std::ifstream in(std::string(pszDir) + "/" + name);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#' || line.find("hidraw") == std::string::npos)
                    continue;
                const std::string v = Lower(RuleValue(line, "ATTRS{idVendor}"));
                const std::string p = Lower(RuleValue(line, "ATTRS{idProduct}"));
                if (v == Hex4Lower(vid) && (p.empty() || p == Hex4Lower(pid))) {
                    if (pWhere != nullptr)
                        *pWhere = std::string(pszDir) + "/" + name;
                    return true;
                }
            }
        }
    }
    return false;
}

std::string OpenFailureText(const USBHID_MGR::HID_OPEN_FAILURE& f)
{
    std::string text = "cannot open " + f.strNode + ": " + f.strReason;
    if (f.nError == EACCES || f.nError == EPERM)
        text += "; a udev rule grants the logged-in user access: vtq4620 udev-rule --vid HEX --pid HEX | sudo tee "
                "/etc/udev/rules.d/70-vtq4620.rules, then replug the board (see vtq4620 doctor)";
    return text;
}

int RunUdevRule(const std::vector<std::string>& vids, const std::vector<std::string>& pids)
{
    if (vids.size() != pids.size()) {
        PrintError("udev-rule: give --vid and --pid in pairs");
        return kExitBadInput;
    }
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (size_t i = 0; i < vids.size(); ++i) {
        uint16_t vid = 0, pid = 0;
        std::string why;
        if (!ParseHexId(vids[i], vid, why) || !ParseHexId(pids[i], pid, why)) {
            PrintError("udev-rule: " + why);
            return kExitBadInput;
        }
        pairs.emplace_back(vid, pid);
    }
    if (pairs.empty())
        pairs.emplace_back(DefaultBoardVid(), kDefaultPid);
    // Printed whatever the output mode: the rule is the command's product.
    std::string rule = "# VTQ4620 boards: give the logged-in user access to the chip's HID interfaces.\n";
    for (const auto& [vid, pid] : pairs)
        rule += UdevRuleLine(vid, pid) + "\n";
    PrintProduct("rule", rule);
    return kExitOk;
}

void AddUdevRuleCommand(CLI::App& app)
{
    auto args = std::make_shared<UDEV_RULE_ARGS>();
    CLI::App* rule = app.add_subcommand(
        "udev-rule", "Print a udev rule that gives the logged-in user access to boards of the pairs given "
                     "(default: the built-in vendor ID with product ID 4620)");
    rule->add_option("--vid", args->vVids, "Vendor ID, hexadecimal (repeat with --pid for more pairs)")
        ->type_name("HEX");
    rule->add_option("--pid", args->vPids, "Product ID, hexadecimal")->type_name("HEX");
    BindCommand(rule, [args] { return RunUdevRule(args->vVids, args->vPids); });
}

}  // namespace VTQ_CLI
