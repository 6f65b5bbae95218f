// The udev rule that grants access to the boards' nodes (udev-rule). The words for
// a node the system would not open and whether the installed rules cover a pair
// (the write's warning) are the system's: DeviceAccess_posix.cpp, DeviceAccess_windows.cpp.
#include <CLI/CLI.hpp>
#include <cstdio>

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

// The help text of udev-rule names this default as well; change both together.
constexpr uint16_t kDefaultPid = 0x4620;

// Pads to four digits, so 0x46 gives "0046". udev compares the attribute as text, and sysfs writes
// USB IDs as four lower-case hex digits.
std::string Hex4Lower(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

struct UDEV_RULE_ARGS {
    std::vector<std::string> vVids;
    std::vector<std::string> vPids;
};

}  // namespace

// Read from the built-in image rather than kept as a second constant, so the two cannot differ.
uint16_t DefaultBoardVid()
{
    VTQ_IMAGE::CImageState state;
    state.LoadDefaultImage();
    return state.m_RecInternalOpt.wVID;
}

// ATTRS also searches the parent devices, which is how a hidraw node is matched by the IDs of its
// USB device. The uaccess tag has systemd-logind grant access to the user of the active session.
std::string UdevRuleLine(uint16_t vid, uint16_t pid)
{
    return "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"" + Hex4Lower(vid) +
           "\", ATTRS{idProduct}==\"" + Hex4Lower(pid) + "\", TAG+=\"uaccess\"";
}

int RunUdevRule(const std::vector<std::string>& vids, const std::vector<std::string>& pids)
{
    // Pairs are made by position: the first --vid goes with the first --pid, however the options
    // are mixed on the command line.
    if (vids.size() != pids.size()) {
        PrintError("udev-rule: give --vid and --pid in pairs");
        return kExitBadInput;
    }
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (size_t i = 0; i < vids.size(); ++i) {
        uint16_t vid = 0, pid = 0;
        std::string why;
        // All IDs are parsed before anything is printed, so a bad one leaves no partial rule on
        // the output.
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
    // Shared with the lambda below, because the parser fills these lists after this function has
    // returned.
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
