// CProgramMgr: the production run. Waits for boards (those present count too), and for
// each one takes its lock, takes the next serial number with its row in the record,
// puts the serial into the image and runs the write of every front end on it (backup,
// the bytes that differ, the whole read-back), then records the result. Up to N boards
// run at once, each on its own thread, facade and lock, so that a failure or unplug of
// one never disturbs another; a board another program is talking to is waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "devlib/IBoardReplug.h"
#include "devlib/IHidBackend.h"
#include "devlib/INamedMutex.h"
#include "production/BoardConfirm.h"
#include "production/IRecordStore.h"
#include "transfer/TransferSettings.h"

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
    // The transfer values every board runs with, as `write` takes them from the global
    // options (time-outs, pauses, I2C speed, the log switch); the chip fields are the
    // board's own.
    VTQ_TRANSFER::TRANSFER_SETTINGS Transfer;
    bool bAllBytes = false;  // send every byte, not only those that differ
    bool bLean = false;      // lean transfers (opt-in)
    // Only boards with this pair (--chip) and at this place (--port); 0/empty: any.
    uint16_t wOnlyVid = 0;
    uint16_t wOnlyPid = 0;
    std::string szOnlyPlace;
    // How long a board's lock is waited for (kLockNoTimeLimit: as long as it takes); a
    // board whose lock is not had by then fails untouched, and the run goes on.
    uint32_t dwLockTimeoutMs = USB46XX_MGR::kLockNoTimeLimit;
    std::string szBackupDir;  // "" for the default backup folder
    std::string szLogDir;     // where --log writes (empty: the current directory)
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
    // A line about the run (waiting, a board that waits for its lock, a record that
    // failed to store).
    virtual void Note(const std::string& text) = 0;
};

class CProgramMgr {
public:
    // pClock null: the system clock (the boards' pauses and time limits run on it).
    CProgramMgr(USBHID_MGR::IHidBackend& backend, VTQ_COMMON::IClock* pClock, IRecordStore& store,
                IProgramOutput& output);

    // Runs until nCount boards have passed, the stop flag is set, the serials run out
    // or the record fails; the boards under way always finish. run is recorded first.
    void Run(const PROGRAM_SETTINGS& settings, RUN_RECORD& run, const std::atomic<bool>& stop,
             PROGRAM_SUMMARY& summary);

private:
    struct WORKER;
    // What became of a place a worker looked at.
    enum EVerdict : int { VERDICT_BOARD = 0, VERDICT_NOT_A_BOARD = 1, VERDICT_NO_SERIAL = 2, VERDICT_STORE = 3 };
    void ProgramBoard(const PROGRAM_SETTINGS& settings, const RUN_RECORD& run, std::string place, WORKER& worker);
    // Records the board, counts and shows it.
    void Finish(BOARD_RECORD& board);
    // A line for the operator, from a board's thread.
    void Say(const std::string& line);
    // Records a board that was never touched (its lock not had, no serial for it while
    // the record's server stayed away) as failed, counts and shows it.
    void FinishUntouched(const RUN_RECORD& run, bool bSerialFromCounter, BOARD_RECORD& board);

    USBHID_MGR::IHidBackend& m_Backend;
    VTQ_COMMON::IClock* m_pClock;
    IRecordStore& m_Store;
    IProgramOutput& m_Output;
    std::mutex m_Mutex;  // the output and the counts
    int m_nPassed = 0;
    int m_nFailed = 0;
    bool m_bStoreFailed = false;
    std::string m_szStoreError;
};

}  // namespace VTQ_PRODUCTION
