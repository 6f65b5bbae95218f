// CProgramMgr: the production run. Waits for boards (those present count too), and for
// each one takes the next serial number with its row in the record, puts it into the
// image, backs the board up, writes the bytes that differ, reads the whole image back
// and records the result. Up to N boards run at once, each on its own thread, lock and
// interface, so that a failure or unplug of one never disturbs another.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devlib/IBoardReplug.h"
#include "devlib/IHidBackend.h"
#include "devlib/INamedMutex.h"
#include "devlib/UsbHidMgr.h"
#include "production/BoardConfirm.h"
#include "production/BoardLink.h"
#include "production/IRecordStore.h"

namespace VTQ_PRODUCTION {

struct PROGRAM_SETTINGS {
    std::vector<uint8_t> vImage;  // dwSize bytes, as the image file gives them (0xFF-padded)
    uint32_t dwSize = 0;
    std::string szEepromType;
    std::string szImagePath;
    bool bSerialFromCounter = false;
    uint64_t qwSerialStart = 0;
    int nCount = 0;     // stop after this many passed; 0: until stopped
    int nParallel = 0;  // boards at once; 0: as many as are plugged in
    LINK_SETTINGS Link;
    std::string szBackupDir;  // "" for the default backup folder
    uint32_t dwPollMs = 100;  // how often the bus is looked at while waiting
    // --confirm: after its read-back each board restarts and must come back with the
    // image's identity; null: no confirm.
    USBHID_MGR::IBoardReplug* pReplug = nullptr;
    CONFIRM_SETTINGS Confirm;
};

// How a run ended.
enum EProgramEnd : int {
    PROGRAM_COUNT_REACHED = 0,
    PROGRAM_STOPPED = 1,  // the stop flag (Ctrl-C)
    PROGRAM_NO_SERIAL_LEFT = 2,
    PROGRAM_STORE_FAILED = 3,  // the record cannot be written: the run stops
    PROGRAM_BUS_FAILED = 4     // the interfaces cannot be listed
};

struct PROGRAM_SUMMARY {
    int nPassed = 0;
    int nFailed = 0;
    int nEnd = PROGRAM_COUNT_REACHED;
    std::string szEndReason;  // for the ends other than the count
};

// What the run shows; called from the board threads, one call at a time.
class IProgramOutput {
public:
    virtual ~IProgramOutput() = default;
    // A board is done (passed or failed), its row as recorded.
    virtual void BoardDone(const BOARD_RECORD& board) = 0;
    // A line about the run (waiting, a record that failed to store).
    virtual void Note(const std::string& text) = 0;
};

class CProgramMgr {
public:
    CProgramMgr(USBHID_MGR::CUsbHidMgr& hid, USBHID_MGR::IHidBackend& backend,
                USB46XX_MGR::INamedMutexProvider* pMutexes, IRecordStore& store, IProgramOutput& output);

    // Runs until nCount boards have passed, the stop flag is set, the serials run out
    // or the record fails; the boards under way always finish. run is recorded first.
    void Run(const PROGRAM_SETTINGS& settings, RUN_RECORD& run, const std::atomic<bool>& stop,
             PROGRAM_SUMMARY& summary);

private:
    struct WORKER;
    void ProgramBoard(const PROGRAM_SETTINGS& settings, BOARD_SLOT slot, BOARD_RECORD board, std::vector<uint8_t> image,
                      WORKER& worker);
    // Records the board, counts and shows it, and marks its worker done.
    void Finish(BOARD_RECORD& board, WORKER& worker);
    // A line for the operator, from a board's thread.
    void Say(const std::string& line);

    USBHID_MGR::CUsbHidMgr& m_Hid;
    USBHID_MGR::IHidBackend& m_Backend;
    USB46XX_MGR::INamedMutexProvider* m_pMutexes;
    IRecordStore& m_Store;
    IProgramOutput& m_Output;
    std::mutex m_Mutex;  // the output and the counts
    int m_nPassed = 0;
    int m_nFailed = 0;
    bool m_bStoreFailed = false;
    std::string m_szStoreError;
};

}  // namespace VTQ_PRODUCTION
