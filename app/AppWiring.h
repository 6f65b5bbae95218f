// Wires the device facade's dependencies for the window program: the HID backend
// (simulated chips for now), the locks, the device-ID store and the clock.
#pragma once

#include <memory>

#include "app/AppOptions.h"
#include "devlib/IHidBackend.h"
#include "devlib/Usb46xxMgr.h"

namespace VTQ_APP {

// Owns what USB46XX_DEPS points to; must outlive the window.
struct APP_WIRING {
    std::unique_ptr<USBHID_MGR::IHidBackend> pBackend;
    USB46XX_MGR::USB46XX_DEPS Deps;
};

void WireDevices(const APP_OPTIONS& options, APP_WIRING& wiring);

}  // namespace VTQ_APP
