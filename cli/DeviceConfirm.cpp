/*
 * Restarts a board that has just been written and checks that it comes back with the identity its
 * image gives. AddConfirmOptions fills CONFIRM_ARGS during the parse; afterwards
 * ConfirmWrittenBoard obtains a restarter for the bench or the real boards, runs the check and
 * reports it. The outcome goes to stdout as a line, to the JSON document if one is wanted, and
 * back to the caller as an exit code. The steps are also separate functions, so another command
 * can make its own restarter and settings and still report in the same form.
 */
#include "cli/DeviceConfirm.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "image/UsbIdentity.h"
#include "wiring/ReplugWiring.h"

namespace VTQ_CLI {

namespace {

// One hour, or 3,600,000 ms, which fits the 32-bit time-out in ConfirmSettings.
constexpr double kMaxConfirmTimeoutS = 3600.0;

std::string Hex4(uint16_t value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", value);
    return buf;
}

}  // namespace

void AddConfirmOptions(CLI::App* command, CONFIRM_ARGS& args)
{
    command->add_flag("--confirm", args.bConfirm,
                      "After the read-back, restart the board (its port's power where the hub switches it, else "
                      "the operator re-plugs it) and check that it comes back with the image's IDs and strings");
    // A NaN would pass the range; an infinite wait is no time limit.
    const CLI::Validator finite(
        [](std::string& text) -> std::string {
            const double value = std::strtod(text.c_str(), nullptr);
            return std::isfinite(value) ? "" : "'" + text + "' is not a number of seconds";
        },
        "SECONDS", "finite seconds");
    command
        ->add_option("--confirm-timeout", args.dTimeoutS,
                     "Seconds to wait for the re-plug and for the board's return (default 60)")
        ->check(finite)
        ->check(CLI::Range(1.0, kMaxConfirmTimeoutS))
        ->type_name("SECONDS");
}

VTQ_PRODUCTION::CONFIRM_SETTINGS ConfirmSettings(const CONFIRM_ARGS& args)
{
    VTQ_PRODUCTION::CONFIRM_SETTINGS settings;
    // Rounded, not cut off: 1.5 s gives 1500 ms, and a product just below a whole number does not
    // lose a millisecond. The option's range keeps the value positive, which the unsigned cast
    // relies on.
    settings.dwTimeoutMs = static_cast<uint32_t>(std::lround(args.dTimeoutS * 1000.0));
    return settings;
}

std::unique_ptr<USBHID_MGR::IBoardReplug> MakeReplug(const DEVICE_OPTIONS& options)
{
    // The empty directory is replaced here, so the restart acts on the default bench, the one an
    // empty --simulate stands for.
    return VTQ_WIRING::MakeBoardReplug(options.bSimulate,
                                       options.strBenchDir.empty() ? DefaultBenchDirectory() : options.strBenchDir);
}

void ReportConfirm(const std::string& place, const VTQ_PRODUCTION::CONFIRM_OUTCOME& outcome)
{
    const std::string how = outcome.bPowerCycled ? "port power cycle" : "re-plug";
    if (outcome.nResult == VTQ_PRODUCTION::CONFIRM_OK)
        PrintTextF("confirm: the board at %s came back as %s after a %s: OK\n", place.c_str(),
                   VTQ_IMAGE::DescribeIdentity(outcome.Seen).c_str(), how.c_str());
    else
        PrintTextF("confirm: the board at %s: FAILED: %s\n", place.c_str(), outcome.strWhy.c_str());
    if (!JsonWanted())
        return;
    // Creates the object on first use. The reference points into the document, so add no other
    // top-level key while it is in use: an ordered_json may move its elements when it grows.
    nlohmann::ordered_json& j = JsonDocument()["confirm"];
    j["result"] = VTQ_PRODUCTION::ConfirmResultName(outcome.nResult);
    j["restart"] = outcome.bPowerCycled ? "power_cycle" : "replug";
    // A board that did not come back has no identity, so these keys are left out instead of
    // showing zeros.
    if (outcome.bSeen) {
        const VTQ_COMMON::USB_IDENTITY& s = outcome.Seen;
        j["vid"] = Hex4(s.wVID);
        j["pid"] = Hex4(s.wPID);
        // null says that the board has no such string, which differs from an empty one.
        j["manufacturer"] = s.bHasManufacturer ? nlohmann::ordered_json(s.strManufacturer) : nullptr;
        j["product"] = s.bHasProduct ? nlohmann::ordered_json(s.strProduct) : nullptr;
        j["serial"] = s.bHasSerial ? nlohmann::ordered_json(s.strSerial) : nullptr;
    }
    // Written for every result, while the reason below appears only on failure.
    j["differences"] = outcome.vDifferences;
    if (outcome.nResult != VTQ_PRODUCTION::CONFIRM_OK)
        j["reason"] = outcome.strWhy;
}

int ConfirmWrittenBoard(const DEVICE_OPTIONS& options, const CONFIRM_ARGS& args, const std::string& place,
                        const std::vector<uint8_t>& image)
{
    // Null when real boards are out of reach; the run then fails although the image has been
    // written.
    const std::unique_ptr<USBHID_MGR::IBoardReplug> replug = MakeReplug(options);
    if (!replug) {
        PrintError("--confirm: this build cannot restart a real board");
        return kExitTransferFailed;
    }
    // The operator's word goes where the progress goes, and at once.
    const auto say = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    const VTQ_PRODUCTION::CONFIRM_OUTCOME outcome =
        VTQ_PRODUCTION::ConfirmBoard(*replug, place, image.data(), ConfirmSettings(args), say);
    ReportConfirm(place, outcome);
    if (outcome.nResult == VTQ_PRODUCTION::CONFIRM_OK)
        return kExitOk;
    // A board that returned with the wrong identity counts as different; any other failure, such
    // as one that did not return, counts as a failed transfer.
    return outcome.nResult == VTQ_PRODUCTION::CONFIRM_MISMATCH ? kExitDifferent : kExitTransferFailed;
}

}  // namespace VTQ_CLI
