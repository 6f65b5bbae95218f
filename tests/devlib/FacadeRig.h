// A facade over the simulated bus with recording locks and an in-memory group store.
#pragma once

#include <memory>

#include "DevlibTestSupport.h"
#include "devlib/Usb46xxMgr.h"
#include "devlib/Usb46xxNames.h"

namespace DEVLIB_TEST {

class CFacadeRig : public CSimRig {
protected:
    // Builds the facade now: its construction already selects a first chip.
    USB46XX_MGR::CUsb46xxMgr& Make(bool bWithLocks = true, bool bWithStore = true)
    {
        USB46XX_MGR::USB46XX_DEPS deps;
        deps.pBackend = &m_Backend;
        deps.pClock = &m_Clock;
        deps.pMutexes = bWithLocks ? &m_Mutexes : nullptr;
        deps.pIdStore = bWithStore ? &m_Store : nullptr;
        // One facade per backend: the old one withdraws its notice sink first.
        m_pFacade.reset();
        m_pFacade = std::make_unique<USB46XX_MGR::CUsb46xxMgr>(deps);
        return *m_pFacade;
    }
    const CRecordingMutexes::STATS& HidLock() { return m_Mutexes.m_mapStats[USB46XX_MGR::kHidMutexName]; }
    std::pair<uint16_t, uint16_t> Active()
    {
        uint16_t vid = 0xFFFF;
        uint16_t pid = 0xFFFF;
        m_pFacade->GetActiveDevice(vid, pid);
        return {vid, pid};
    }
    void AddToAudioGroup(const char* identity) { m_Store.AddEntry(USB46XX_MGR::kAudioGroupName, identity); }

    CRecordingMutexes m_Mutexes;
    CMemoryIdStore m_Store;
    std::unique_ptr<USB46XX_MGR::CUsb46xxMgr> m_pFacade;
};

using Pair = std::pair<uint16_t, uint16_t>;

}  // namespace DEVLIB_TEST
