// CUsb46xxMgr: the single entry point of the device library. It holds the active
// chip, the device-ID group filter, the application's plug callback, the shared
// machine-wide locks and the four device-ID groups, and carries register and I2C
// commands to the chip. Every result is a signed integer, 0 meaning success.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "devlib/deviceid/DeviceIdMgr.h"
#include "devlib/DeviceList.h"
#include "devlib/deviceid/IDeviceIdStore.h"
#include "devlib/IHidBackend.h"
#include "devlib/INamedMutex.h"
#include "devlib/UsbHidMgr.h"

namespace USB46XX_MGR {

using USBHID_MGR::_DEVICE_LIST;

// (total, done) of a transfer; the transport's own type.
using USBHID_MGR::ProgressCallback;
// (vendor ID, product ID, window, message, event code, event data); non-zero: follow the event.
using DeviceChangeCallback = std::function<int(uint16_t vid, uint16_t pid, void* window, uint32_t message,
                                               uint32_t eventCode, const void* eventData)>;

// The plug message and its two event codes as the callback receives them (values in
// UsbHidCodes.h).
constexpr uint32_t WM_DEVICECHANGE = USBHID_MGR::kWmDeviceChange;
constexpr uint32_t DBT_DEVICEARRIVAL = USBHID_MGR::kDbtDeviceArrival;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = USBHID_MGR::kDbtDeviceRemoveComplete;

// Every operation that must hold the device lock returns this, sending no report,
// when the lock cannot be had (it cannot be opened, or the wait timed out);
// LastLockError() says which lock file and why.
constexpr int kDeviceLockFailed = -6;

// What a main() wires in. Every pointer must outlive the facade; pMutexes and pIdStore
// may be null (no locking wanted, as for a bench of no chips; empty groups), pClock
// null means the system clock. A provider whose locks cannot be had does not mean
// "no locking": every locked operation then fails with kDeviceLockFailed.
struct USB46XX_DEPS {
    USBHID_MGR::IHidBackend* pBackend = nullptr;
    INamedMutexProvider* pMutexes = nullptr;
    DEVICEID_MGR::IDeviceIdStore* pIdStore = nullptr;
    VTQ_COMMON::IClock* pClock = nullptr;
    // Non-empty: the facade addresses the board at this place only, from its first
    // selection on (see SetPlace).
    std::string strPlace;
    // How long the device lock is waited for and what runs meanwhile, from the first
    // selection at construction on (SetLockWait changes it later).
    LOCK_WAIT LockWait;
    // false: the facade takes no plug notices from the backend, which keeps the sink
    // of whoever installed it (one of several facades on one backend, each on a thread
    // of its own, while another follows the bus).
    bool bHearNotices = true;
};

class CUsb46xxMgr {
public:
    explicit CUsb46xxMgr(const USB46XX_DEPS& deps);
    ~CUsb46xxMgr();
    CUsb46xxMgr(const CUsb46xxMgr&) = delete;
    CUsb46xxMgr& operator=(const CUsb46xxMgr&) = delete;

    // 0, 1 when the mutexes could not be had, 2 when the first selection failed.
    int GetConstructionResult() const { return m_nConstructResult; }

