// doctor: checks what stands between the tool and a board, one line each with a
// verdict (ok, warn, FAIL) and what to do: the system's own checks (DoctorChecks.h),
// then the chips found, then the IDs an image would give a board.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>

#include "cli/DeviceAccess.h"
#include "cli/DeviceSession.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/DeviceCommands.h"
#include "cli/DoctorChecks.h"
#include "cli/ExitCodes.h"
#include "cli/ImageIo.h"
#include "image/GenConfig.h"
#include "image/ImageState.h"

namespace VTQ_CLI {

std::string Hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

int RunDoctor(const DEVICE_OPTIONS& options, const std::string& image)
{
    DOCTOR doc;
    CheckSystem(doc, options);
    CDeviceSession session;
    int code = session.Open(options);
    std::vector<CHIP_INFO> chips;
    const bool bListed = code == kExitOk && session.FindChips(chips);
    if (code == kExitOk && !bListed)
        doc.Line("FAIL", "chips", "the present devices cannot be listed");
    if (bListed) {
        for (const USBHID_MGR::HID_OPEN_FAILURE& f : session.TakeOpenFailures())
            doc.Line("FAIL", f.strNode, OpenFailureText(f));
        if (chips.empty())
            doc.Line("warn", "chips", "none found");
        for (const CHIP_INFO& c : chips) {
            doc.Line("ok", "chip " + Hex4(c.wVID) + ":" + Hex4(c.wPID) + " at " + c.strPlace,
                     c.strNode + ", report type " + std::to_string(c.btReportType) +
                         (c.bBusy ? "; another program is using it, so it was not asked" : ""));
            CheckChip(doc, c, options);
        }
    }
    if (!image.empty()) {
        auto state = std::make_unique<VTQ_IMAGE::CImageState>();
        const IO_RESULT load = LoadImageFile(image, *state);
        if (load.nExitCode != kExitOk) {
            PrintError(load.strError);
            return load.nExitCode;
        }
        CheckAccessFor(doc, state->m_RecInternalOpt.wVID, state->m_RecInternalOpt.wPID,
                       "the IDs " + image + " gives a board");
    }
    if (JsonWanted())
        JsonDocument()["checks"] = std::move(doc.Checks);
    // A --simulate bench that is not there is no chip, as for every chip command; the
    // other checks have still been printed.
    if (options.bSimulate && code == kExitNoChip)
        return kExitNoChip;
    return doc.nFailures == 0 ? kExitOk : kExitTransferFailed;
}

void AddDoctorCommand(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options)
{
    auto image = std::make_shared<std::string>();
    CLI::App* doctor = app.add_subcommand(
        "doctor", "Check what stands between the tool and a board, one line each with a verdict: on Linux the "
                  "kernel, the hidraw nodes and their access, the udev rules, the lock directory and the chip "
                  "interface's endpoints; on Windows the HID interfaces and the named mutexes");
    doctor->add_option("--image", *image, "Also check the access to boards with the IDs this image gives a board")
        ->type_name("FILE");
    BindCommand(doctor, [image, options] { return RunDoctor(options(), *image); });
}

}  // namespace VTQ_CLI
