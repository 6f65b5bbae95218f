// The time values of the transfers: picked in one place, and refused in one place
// when the override would hand a negative value to the facade.
#include "common/Trace.h"
#include "transfer/TextFormat.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

TRANSFER_TIMES PickTimes(const TRANSFER_SETTINGS& settings)
{
    TRANSFER_TIMES t;
    if (!settings.bRWTimeOverride)
        return t;
    t.dwReadTimeOut = static_cast<uint32_t>(settings.nReadTimeOut);
    t.dwReadSleep = static_cast<uint32_t>(settings.nReadContinueSleep);
    t.dwWriteTimeOut = static_cast<uint32_t>(settings.nWriteTimeOut);
    t.dwWriteSleep = static_cast<uint32_t>(settings.nWriteContinueSleep);
    return t;
}

bool CTransferMgr::CheckTimeValues(const TRANSFER_SETTINGS& settings, bool write)
{
    // Without the override the edits are only logged, whatever they hold.
    if (!settings.bRWTimeOverride)
        return true;
    const struct {
        const char* pszName;
        int32_t nValue;
        bool bUsed;
    } values[] = {
        {"Read time-out", settings.nReadTimeOut, true},
        {"Read continue-sleep time", settings.nReadContinueSleep, true},
        {"Write time-out", settings.nWriteTimeOut, write},
        {"Write continue-sleep time", settings.nWriteContinueSleep, write},
    };
    for (const auto& v : values) {
        if (!v.bUsed || v.nValue >= 0)
            continue;
        const std::string text = FormatText("%s %d ms is negative; nothing was sent.", v.pszName, v.nValue);
        VTQ_COMMON::Trace("%s", text.c_str());
        m_Ui.ShowTextMessage(text);
        m_nLastDeviceResult = kTransferBadTimeValue;
        return false;
    }
    return true;
}

}  // namespace VTQ_TRANSFER
