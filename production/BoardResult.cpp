// The words a board's result is stored and printed as.
#include "production/IRecordStore.h"

namespace VTQ_PRODUCTION {

namespace {
constexpr const char* kResultNames[] = {"unfinished", "passed", "failed"};
}

const char* BoardResultName(int nResult)
{
    if (nResult < BOARD_UNFINISHED || nResult > BOARD_FAILED)
        return "unknown";
    return kResultNames[nResult];
}

int BoardResultFromName(const std::string& szName)
{
    for (int n = BOARD_UNFINISHED; n <= BOARD_FAILED; ++n)
        if (szName == kResultNames[n])
            return n;
    return -1;
}

}  // namespace VTQ_PRODUCTION
