// _DEVICE_LIST: the result of a present-device search.
#pragma once

#include <cstdint>

namespace USBHID_MGR {

constexpr int kMaxDeviceListEntries = 128;

struct _DEVICE_LIST {
    uint16_t Number;  // entries filled, 0..128
    uint16_t VID[kMaxDeviceListEntries];
    uint16_t PID[kMaxDeviceListEntries];
};
static_assert(sizeof(_DEVICE_LIST) == 514, "the device list is 514 bytes");

}  // namespace USBHID_MGR
