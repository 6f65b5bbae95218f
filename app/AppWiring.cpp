#include "app/AppWiring.h"

#include "common/Clock.h"
#include "common/Trace.h"
#include "sim/SimHidBackend.h"

namespace VTQ_APP {

void WireDevices(const APP_OPTIONS& options, APP_WIRING& wiring)
{
    VTQ_COMMON::IClock& clock = VTQ_COMMON::CSystemClock::Instance();
    // Both with and without --simulate the window sees a bench of simulated
    // chips, with no chip attached.
    if (options.bSimulate)
        VTQ_COMMON::Trace("[WireDevices] simulated bench %s", qPrintable(options.strSimDir));
    wiring.pBackend = std::make_unique<VTQ_SIM::CSimHidBackend>(clock);
    wiring.Deps.pBackend = wiring.pBackend.get();
    wiring.Deps.pMutexes = nullptr;
    wiring.Deps.pIdStore = nullptr;
    wiring.Deps.pClock = &clock;
}

}  // namespace VTQ_APP
