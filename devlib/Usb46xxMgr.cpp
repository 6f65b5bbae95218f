// The facade's life: construction in its fixed order, the shared locks, the active
// chip and its selection, and the device-ID filter switch.
#include "devlib/Usb46xxMgr.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/Trace.h"
#include "devlib/Usb46xxNames.h"

namespace USB46XX_MGR {

using USBHID_MGR::CUsbHidMgr;

// Order matters here: the place, the filter and the ID groups must be set before SelectDevice runs
// at the end, because that first selection already searches with them. It also waits for the
// device lock, so m_LockWait is taken from deps in the initializer list.
CUsb46xxMgr::CUsb46xxMgr(const USB46XX_DEPS& deps)
    : m_HidMgr(deps.pBackend, deps.pClock, deps.bHearNotices), m_Deps(deps), m_LockWait(deps.LockWait)
{
    m_ActiveVID = 0;
    m_ActivePID = 0;
    m_IsCheckDeviceId = kFilterOn;
    m_HidMgr.SetPlace(m_Deps.strPlace);
    // The filtered search uses the audio group alone; the other three groups are loaded below but
    // SearchInto never consults them.
    m_pSearchDeviceIdMgr = &m_AudioGroup;
    m_ReportType = USBHID_MGR::kReportType0;

    m_strUsbGroupName = kUsbGroupName;
    m_strHidGroupName = kHidGroupName;
    m_strAudioGroupName = kAudioGroupName;
    m_strHidSymGroupName = kHidSymGroupName;
    if (m_Deps.pIdStore != nullptr) {
        m_UsbGroup.Load(m_strUsbGroupName, *m_Deps.pIdStore);
        m_HidGroup.Load(m_strHidGroupName, *m_Deps.pIdStore);
        m_AudioGroup.Load(m_strAudioGroupName, *m_Deps.pIdStore);
        m_HidSymGroup.Load(m_strHidSymGroupName, *m_Deps.pIdStore);
    }

    m_HidMgr.SetDeviceChangeHandler(
        [this](uint16_t vid, uint16_t pid, void* window, uint32_t message, uint32_t eventCode, const void* eventData) {
            return OnDeviceChange(vid, pid, window, message, eventCode, eventData);
        });

    if (OpenSharedMutexes() != 0) {
        // Fail closed: every locked operation reports this instead of running unlocked.
        VTQ_COMMON::Trace("device library: the shared locks cannot be had (%s: %s); no chip will be reached",
                          m_OpenError.strLockFile.c_str(), m_OpenError.strReason.c_str());
        m_LockError = m_OpenError;
        m_nConstructResult = kConstructNoMutexes;
        return;
    }
    // SelectDevice also gives 0 when no chip is present, so kConstructOk does not promise an
    // active pair; it may still be 0, 0.
    m_nConstructResult = SelectDevice(0, 0) == 0 ? kConstructOk : kConstructSelectionFailed;
}

// The handler captures this, and m_HidMgr, declared first, is destroyed last. Unless the handler
// is cleared first, a notice could still run it after the callback and the other members are gone.
CUsb46xxMgr::~CUsb46xxMgr()
{
    // No plug notice may reach a facade that is being torn down.
    m_HidMgr.SetDeviceChangeHandler({});
    m_hAudioMutex.reset();
    m_hHidMutex.reset();
    m_hSpeakerMutex.reset();
}

// Tries to open all three locks and falls back to creating them. The members are set only when all
// three were had, so a non-null m_hHidMutex means the whole set is there. A null provider also
// gives 1 but leaves m_OpenError empty, and AcquireDeviceLock tells the two cases apart by the
// provider pointer.
int CUsb46xxMgr::OpenSharedMutexes()
{
    INamedMutexProvider* provider = m_Deps.pMutexes;
    if (provider == nullptr)
        return 1;
    LOCK_ERROR error;
    std::unique_ptr<INamedMutex> audio = provider->Open(kAudioMutexName, error);
    std::unique_ptr<INamedMutex> hid = provider->Open(kHidMutexName, error);
    std::unique_ptr<INamedMutex> speaker = provider->Open(kSpeakerMutexName, error);
    // One missing lock sends all three through Create, which opens those that exist already.
    if (!audio || !hid || !speaker) {
        // The user hears of the HID lock first: it is the one the transfers wait on.
        LOCK_ERROR audioError;
        LOCK_ERROR hidError;
        LOCK_ERROR speakerError;
        audio = provider->Create(kAudioMutexName, audioError);
        hid = provider->Create(kHidMutexName, hidError);
        speaker = provider->Create(kSpeakerMutexName, speakerError);
        if (!hid)
            m_OpenError = hidError;
        else if (!audio)
            m_OpenError = audioError;
        else if (!speaker)
            m_OpenError = speakerError;
        // HasLockError takes an empty strLockFile for "no error", so the lock's name stands in
        // when the provider named no file.
        if (m_OpenError.strLockFile.empty() && (!audio || !hid || !speaker))
            m_OpenError.strLockFile = !hid ? kHidMutexName : !audio ? kAudioMutexName : kSpeakerMutexName;
    }
    if (!audio || !hid || !speaker)
        return 1;
    m_hAudioMutex = std::move(audio);
    m_hHidMutex = std::move(hid);
    m_hSpeakerMutex = std::move(speaker);
    return 0;
}

// Charges each wait, successful or not, to m_dwLockWaitedMs, so that board locks and the device
// lock draw on one budget until SetLockWait resets it.
int CUsb46xxMgr::LockWithinBudget(INamedMutex& lock, LOCK_ERROR& error)
{
    LOCK_WAIT wait = m_LockWait;
    // With a limit of 5000 ms and 1200 already waited, this lock gets 3800. Once the budget is
    // spent it gets 0, which still takes a free lock but does not wait. An unlimited wait stays
    // unlimited.
    if (wait.dwTimeoutMs != kLockNoTimeLimit)
        wait.dwTimeoutMs = m_dwLockWaitedMs < wait.dwTimeoutMs ? wait.dwTimeoutMs - m_dwLockWaitedMs : 0;
    const auto tStart = std::chrono::steady_clock::now();
    const int result = lock.Lock(wait, error);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart);
    // The sum stops at UINT32_MAX; wrapping round would hand a spent budget back.
    m_dwLockWaitedMs += static_cast<uint32_t>(std::min<int64_t>(waited.count(), UINT32_MAX - m_dwLockWaitedMs));
    if (result != kLockOk && error.strLockFile.empty())
        error.strLockFile = lock.LockFile();
    return result;
}

