// wait [--gone]: blocks until a chip is present (or the chosen one has left) and
// prints its line; the building block of scripts that follow boards on a bench.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <chrono>

#include "cli/DeviceSession.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/DeviceCommands.h"
#include "common/NoticeWait.h"
#include "cli/ExitCodes.h"

namespace VTQ_CLI {

namespace {

constexpr int kRecheckMs = 1000;      // plug notices wake it at once; this catches the rest
constexpr int kBenchRecheckMs = 100;  // a bench directory gives no notice of its making

struct WAIT_ARGS {
    bool bGone = false;
    int nTimeoutSeconds = 0;
};

// The boards --chip admits.
std::vector<CHIP_INFO> Matching(CDeviceSession& session, const DEVICE_OPTIONS& options, bool& bListed)
{
    std::vector<CHIP_INFO> chips;
    bListed = session.FindChips(chips);
    if (options.strChip.empty())
        return chips;
    uint16_t vid = 0, pid = 0;
    std::string why;
    ParseChipPair(options.strChip, vid, pid, why);
    std::vector<CHIP_INFO> kept;
    for (const CHIP_INFO& c : chips)
        if (c.wVID == vid && c.wPID == pid)
            kept.push_back(c);
    return kept;
}

void Report(const CHIP_INFO& chip, bool bGone)
{
    PrintText(ChipLine(chip));
    if (JsonWanted()) {
        JsonDocument()["event"] = bGone ? "gone" : "present";
        JsonDocument()["chips"] = nlohmann::ordered_json::array({ChipJson(chip)});
    }
}

// A simulated bench that does not exist yet may be made by `sim add` meanwhile: its
// first chip is then what is waited for (every other command stops at a missing bench).
int WaitForBench(const DEVICE_OPTIONS& options, std::chrono::steady_clock::time_point deadline, int timeoutSeconds)
{
    const std::string dir = options.strBenchDir.empty() ? DefaultBenchDirectory() : options.strBenchDir;
    struct stat st {};
    if (!options.bSimulate || stat(dir.c_str(), &st) == 0)
        return kExitOk;
    // Said at once: a mistyped directory would otherwise wait in silence.
    PrintWarning("no simulated bench at " + dir + "; create one with: vtq4620 --simulate=" + dir +
                 " sim add (waiting for its first chip)");
    while (stat(dir.c_str(), &st) != 0) {
        if (timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            PrintError("no chip arrived");
            return kExitNoChip;
        }
        VTQ_COMMON::WaitForNotices(-1, kBenchRecheckMs);
    }
    return kExitOk;
}

}  // namespace

int RunWait(const DEVICE_OPTIONS& options, bool bGone, int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    if (!bGone)
        if (int code = WaitForBench(options, deadline, timeoutSeconds); code != kExitOk)
            return code;
    CDeviceSession session;
    if (int code = session.Open(options); code != kExitOk)
        return code;
    USB46XX_MGR::CUsb46xxMgr& device = session.Device();

    std::vector<CHIP_INFO> chosen;
    if (bGone) {
        // The board to watch must be one: its place is what is followed.
        bool bListed = false;
        chosen = Matching(session, options, bListed);
        if (!bListed) {
            PrintError("the present devices cannot be listed");
            return kExitNoChip;
        }
        if (chosen.empty())
            return kExitOk;  // nothing there to leave
        if (chosen.size() > 1) {
            PrintError(std::to_string(chosen.size()) + " boards are present; pick one with --port (or --chip):");
            for (const CHIP_INFO& c : chosen)
                PrintError("  " + ChipLine(c));
            return kExitBadInput;
        }
        device.SetPlace(chosen.front().strPlace);
    }
    for (;;) {
        bool bListed = false;
        const std::vector<CHIP_INFO> now = Matching(session, options, bListed);
        if (!bListed) {
            PrintError("the present devices cannot be listed");
            return kExitNoChip;
        }
        if (!bGone && !now.empty()) {
            Report(now.front(), false);
            return kExitOk;
        }
        if (bGone && now.empty()) {
            Report(chosen.front(), true);
            return kExitOk;
        }
        int waitMs = kRecheckMs;
        if (timeoutSeconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                PrintError(bGone ? "the board is still there" : "no chip arrived");
                return bGone ? kExitTransferFailed : kExitNoChip;
            }
            waitMs = left.count() < waitMs ? static_cast<int>(left.count()) : waitMs;
        }
        VTQ_COMMON::WaitForNotices(device.NotifyFd(), static_cast<uint32_t>(waitMs));
        device.DispatchDeviceNotices();
    }
}

void AddWaitCommand(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options)
{
    auto args = std::make_shared<WAIT_ARGS>();
    CLI::App* wait = app.add_subcommand(
        "wait", "Wait until a chip is present (at once when one is) and print its line; --gone: until it has left");
    wait->add_flag("--gone", args->bGone, "Wait until the chip (of --chip or --port) is no longer present");
    wait->add_option("--timeout", args->nTimeoutSeconds, "Give up after this many seconds (default 0: never)")
        ->check(CLI::Range(0, 86400))
        ->type_name("SECONDS");
    BindCommand(wait, [args, options] { return RunWait(options(), args->bGone, args->nTimeoutSeconds); });
}

}  // namespace VTQ_CLI
