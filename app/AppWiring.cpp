/*
 * Opens the device wiring that the options ask for and, if that fails, puts an empty backend in
 * its place so that Deps can still be filled.
 */
#include "app/AppWiring.h"

#include "common/Clock.h"
#include "common/Trace.h"
#include "devlib/EmptyHidBackend.h"

namespace VTQ_APP {

void WireDevices(const APP_OPTIONS& options, APP_WIRING& wiring, QStringList& notes)
{
    VTQ_WIRING::WIRING_OPTIONS wiringOptions;
    wiringOptions.bSimulate = options.bSimulate;
    wiringOptions.strBenchDir = options.strSimDir.toStdString();
    std::string error;
    std::vector<std::string> lines;
    const int result = wiring.Devices.Open(wiringOptions, error, lines);
    // Copied before the result is looked at, so the user hears these lines on failure too.
    for (const std::string& line : lines)
        notes << QString::fromStdString(line);
    if (result == VTQ_WIRING::WIRING_OK) {
        wiring.Deps = wiring.Devices.Deps();
        return;
    }
    // Images can still be loaded, edited and saved without any chip.
    notes << QString::fromStdString(error) + QStringLiteral("; no chip can be reached");
    VTQ_COMMON::Trace("[WireDevices] %s", error.c_str());
    VTQ_COMMON::IClock& clock = VTQ_COMMON::CSystemClock::Instance();
    wiring.pOffline = std::make_unique<USBHID_MGR::CEmptyHidBackend>();
    // Start from a blank set: offline, only the backend and the clock are filled in.
    wiring.Deps = USB46XX_MGR::USB46XX_DEPS{};
    wiring.Deps.pBackend = wiring.pOffline.get();
    wiring.Deps.pClock = &clock;
}

}  // namespace VTQ_APP