// Each 0 from here needs one ReleaseDeviceLock, since the lock counts its holds. Without a
// provider 0 means only "go on": nothing is held, and the release then does nothing.
int CUsb46xxMgr::AcquireDeviceLock()
{
    if (m_hHidMutex) {
        LOCK_ERROR error;
        if (LockWithinBudget(*m_hHidMutex, error) == kLockOk)
            return 0;
        if (error.strLockFile.empty())
            error.strLockFile = m_hHidMutex->LockFile();
        VTQ_COMMON::Trace("device lock %s not taken: %s", error.strLockFile.c_str(), error.strReason.c_str());
        m_LockError = error;
        return kDeviceLockFailed;
    }
    // Without a provider no locking is wanted; a provider that failed fails closed.
    if (m_Deps.pMutexes == nullptr)
        return 0;
    // Copied again on each failure because ClearLockError may have emptied m_LockError since
    // construction.
    m_LockError = m_OpenError;
    return kDeviceLockFailed;
}

void CUsb46xxMgr::ReleaseDeviceLock()
{
    if (m_hHidMutex)
        m_hHidMutex->Unlock();
}

void CUsb46xxMgr::ClearActiveDevice()
{
    CDeviceLock lock(*this);
    m_ActiveVID = 0;
    m_ActivePID = 0;
    m_ReportType = USBHID_MGR::kReportType0;
}