    // Fills `list` with the present chips (by the device-ID group while the check is on,
    // else by probing). 0, or 1 when the device names cannot be listed.
    int Search_Present_Device(_DEVICE_LIST& list);
    // Switches the device-ID check (1 on) and selects the active chip again. 0, or 1 when
    // that selection fails.
    int SetCheckDeviceId(int value);
    // Makes the pair (0, 0: the first found) the active chip and probes its report type;
    // an absent pair leaves the active chip as it is. 0, or 1 when the search or probe fails.
    int SetActiveDevice(uint16_t vid, uint16_t pid);
    // The active chip's pair (0, 0 when none). Always 0.
    int GetActiveDevice(uint16_t& vid, uint16_t& pid);
    // Installs the application's plug callback (empty: none). Always 0.
    int SetDeviceChange(DeviceChangeCallback callback);
    // Probes the pair's report format. 0 found (outputs stored), 1 not found (outputs
    // untouched), kDeviceLockFailed.
    int GetChipInformation(uint16_t vid, uint16_t pid, uint16_t& chipId, uint8_t& reportIdFlag,
                           uint32_t& outputReportLength);
    // The input report length of the pair's first interface. 0, -1 no interface, 1 no
    // report parser, 2 no capabilities, kDeviceLockFailed.
    int GetInputReportLength(uint16_t vid, uint16_t pid, uint32_t& length);
    // One register write (up to four bytes in report type 2). 0..4 as WriteRegister, -1 no
    // interface of the active report type, kDeviceLockFailed.
    int SetRegisterData(uint16_t vid, uint16_t pid, uint16_t address, const uint8_t* data, uint8_t count,
                        uint8_t reportId);
    // One register read. 0..4 as ReadRegister, -1 no interface, kDeviceLockFailed.
    int GetRegisterData(uint16_t vid, uint16_t pid, uint16_t address, uint8_t* data, uint8_t count, uint8_t reportId);
    // Reads `length` EEPROM bytes from `startAddress`. 0, -1 no interface, 1 bad data
    // mode, else the failing step's base (1000..12000) plus its code; kDeviceLockFailed.
    int ReadI2C(uint16_t vid, uint16_t pid, uint8_t dataMode, uint16_t startAddress, uint8_t* dest, uint16_t length,
                uint32_t timeLimit, const ProgressCallback& progress, uint32_t pause, uint8_t reportId);
    // Writes `length` EEPROM bytes (no read-back). 0, -1, 1, else step base (1000..9000)
    // plus code, the bases 5000..8000 naming two steps each; kDeviceLockFailed.
    int WriteI2C(uint16_t vid, uint16_t pid, uint8_t dataMode, uint16_t startAddress, const uint8_t* src,
                 uint16_t length, uint32_t timeLimit, const ProgressCallback& progress, uint32_t pause,
                 uint8_t reportId);
    // Reads `length` bytes from any slave by sub-address. 0, -1, 1 bad data mode, 2 odd
    // sub-address, 3 odd length (word mode), else step base (1000..12000) plus code.
    int ReadI2C_ByMode(uint16_t vid, uint16_t pid, uint8_t slaveAddress, uint8_t subAddress, uint32_t autoIncrement,
                       uint8_t dataMode, uint8_t* dest, uint32_t length, uint32_t timeLimit, uint32_t pause,
                       uint8_t reportId);

    // Plug notices: the owner's event loop watches NotifyFd (when not -1) and calls
    // DispatchDeviceNotices; the handlers then run on the owner's thread.
    // The backend's descriptor that becomes readable when notices wait; -1: none (poll).
    int NotifyFd();
    // Hands every waiting notice to the plug callback, on the calling thread; nothing returned.
    void DispatchDeviceNotices();

    // The active chip's report type (0, 1 or 2) as its last selection probed it; 0 when none.
    uint8_t GetReportType() const { return m_ReportType; }
    // Lean I2C transfers (opt-in), see CUsbHidMgr::SetLean.
    void SetLean(bool lean) { m_HidMgr.SetLean(lean); }
    // Waits on the facade's clock, as the transfers' own pauses do.
    void Delay(uint32_t ms) { m_HidMgr.Delay(ms); }

    // ---- Boards told apart by their place (one facade per board) ----------------------
    // Every board present that answers as a chip, one entry per place, in enumeration
    // order (two boards of one pair are two entries). Takes no lock, as
    // Search_Present_Device. 0, or 1 when the HID interfaces cannot be listed.
    int SearchBoards(std::vector<USBHID_MGR::BOARD_INFO>& boards);
    // Addresses the board at `place` only (empty: every board, as described): searches,
    // selections, transfers and plug notices see no other board. Clears the active chip
    // and selects the first chip at the place. 0, or 1 when that selection fails.
    int SetPlace(const std::string& place);
    // The place this facade addresses; empty when it addresses every board.
    const std::string& GetPlace() const { return m_HidMgr.Place(); }

    // The locks' wait: its time limit and the callback run while it waits (a window
    // processes its events there and shows that it waits; the CLI says so once a second
    // has passed). The time limit is a budget for every wait of this facade together,
    // board locks and the device lock alike, so that a command gives up after that long
    // however many locks it waited for.
    void SetLockWait(const LOCK_WAIT& wait)
    {
        m_LockWait = wait;
        m_dwLockWaitedMs = 0;
    }
    // The last failure to take the device lock; strLockFile is empty when there was
    // none since construction or ClearLockError.
    const LOCK_ERROR& LastLockError() const { return m_LockError; }
    bool HasLockError() const { return !m_LockError.strLockFile.empty(); }
    void ClearLockError() { m_LockError = LOCK_ERROR(); }

    // One conversation with a board: holds that board's lock (every interface of the
    // pair's board that could be the chip's, see CUsbHidMgr::BoardInterfaces) and then
    // the device lock, from the transfer's first report to its last, so that neither
    // another program of ours nor one that uses the shared mutex reaches the chip in
    // between. Every facade call made inside it talks to the interface its first
    // operation opened and takes both locks again without waiting. A write workflow
    // opens one section around its backup read, its write and its read-back, so that
    // all three see the same chip with nobody else's writes in between; nested
    // sections join the outer one. The board's lock is always taken before the device
    // lock, and a board's lock is never waited for while the device lock is held, so
    // two programs can never wait on each other. Every operation that talks to a chip
    // outside a section runs in a section of its own.
    // When Result() is not kFacadeOk (kDeviceLockFailed) no lock is held and the
    // transfer must send nothing; LastLockError() says why.
    class CTransferSection {
    public:
        CTransferSection(CUsb46xxMgr& mgr, uint16_t vid, uint16_t pid);
        ~CTransferSection();
        CTransferSection(const CTransferSection&) = delete;
        CTransferSection& operator=(const CTransferSection&) = delete;

