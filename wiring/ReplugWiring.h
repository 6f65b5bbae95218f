// The board restart behind `--confirm` for a front end: the simulated bench's, or
// the one of this platform's real boards (none where the build reaches none).
#pragma once

#include <memory>
#include <string>

#include "devlib/IBoardReplug.h"

namespace VTQ_WIRING {

// benchDir: the bench in use (with --simulate); empty for real boards.
std::unique_ptr<USBHID_MGR::IBoardReplug> MakeBoardReplug(bool bSimulate, const std::string& benchDir);

// The real boards' restart of this platform (ReplugLinux.cpp, ReplugNone.cpp); null
// when the build reaches no real board.
std::unique_ptr<USBHID_MGR::IBoardReplug> MakeHardwareReplug();

}  // namespace VTQ_WIRING