// Takes no lock itself; SelectDevice calls it with the device lock held, Search_Present_Device
// without. Any filter value other than kFilterOn means probing.
int CUsb46xxMgr::SearchInto(_DEVICE_LIST& list)
{
    if (m_IsCheckDeviceId == kFilterOn)
        return m_HidMgr.SearchByDeviceIdGroup(*m_pSearchDeviceIdMgr, list);
    return m_HidMgr.SearchByChipProbe(list);
}

// Searches, picks a pair and probes it under one hold of the device lock. The report type is
// derived from the probed output report length.
int CUsb46xxMgr::SelectDevice(uint16_t vid, uint16_t pid)
{
    CDeviceLock lock(*this);
    if (!lock.Held())
        return kDeviceLockFailed;
    _DEVICE_LIST list;
    std::memset(&list, 0, sizeof(list));
    if (SearchInto(list) != USBHID_MGR::kSearchOk)
        return kSelectSearchFailed;
    // No chip present counts as success and leaves the former pair active. A caller that must not
    // keep it, such as SetPlace, clears it first.
    if (USBHID_MGR::DeviceListCount(list) == 0)
        return 0;
    // One zero is enough to ask for the first chip found: (0x1234, 0) is treated like (0, 0).
    if (vid != 0 && pid != 0) {
        // An absent pair is no failure: the active chip simply stays as it is.
        if (!CUsbHidMgr::DeviceListContains(list, vid, pid))
            return 0;
        m_ActiveVID = vid;
        m_ActivePID = pid;
    } else {
        m_ActiveVID = list.VID[0];
        m_ActivePID = list.PID[0];
    }
    uint16_t chipId = 0;
    uint8_t reportIdFlag = 0;
    uint32_t outputLength = 0;
    if (m_HidMgr.GetChipInformation(m_ActiveVID, m_ActivePID, chipId, reportIdFlag, outputLength) !=
        USBHID_MGR::kChipFound) {
        VTQ_COMMON::Trace("select: VID_%04X PID_%04X does not answer as a chip", m_ActiveVID, m_ActivePID);
        return kSelectProbeFailed;
    }
    m_ReportType = USBHID_MGR::ReportTypeOfOutputLength(outputLength);
    VTQ_COMMON::Trace("select: VID_%04X PID_%04X chip %04X report type %u", m_ActiveVID, m_ActivePID, chipId,
                      m_ReportType);
    return 0;
}

int CUsb46xxMgr::Search_Present_Device(_DEVICE_LIST& list)
{
    std::memset(&list, 0, sizeof(list));
    const int result = SearchInto(list);
    VTQ_COMMON::Trace("fnDLLQX_Search_Present_Device: result %d, %u found", result, list.Number);
    return result;
}

int CUsb46xxMgr::SetCheckDeviceId(int value)
{
    {
        CDeviceLock lock(*this);
        m_IsCheckDeviceId = value;
    }
    // Passing the current pair keeps the active chip if the new search still lists it, and also if
    // it does not; only a pair with a zero in it moves to the first chip found.
    return SelectDevice(m_ActiveVID, m_ActivePID) == 0 ? kFacadeOk : kFacadeSelectFailed;
}

int CUsb46xxMgr::SetActiveDevice(uint16_t vid, uint16_t pid)
{
    return SelectDevice(vid, pid) == 0 ? kFacadeOk : kFacadeSelectFailed;
}

int CUsb46xxMgr::GetActiveDevice(uint16_t& vid, uint16_t& pid)
{
    CDeviceLock lock(*this);
    vid = m_ActiveVID;
    pid = m_ActivePID;
    return kFacadeOk;
}

int CUsb46xxMgr::SearchBoards(std::vector<USBHID_MGR::BOARD_INFO>& boards)
{
    const int result = m_HidMgr.SearchBoards(boards);
    VTQ_COMMON::Trace("SearchBoards: result %d, %zu found", result, boards.size());
    return result;
}

int CUsb46xxMgr::SetPlace(const std::string& place)
{
    {
        CDeviceLock lock(*this);
        m_HidMgr.SetPlace(place);
    }
    // The active chip may have been another board's.
    ClearActiveDevice();
    // If nothing is at the new place this still gives kFacadeOk, with the pair left at 0, 0 by the
    // clearing above.
    return SelectDevice(0, 0) == 0 ? kFacadeOk : kFacadeSelectFailed;
}

