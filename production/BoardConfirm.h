// `--confirm`: after a board was written and read back, restart it (a power cycle of
// its port where the tool can switch it, else the operator re-plugs it within a time
// limit) and check that it enumerates with the identity the image gives it: VID,
// PID, and the strings and serial the image switches on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/UsbIdentity.h"
#include "devlib/IBoardReplug.h"

namespace VTQ_PRODUCTION {

enum EConfirmResult : int {
    CONFIRM_OK = 0,
    CONFIRM_MISMATCH = 1,   // the board came back with another identity
    CONFIRM_TIMED_OUT = 2,  // it did not leave or did not come back within the limit
    CONFIRM_FAILED = 3      // the restart cannot be done or the identity cannot be read
};

struct CONFIRM_SETTINGS {
    uint32_t dwTimeoutMs = 60000;  // for the operator's re-plug, and for the board to come back
    uint32_t dwPowerOffMs = 1000;  // how long a port stays off
    uint32_t dwPollMs = 50;
};

struct CONFIRM_OUTCOME {
    int nResult = CONFIRM_FAILED;
    bool bPowerCycled = false;  // false: the operator was asked to re-plug
    bool bSeen = false;         // Seen holds what the board enumerated as
    VTQ_COMMON::USB_IDENTITY Seen;
    std::vector<std::string> vDifferences;
    std::string strWhy;  // for every result but CONFIRM_OK: one sentence
};

// "the identity cannot be confirmed" texts for the lines and records.
const char* ConfirmResultName(int nResult);

// Restarts the board at `place` and compares what it enumerates as with what the
// `image` (its general block, 256 bytes at least) asks for. `say` gets the lines the
// operator must read (the re-plug request).
CONFIRM_OUTCOME ConfirmBoard(USBHID_MGR::IBoardReplug& replug, const std::string& place, const uint8_t* image,
                             const CONFIRM_SETTINGS& settings, const std::function<void(const std::string&)>& say);

}  // namespace VTQ_PRODUCTION
