// CUsbReplug: the restart of a real board for `--confirm`, through what the kernel
// publishes: the USB device at a port path, its hub's descriptor (read through
// usbfs: does the hub switch the power of each port on its own?), and the port's
// "disable" switch in sysfs, which cuts and restores the port's power.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/IBoardReplug.h"

namespace VTQ_PLATFORM {

// The hub descriptor's wHubCharacteristics says each port's power is switched on its
// own (bits 1..0 are 01); ganged or no switching leave the board powered.
bool HubSwitchesEachPort(const uint8_t* descriptor, size_t length);

class CUsbReplug : public USBHID_MGR::IBoardReplug {
public:
    // sysRoot and devRoot are parameters so that tests run on trees of their own.
    explicit CUsbReplug(std::string sysRoot = "/sys", std::string devRoot = "/dev");

    bool CanPowerCycle(const std::string& place, std::string& why) override;
    int PowerCycle(const std::string& place, uint32_t dwOffMs, std::string& why) override;
    int ReadIdentity(const std::string& place, VTQ_COMMON::USB_IDENTITY& out) override;

private:
    std::string DeviceDir(const std::string& place) const;
    // The port's "disable" file; empty when sysfs names no port for the device.
    std::string DisableFile(const std::string& place) const;

    std::string m_strSys;
    std::string m_strDev;
};

}  // namespace VTQ_PLATFORM
