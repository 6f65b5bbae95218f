// `--confirm` for the CLI: the board written restarts and must come back with the
// identity the image gives it. The options, the line and the JSON object alike for
// `write` and `program`.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlib/IBoardReplug.h"
#include "production/BoardConfirm.h"

namespace VTQ_CLI {

struct DEVICE_OPTIONS;

struct CONFIRM_ARGS {
    bool bConfirm = false;
    double dTimeoutS = 60.0;  // the operator's re-plug, and the board's return
};

// Adds --confirm and --confirm-timeout to a command.
void AddConfirmOptions(CLI::App* command, CONFIRM_ARGS& args);
// The settings the arguments give.
VTQ_PRODUCTION::CONFIRM_SETTINGS ConfirmSettings(const CONFIRM_ARGS& args);
// The restart of the boards that `options` reach (the bench's or the real ones); null
// when there is none (a build without real boards).
std::unique_ptr<USBHID_MGR::IBoardReplug> MakeReplug(const DEVICE_OPTIONS& options);
// "confirm: ..." on stdout and a "confirm" object in the run's JSON document.
void ReportConfirm(const std::string& place, const VTQ_PRODUCTION::CONFIRM_OUTCOME& outcome);
// write --confirm: restarts the board at `place` and checks it against `image`. An
// exit code: kExitOk, kExitDifferent when it came back wrong, kExitTransferFailed when
// it could not be restarted or did not come back.
int ConfirmWrittenBoard(const DEVICE_OPTIONS& options, const CONFIRM_ARGS& args, const std::string& place,
                        const std::vector<uint8_t>& image);

}  // namespace VTQ_CLI