int CUsb46xxMgr::SetDeviceChange(DeviceChangeCallback callback)
{
    CDeviceLock lock(*this);
    m_OnDeviceChangeCallback = std::move(callback);
    return kFacadeOk;
}

// Takes one lock per interface path, all or none. A pair with no interface present gives 0 with
// nothing locked, so success does not prove that a board is there.
int CUsb46xxMgr::LockBoard(uint16_t vid, uint16_t pid)
{
    std::string place;
    const std::vector<std::string> paths = m_HidMgr.BoardInterfaces(vid, pid, &place);
    for (const std::string& path : paths) {
        LOCK_ERROR error;
        std::unique_ptr<INamedMutex> lock =
            m_Deps.pBackend != nullptr ? m_Deps.pBackend->OpenBoardLock(path, error) : nullptr;
        if (!lock || LockWithinBudget(*lock, error) != kLockOk) {
            if (error.strLockFile.empty())
                error.strLockFile = path;
            VTQ_COMMON::Trace("board lock %s not taken: %s", error.strLockFile.c_str(), error.strReason.c_str());
            m_LockError = error;
            // Only locks already taken are in the vector: if the third of three fails, the second
            // and then the first are released.
            UnlockBoard();
            return kDeviceLockFailed;
        }
        m_vBoardLocks.push_back(std::move(lock));
        m_vBoardPaths.push_back(path);
    }
    if (!paths.empty())
        VTQ_COMMON::Trace("board at %s locked (%zu interface(s))", place.c_str(), paths.size());
    return 0;
}

void CUsb46xxMgr::UnlockBoard()
{
    // Unlock must come before clear, which destroys the lock objects.
    for (auto it = m_vBoardLocks.rbegin(); it != m_vBoardLocks.rend(); ++it)
        (*it)->Unlock();
    m_vBoardLocks.clear();
    m_vBoardPaths.clear();
}

CUsb46xxMgr::CTransferSection::CTransferSection(CUsb46xxMgr& mgr, uint16_t vid, uint16_t pid)
    : m_Mgr(mgr), m_bHeld(false)
{
    // A nested section ignores its own vid and pid and takes no further lock; it only counts up,
    // so that the outer section's locks outlast it.
    if (m_Mgr.m_nSectionDepth > 0) {
        // Joins the outer section: its locks and its interface serve this one too.
        ++m_Mgr.m_nSectionDepth;
        m_bHeld = true;
        return;
    }
    // The board's lock first, then the device lock: a program that holds the device
    // lock never waits for a board, so no two programs wait on each other.
    if (m_Mgr.LockBoard(vid, pid) != 0)
        return;
    if (m_Mgr.AcquireDeviceLock() != 0) {
        m_Mgr.UnlockBoard();
        return;
    }
    // Set only once both locks are held. A failed section leaves the depth at 0 and m_bHeld false,
    // so its destructor undoes nothing.
    m_Mgr.m_nSectionDepth = 1;
    m_bHeld = true;
}

CUsb46xxMgr::CTransferSection::~CTransferSection()
{
    if (!m_bHeld)
        return;
    // A read nested in a write workflow raises the depth from 1 to 2; its end brings it back to 1
    // and stops here, keeping the interface and locks for the read-back.
    if (--m_Mgr.m_nSectionDepth > 0)
        return;
    // The outermost section lets go of the interface it talked to, then of its locks.
    if (m_Mgr.m_Pinned.hHandle != USBHID_MGR::kInvalidHidHandle) {
        m_Mgr.m_HidMgr.CloseHidDevice(m_Mgr.m_Pinned.hHandle);
        // Resetting the record keeps the next section from using the closed handle.
        m_Mgr.m_Pinned = PINNED_INTERFACE{};
    }
    m_Mgr.ReleaseDeviceLock();
    m_Mgr.UnlockBoard();
}

}  // namespace USB46XX_MGR