        int Result() const { return m_bHeld ? 0 : kDeviceLockFailed; }

    private:
        CUsb46xxMgr& m_Mgr;
        bool m_bHeld;
    };

private:
    // Holds the device lock for a scope; the lock is recursive for its thread.
    // Held() false: the lock could not be had (m_LockError says why).
    class CDeviceLock {
    public:
        explicit CDeviceLock(CUsb46xxMgr& mgr) : m_Mgr(mgr), m_bHeld(mgr.AcquireDeviceLock() == 0) {}
        ~CDeviceLock()
        {
            if (m_bHeld)
                m_Mgr.ReleaseDeviceLock();
        }
        CDeviceLock(const CDeviceLock&) = delete;
        CDeviceLock& operator=(const CDeviceLock&) = delete;
        bool Held() const { return m_bHeld; }

    private:
        CUsb46xxMgr& m_Mgr;
        bool m_bHeld;
    };

    // Takes the lock, opens (vid, pid) for the active report type, runs fn(handle,
    // reportType) and closes; -1 when no such interface is present.
    template <typename Fn>
    int RunOnInterface(uint16_t vid, uint16_t pid, Fn fn);
    int SearchInto(_DEVICE_LIST& list);

    int OpenSharedMutexes();
    // 0, or kDeviceLockFailed with m_LockError filled.
    int AcquireDeviceLock();
    // Takes `lock` within what is left of the wait's budget. kLockOk, or the lock's code
    // with `error` filled (its file named).
    int LockWithinBudget(INamedMutex& lock, LOCK_ERROR& error);
    // The section's first half: the board's locks, in their order. 0, or
    // kDeviceLockFailed with m_LockError filled and nothing held.
    int LockBoard(uint16_t vid, uint16_t pid);
    void UnlockBoard();
    void ReleaseDeviceLock();
    void ClearActiveDevice();
    int SelectDevice(uint16_t vid, uint16_t pid);
    int OnDeviceChange(uint16_t vid, uint16_t pid, void* window, uint32_t message, uint32_t eventCode,
                       const void* eventData);

    USBHID_MGR::CUsbHidMgr m_HidMgr;
    DEVICEID_MGR::CDeviceIdMgr m_UsbGroup;
    DEVICEID_MGR::CDeviceIdMgr m_HidGroup;
    DEVICEID_MGR::CDeviceIdMgr m_AudioGroup;
    DEVICEID_MGR::CDeviceIdMgr m_HidSymGroup;
    std::string m_strUsbGroupName;
    std::string m_strHidGroupName;
    std::string m_strAudioGroupName;
    std::string m_strHidSymGroupName;

    uint16_t m_ActiveVID = 0;
    uint16_t m_ActivePID = 0;
    int m_IsCheckDeviceId = 1;
    uint8_t m_ReportType = 0;
    DeviceChangeCallback m_OnDeviceChangeCallback;
    std::unique_ptr<INamedMutex> m_hAudioMutex;
    std::unique_ptr<INamedMutex> m_hHidMutex;
    std::unique_ptr<INamedMutex> m_hSpeakerMutex;
    DEVICEID_MGR::CDeviceIdMgr* m_pSearchDeviceIdMgr = nullptr;

    USB46XX_DEPS m_Deps;
    int m_nConstructResult = 0;
    LOCK_WAIT m_LockWait;
    uint32_t m_dwLockWaitedMs = 0;  // waited so far against m_LockWait's budget
    LOCK_ERROR m_LockError;
    // Why the shared locks could not be had at construction (empty: they could).
    LOCK_ERROR m_OpenError;

    // Inside a transfer section, the interface its first operation opened: the rest
    // of the section talks to that one only, so a chip unplugged during the section
    // fails the transfer even when another with the same IDs has been plugged since.
    struct PINNED_INTERFACE {
        USBHID_MGR::HidHandle hHandle = USBHID_MGR::kInvalidHidHandle;
        uint16_t wVID = 0;
        uint16_t wPID = 0;
        uint8_t btReportType = 0;
    };
    int m_nSectionDepth = 0;
    PINNED_INTERFACE m_Pinned;
    // The board locks the outermost section holds, and the interfaces they guard: the
    // section talks to no other.
    std::vector<std::unique_ptr<INamedMutex>> m_vBoardLocks;
    std::vector<std::string> m_vBoardPaths;
};

}  // namespace USB46XX_MGR
