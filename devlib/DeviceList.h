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

// The entries a list holds: its count, read as at most 128 (a larger count is no
// list the search makes, and never reads past the arrays).
constexpr int DeviceListCount(const _DEVICE_LIST& list)
{
    return list.Number < kMaxDeviceListEntries ? list.Number : kMaxDeviceListEntries;
}

}  // namespace USBHID_MGR
