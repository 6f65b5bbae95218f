// Wires the device facade's dependencies for the window program: the simulated
// bench (--simulate) or the hidraw backend, the locks, the device-ID store and the
// clock. When neither can be had the window still starts, offline, with no chip.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "app/AppOptions.h"
#include "devlib/IHidBackend.h"
#include "devlib/Usb46xxMgr.h"
#include "wiring/DeviceWiring.h"

namespace VTQ_APP {

// Owns what Deps points to; must outlive the window.
struct APP_WIRING {
    VTQ_WIRING::CDeviceWiring Devices;
    std::unique_ptr<USBHID_MGR::IHidBackend> pOffline;  // the stand-in when no backend could be wired
    USB46XX_MGR::USB46XX_DEPS Deps;
};

// Fills wiring; notes gets what the user should hear (a bench that is not there,
// chip files refused, a backend that could not be had). A missing bench is not made.
void WireDevices(const APP_OPTIONS& options, APP_WIRING& wiring, QStringList& notes);

}  // namespace VTQ_APP
