/*
 * Chooses between the simulated restart and whichever MakeHardwareReplug the build links in.
 */
#include "wiring/ReplugWiring.h"

#include "sim/SimBoardReplug.h"

namespace VTQ_WIRING {

std::unique_ptr<USBHID_MGR::IBoardReplug> MakeBoardReplug(bool bSimulate, const std::string& benchDir)
{
    if (bSimulate)
        return std::make_unique<VTQ_SIM::CSimBoardReplug>(benchDir);
    // May pass on null; benchDir plays no part here.
    return MakeHardwareReplug();
}

}  // namespace VTQ_WIRING
