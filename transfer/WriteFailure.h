// What a write that failed left on the chip, told from the bytes it confirmed and the
// facade's code, so that the window and the CLI say the same.
#pragma once

#include <cstdint>

namespace VTQ_TRANSFER {

enum EChipAfterFailedWrite : int {
    CHIP_UNCHANGED = 0,             // the first byte's I2C start never ran
    CHIP_MAYBE_PARTLY_WRITTEN = 1,  // the first byte may have been written
    CHIP_PARTLY_WRITTEN = 2,        // at least one byte was written
};

// EChipAfterFailedWrite for a write that stopped after `written` confirmed bytes with
// the facade's `code`. A failure before the first byte's I2C start (codes below the
// start step 7000: the prelude, the block bits, the control register, the idle wait
// before the data) changed nothing; from 7000 on the codes of the start and of the wait
// after it mix with those of earlier steps, so the first byte may be written. A refusal
// before any report (a negative code) changed nothing.
int ChipStateAfterFailedWrite(uint32_t written, int code);

// The same as a phrase: "the EEPROM is unchanged", "the EEPROM may be partly written",
// "the EEPROM is partly written".
const char* WriteFailureState(uint32_t written, int code);

}  // namespace VTQ_TRANSFER
