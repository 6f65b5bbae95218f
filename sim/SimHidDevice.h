// The inside of one simulated USB device, shared by the backend's source files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimHidBackend.h"

namespace VTQ_SIM {

struct CSimHidBackend::DEVICE {
    uint32_t dwLatencyUs = 0;  // wire time per report of this device (0: the backend's)
    SimDeviceId nId = kNoSimDevice;
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    std::string strName;   // USB device name
    std::string strPlace;  // "sim:<serial>": stable for a bench chip, whose serial is its name
    std::vector<SIM_INTERFACE> vInterfaces;
    std::vector<std::string> vPaths;        // "sim/<number>/<interface>"
    std::vector<std::string> vNoticeNames;  // "HID#VID_xxxx&PID_xxxx&MI_nn#<serial>"
    std::shared_ptr<CSimChip> pChip;
    std::shared_ptr<CSimFaults> pFaults;  // the chip's seeded faults, null for none
    bool bPresent = true;
    bool bReleased = false;     // ReleaseDevice was called: forgotten once no handle is open
    uint32_t nOpenHandles = 0;  // handles of the backend's slots on this device
    std::function<bool()> fnStillPlugged;
    std::string strLockFile;  // see SIM_DEVICE_CONFIG

    // Faults; their counters run from the moment the fault was set.
    uint32_t dwRefuseAt[2] = {0, 0};
    bool bRefuseSticky[2] = {false, false};
    uint32_t dwDirCount[2] = {0, 0};
    uint32_t dwRemoveAt = 0;
    uint32_t dwExchangeCount = 0;
};

}  // namespace VTQ_SIM
