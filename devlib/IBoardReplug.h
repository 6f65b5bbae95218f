// The board restart behind `--confirm`: cut and restore a board's power (or wait
// for the operator to re-plug it) so that it starts again from its EEPROM, and read
// the USB identity it enumerates with. Implemented over sysfs for real boards
// (platform/hidraw/UsbReplug) and by the simulated bench (sim/SimBoardReplug).
// Every call may come from several threads at once, for different places.
#pragma once

#include <cstdint>
#include <string>

#include "common/UsbIdentity.h"

namespace USBHID_MGR {

enum EReplugResult : int {
    REPLUG_OK = 0,
    REPLUG_ABSENT = 1,    // ReadIdentity: no board at the place now
    REPLUG_NOT_USB = 2,   // the place is no USB port path the system can tell of
    REPLUG_CANNOT = 3,    // the power cycle cannot be done (why says so)
    REPLUG_TIMED_OUT = 4  // the board did not leave in time
};

class IBoardReplug {
public:
    virtual ~IBoardReplug() = default;

    // Whether this tool can restart the board at `place` itself: its hub switches the
    // power of each port on its own, and the port's switch may be used. false: why
    // says what is missing, and the operator has to re-plug the board.
    virtual bool CanPowerCycle(const std::string& place, std::string& why) = 0;
    // Cuts the port's power, waits until the board has left, keeps it off for
    // dwOffMs and switches it on again. REPLUG_OK or a code, with why.
    virtual int PowerCycle(const std::string& place, uint32_t dwOffMs, std::string& why) = 0;
    // The identity of the board at `place` as it enumerated: REPLUG_OK, REPLUG_ABSENT
    // or REPLUG_NOT_USB.
    virtual int ReadIdentity(const std::string& place, VTQ_COMMON::USB_IDENTITY& out) = 0;
};

}  // namespace USBHID_MGR
