// What a failed write left on the chip.
#include "transfer/WriteFailure.h"

#include "devlib/UsbHidCodes.h"

namespace VTQ_TRANSFER {

int ChipStateAfterFailedWrite(uint32_t written, int code)
{
    // One confirmed byte settles the answer whatever the code is, so the code is consulted only
    // when `written` is 0.
    if (written > 0)
        return CHIP_PARTLY_WRITTEN;
    // With nothing confirmed, code 6999 gives CHIP_UNCHANGED and 7000 gives
    // CHIP_MAYBE_PARTLY_WRITTEN.
    return code < USBHID_MGR::kWriteStepStart ? CHIP_UNCHANGED : CHIP_MAYBE_PARTLY_WRITTEN;
}

const char* WriteFailureState(uint32_t written, int code)
{
    switch (ChipStateAfterFailedWrite(written, code)) {
    case CHIP_UNCHANGED:
        return "the EEPROM is unchanged";
    case CHIP_MAYBE_PARTLY_WRITTEN:
        return "the EEPROM may be partly written";
    default:
        return "the EEPROM is partly written";
    }
}

}  // namespace VTQ_TRANSFER
