// The production run: the board threads and the loop that feeds them.
#include "production/ProgramMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "common/NoticeWait.h"
#include "devlib/Usb46xxMgr.h"
#include "image/ByteRanges.h"
#include "image/GenConfig.h"
#include "image/ImageState.h"
#include "image/UsbIdentity.h"
#include "production/ImageSerial.h"
#include "production/RecordTime.h"
#include "production/Sha256.h"
#include "transfer/Backup.h"
#include "transfer/TransferMgr.h"
#include "transfer/WriteFailure.h"

namespace VTQ_PRODUCTION {

struct CProgramMgr::WORKER {
    std::thread Thread;
    std::string szPlace;
    std::atomic<bool> bDone{false};
    int nVerdict = VERDICT_NOT_A_BOARD;  // read by the loop once bDone is set
    std::string szReason;                // VERDICT_NO_SERIAL and VERDICT_STORE
};

namespace {

using USBHID_MGR::BOARD_INFO;
using USBHID_MGR::HID_INTERFACE_INFO;

// The IDs the image gives the board once it starts from it.
void ImageIds(const uint8_t* image, uint16_t& vid, uint16_t& pid)
{
    VTQ_IMAGE::CGenConfigMgr codec;
    codec.ParseGenConfig(image);
    VTQ_IMAGE::GEN_CONFIG rec{};
    codec.GetGenConfig(rec);
    vid = rec.wVID;
    pid = rec.wPID;
}

std::string Hex3(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", address);
    return text;
}

// A board's display: no progress, no boxes; the last text a workflow showed is kept
// for the record (the register steps that did not answer, say).
class CBoardUi final : public VTQ_TRANSFER::ITransferUi {
public:
    void ShowTableMessage(int, int msgNumber) override { m_strLast = "message " + std::to_string(msgNumber); }
    void ShowTextMessage(const std::string& text) override { m_strLast = text; }
    void ShowReadProgress(int, const std::string&) override {}
    void ShowWriteProgress(int, const std::string&) override {}
    void ProcessPendingMessages() override {}

private:
    std::string m_strLast;
};

// Whether the interfaces at a place could be a chip we are to program: the pair (when
// the enumeration tells it) and an output report a chip has (when it tells that).
bool MayBeBoard(const std::vector<HID_INTERFACE_INFO>& interfaces, const std::string& place,
                const PROGRAM_SETTINGS& settings)
{
    if (!settings.szOnlyPlace.empty() && place != settings.szOnlyPlace)
        return false;
    for (const HID_INTERFACE_INFO& info : interfaces) {
        if (info.strPlace != place)
            continue;
        const bool bPair = settings.wOnlyVid == 0 || !info.bHasIds ||
                           (info.wVID == settings.wOnlyVid && info.wPID == settings.wOnlyPid);
        const uint32_t out = info.dwOutputLength;
        const bool bLength = !info.bHasLengths || out == USBHID_MGR::kReportLength0 ||
                             out == USBHID_MGR::kReportLength1 || out == USBHID_MGR::kReportLength2;
        if (bPair && bLength)
            return true;
    }
    return false;
}

// The one board at the facade's place that answers as a chip (or is busy), when it is
// one we are to program.
bool FindBoard(USB46XX_MGR::CUsb46xxMgr& facade, const PROGRAM_SETTINGS& settings, BOARD_INFO& board)
{
    std::vector<BOARD_INFO> boards;
    if (facade.SearchBoards(boards) != 0 || boards.empty())
        return false;
    board = boards.front();
    return settings.wOnlyVid == 0 || (board.wVID == settings.wOnlyVid && board.wPID == settings.wOnlyPid);
}

}  // namespace

CProgramMgr::CProgramMgr(USBHID_MGR::IHidBackend& backend, VTQ_COMMON::IClock* pClock, IRecordStore& store,
                         IProgramOutput& output)
    : m_Backend(backend), m_pClock(pClock), m_Store(store), m_Output(output)
{
}

void CProgramMgr::Finish(BOARD_RECORD& board)
{
    board.qwEndMs = NowUnixMs();
    const int stored = m_Store.FinishBoard(board);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (stored != STORE_OK) {
        // The row stays as BeginBoard left it (unfinished): the serial remains spent.
        m_bStoreFailed = true;
        m_szStoreError = m_Store.LastError();
        m_Output.Note("the result of the board at " + board.szPlace + " cannot be recorded: " + m_szStoreError);
    }
    (board.nResult == BOARD_PASSED ? m_nPassed : m_nFailed)++;
    m_Output.BoardDone(board);
}

void CProgramMgr::FinishUntouched(const RUN_RECORD& run, bool bSerialFromCounter, BOARD_RECORD& board)
{
    // No serial of the counter was spent on it: its row says so.
    if (bSerialFromCounter)
        board.qwSerial = 0;
    board.nResult = BOARD_FAILED;
    board.qwStartMs = board.qwEndMs = NowUnixMs();
    const int stored = m_Store.RecordUntouchedBoard(run.qwRunId, board);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (stored != STORE_OK) {
        m_bStoreFailed = true;
        m_szStoreError = m_Store.LastError();
        m_Output.Note("the board at " + board.szPlace + " cannot be recorded: " + m_szStoreError);
    }
    ++m_nFailed;
    m_Output.BoardDone(board);
}

void CProgramMgr::ProgramBoard(const PROGRAM_SETTINGS& settings, const RUN_RECORD& run, std::string place,
                               WORKER& worker)
{
    const uint32_t size = settings.dwSize;
    // The board's own facade: this place only, no machine-wide device lock (the boards
    // of a run go on at once; each board's lock keeps every other program off it), and
    // no plug notices (the loop follows the bus).
    USB46XX_MGR::USB46XX_DEPS deps;
    deps.pBackend = &m_Backend;
    deps.pClock = m_pClock;
    deps.strPlace = place;
    deps.bHearNotices = false;
    deps.LockWait.dwTimeoutMs = settings.dwLockTimeoutMs;
    bool bAnnounced = false;
    deps.LockWait.OnWait = [this, &bAnnounced, &place](uint32_t waitedMs) {
        constexpr uint32_t kAnnounceAfterMs = 1000;
        if (bAnnounced || waitedMs < kAnnounceAfterMs)
            return;
        bAnnounced = true;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Output.Note("waiting for the chip: another program is using it (the board at " + place + ")");
    };
    USB46XX_MGR::CUsb46xxMgr facade(deps);
    facade.SetLean(settings.bLean);
    BOARD_INFO found;
    if (!FindBoard(facade, settings, found))
        return;

    BOARD_RECORD board;
    board.szPlace = place;
    board.wVidBefore = found.wVID;
    board.wPidBefore = found.wPID;
    board.szEepromType = settings.szEepromType;
    board.nResult = BOARD_FAILED;
    std::vector<uint8_t> image(VTQ_IMAGE::kRomBufferSize, 0xFF);
    std::copy(settings.vImage.begin(), settings.vImage.begin() + size, image.begin());
    if (!settings.bSerialFromCounter)
        board.qwSerial = GetSerial(image.data());

    // The whole conversation holds the board's lock: the serial is taken only once the
    // board is ours, and nobody else's report comes between the backup and the read-back.
    const USB46XX_MGR::CUsb46xxMgr::CTransferSection section(facade, found.wVID, found.wPID);
    if (section.Result() != 0) {
        const USB46XX_MGR::LOCK_ERROR& error = facade.LastLockError();
        board.szError = "lock: " + error.strLockFile + " cannot be had: " + error.strReason + "; nothing sent";
        worker.nVerdict = VERDICT_BOARD;
        FinishUntouched(run, settings.bSerialFromCounter, board);
        return;
    }
    // Another program had it when the bus was looked at: it is asked now that it is ours.
    if (found.bBusy && !FindBoard(facade, settings, found))
        return;
    worker.nVerdict = VERDICT_BOARD;

    // The serial and the board's row are committed before the first write report.
    const int begun = m_Store.BeginBoard(run.qwRunId, settings.bSerialFromCounter, board);
    if (begun == STORE_NO_SERIAL_LEFT) {
        worker.nVerdict = VERDICT_NO_SERIAL;
        worker.szReason =
            "no serial number left for the board at " + place + " (the last is FFFFFFFFFFFF); it was not written";
        return;
    }
    if (begun == STORE_UNREACHABLE) {
        // It waited for a serial while the server stayed away: counted failed, untouched,
        // its row in the station's journal first; the run goes on.
        board.szError = "record: " + m_Store.LastError() + "; nothing sent";
        FinishUntouched(run, settings.bSerialFromCounter, board);
        return;
    }
    if (begun != STORE_OK) {
        worker.nVerdict = VERDICT_STORE;
        worker.szReason = m_Store.LastError();
        return;
    }
    board.nResult = BOARD_FAILED;
    if (settings.bSerialFromCounter)
        PutSerial(image.data(), board.qwSerial);
    board.szWrittenSha256 = Sha256Hex(image.data(), size);

    VTQ_TRANSFER::TRANSFER_SETTINGS transfer = settings.Transfer;
    transfer.wSelVID = found.wVID;
    transfer.wSelPID = found.wPID;
    transfer.btReportId = found.btReportId;
    VTQ_TRANSFER::CLogManager log;
    log.SetBaseDirectory(settings.szLogDir);
    if (transfer.bLogFile) {
        log.Init(log.MakeLogFileName());
        log.WriteText("program: the board at " + place);
        log.Close();
    }
    CBoardUi ui;
    VTQ_TRANSFER::CTransferMgr transferMgr(facade, log, ui);
    auto state = std::make_unique<VTQ_IMAGE::CImageState>();
    state->m_dwImageSize = size;
    state->m_dwReadRomSize = size;

    VTQ_TRANSFER::WRITE_PLAN plan;
    plan.bBackup = true;
    plan.bChangedOnly = !settings.bAllBytes;
    plan.dwBackupReadPauseMs = VTQ_TRANSFER::PickTimes(transfer).dwReadSleep;
    std::string backupError;
    plan.OnBackupRead = [&](const uint8_t* old, uint32_t bytes, uint8_t*) {
        board.szBackupSha256 = Sha256Hex(old, bytes);
        const VTQ_TRANSFER::BACKUP_CHIP chip{found.wVID, found.wPID, place};
        const VTQ_TRANSFER::BACKUP_RESULT saved = VTQ_TRANSFER::SaveBackup(chip, old, bytes, settings.szBackupDir);
        if (saved.nResult != VTQ_TRANSFER::BACKUP_OK) {
            backupError = saved.strReason;
            return 1;
        }
        board.szBackupPath = saved.strPath;
        return 0;
    };
    plan.OnBackupCorrected = [&](const uint8_t* old, uint32_t bytes) {
        // A later read found some of the backup's bytes otherwise: the file takes them.
        board.szBackupSha256 = Sha256Hex(old, bytes);
        VTQ_TRANSFER::SaveBackupFile(board.szBackupPath, old, bytes, true);
    };
    VTQ_TRANSFER::WRITE_OUTCOME outcome;
    transferMgr.WriteWithBackup(transfer, image.data(), *state, plan, outcome);
    const std::string code = " (code " + std::to_string(outcome.nDeviceCode) + ")";
    switch (outcome.nStage) {
    case VTQ_TRANSFER::STAGE_LOCK:
        board.szError = "lock: " + facade.LastLockError().strReason + "; nothing sent";
        break;
    case VTQ_TRANSFER::STAGE_BACKUP_READ:
        board.szError = "backup: read failed" + code + "; nothing written";
        break;
    case VTQ_TRANSFER::STAGE_BACKUP_REFUSED:
        board.szError = "backup not saved: " + backupError + "; nothing written";
        break;
    case VTQ_TRANSFER::STAGE_WRITE: {
        board.szError = "write failed" + code + " at " + Hex3(outcome.dwFailedAddress) + " after " +
                        std::to_string(outcome.dwBytesWritten) + " bytes";
        // What the stopped write left on the chip, told as the other front ends tell it.
        if (VTQ_TRANSFER::ChipStateAfterFailedWrite(outcome.dwBytesWritten, outcome.nDeviceCode) !=
            VTQ_TRANSFER::CHIP_UNCHANGED)
            board.szError +=
                std::string("; ") + VTQ_TRANSFER::WriteFailureState(outcome.dwBytesWritten, outcome.nDeviceCode);
        break;
    }
    case VTQ_TRANSFER::STAGE_READ_BACK:
        ImageIds(image.data(), board.wVidAfter, board.wPidAfter);
        board.szError = "read-back: read failed" + code;
        break;
    case VTQ_TRANSFER::STAGE_COMPARE: {
        ImageIds(image.data(), board.wVidAfter, board.wPidAfter);
        const auto runs = VTQ_IMAGE::DiffBytes(state->m_btLoadBuf, size, image.data(), size);
        board.szError = "verify: " + std::to_string(VTQ_IMAGE::CountBytes(runs)) + " bytes differ, the first at " +
                        (runs.empty() ? Hex3(0) : Hex3(runs.front().dwFirst));
        break;
    }
    default:
        ImageIds(image.data(), board.wVidAfter, board.wPidAfter);
        if (settings.pReplug != nullptr) {
            // The board comes back as the image says, or it fails: its identity goes into the record.
            const CONFIRM_OUTCOME confirmed = ConfirmBoard(*settings.pReplug, place, image.data(), settings.Confirm,
                                                           [this](const std::string& line) { Say(line); });
            if (confirmed.bSeen)
                board.szEnumeratedAs = VTQ_IMAGE::DescribeIdentity(confirmed.Seen);
            if (confirmed.nResult != CONFIRM_OK) {
                board.szError = "confirm: " + confirmed.strWhy;
                break;
            }
        }
        board.nResult = BOARD_PASSED;
        break;
    }
    Finish(board);
}

void CProgramMgr::Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Output.Note(line);
}

void CProgramMgr::Run(const PROGRAM_SETTINGS& settings, RUN_RECORD& run, const std::atomic<bool>& stop,
                      PROGRAM_SUMMARY& summary)
{
    summary = PROGRAM_SUMMARY{};
    std::vector<std::unique_ptr<WORKER>> workers;
    std::set<std::string> done;       // places programmed in this run and still plugged in
    std::set<std::string> notBoards;  // places that are no board of ours, until unplugged
    bool waitingSaid = false;
    auto running = [&] {
        return static_cast<int>(std::count_if(workers.begin(), workers.end(), [](const auto& w) { return !w->bDone; }));
    };
    auto passed = [&] {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nPassed;
    };
    // Joins the workers that are done and takes in what they found.
    auto reap = [&] {
        for (auto it = workers.begin(); it != workers.end();) {
            WORKER& w = **it;
            if (!w.bDone) {
                ++it;
                continue;
            }
            if (w.Thread.joinable())
                w.Thread.join();
            if (w.nVerdict == VERDICT_NOT_A_BOARD) {
                notBoards.insert(w.szPlace);
                done.erase(w.szPlace);
            } else if (w.nVerdict == VERDICT_NO_SERIAL && summary.nEnd == PROGRAM_COUNT_REACHED) {
                summary.nEnd = PROGRAM_NO_SERIAL_LEFT;
                summary.szEndReason = w.szReason;
            } else if (w.nVerdict == VERDICT_STORE && summary.nEnd == PROGRAM_COUNT_REACHED) {
                summary.nEnd = PROGRAM_STORE_FAILED;
                summary.szEndReason = w.szReason;
            }
            it = workers.erase(it);
        }
    };

    while (true) {
        reap();
        if (summary.nEnd != PROGRAM_COUNT_REACHED)
            break;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStoreFailed) {
                summary.nEnd = PROGRAM_STORE_FAILED;
                summary.szEndReason = m_szStoreError;
                break;
            }
        }
        if (stop) {
            summary.nEnd = PROGRAM_STOPPED;
            summary.szEndReason = "stopped";
            break;
        }
        if (settings.nCount > 0 && passed() >= settings.nCount)
            break;

        // Plug notices reach the backend (the bench attaches new chip files here).
        VTQ_COMMON::WaitForNotices(m_Backend.NotifyFd(), settings.dwPollMs);
        m_Backend.DispatchNotices();

        std::vector<HID_INTERFACE_INFO> present;
        if (!m_Backend.EnumerateHidInterfaces(present)) {
            summary.nEnd = PROGRAM_BUS_FAILED;
            summary.szEndReason = "the HID interfaces cannot be listed";
            break;
        }
        std::vector<std::string> places;
        for (HID_INTERFACE_INFO& info : present) {
            if (info.strPlace.empty())
                info.strPlace = info.strPath;
            if (std::find(places.begin(), places.end(), info.strPlace) == places.end())
                places.push_back(info.strPlace);
        }
        // A board unplugged from its place lets the next one there be looked at; one that
        // is away while its own worker restarts it (--confirm) is still under way.
        auto gone = [&](const std::string& place) {
            return std::find(places.begin(), places.end(), place) == places.end() &&
                   std::none_of(workers.begin(), workers.end(), [&](const auto& w) { return w->szPlace == place; });
        };
        for (std::set<std::string>* set : {&done, &notBoards})
            for (auto it = set->begin(); it != set->end();)
                it = gone(*it) ? set->erase(it) : std::next(it);

        // The places to look at: no worker looks at them yet, they were not programmed
        // in this run since they were plugged in, and they may be a board of ours. The
        // loop sends no report: each worker asks its board, under the board's lock.
        std::vector<std::string> fresh;
        for (const std::string& place : places) {
            const bool bUnderWay =
                std::any_of(workers.begin(), workers.end(), [&](const auto& w) { return w->szPlace == place; });
            if (!bUnderWay && !done.count(place) && !notBoards.count(place) && MayBeBoard(present, place, settings))
                fresh.push_back(place);
        }
        if (fresh.empty() && workers.empty() && !waitingSaid) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Output.Note("waiting for boards (Ctrl-C stops)");
            waitingSaid = true;
        }
        for (const std::string& place : fresh) {
            const int busy = running();
            if (settings.nParallel > 0 && busy >= settings.nParallel)
                break;
            if (settings.nCount > 0 && passed() + busy >= settings.nCount)
                break;
            if (stop)
                break;
            done.insert(place);
            waitingSaid = false;
            auto worker = std::make_unique<WORKER>();
            worker->szPlace = place;
            WORKER& w = *worker;
            workers.push_back(std::move(worker));
            w.Thread = std::thread([this, &settings, &run, place, &w] {
                ProgramBoard(settings, run, place, w);
                w.bDone = true;
            });
        }
    }
    // The boards under way finish whatever ended the run.
    for (auto& w : workers)
        w->Thread.join();
    reap();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bStoreFailed && summary.nEnd != PROGRAM_STORE_FAILED) {
        summary.nEnd = PROGRAM_STORE_FAILED;
        summary.szEndReason = m_szStoreError;
    }
    summary.nPassed = m_nPassed;
    summary.nFailed = m_nFailed;
    run.nPassed = m_nPassed;
    run.nFailed = m_nFailed;
    run.qwEndMs = NowUnixMs();
    // A run whose end cannot be recorded does not end as a success.
    if (m_Store.FinishRun(run) != STORE_OK &&
        (summary.nEnd == PROGRAM_COUNT_REACHED || summary.nEnd == PROGRAM_STOPPED)) {
        summary.nEnd = PROGRAM_STORE_FAILED;
        summary.szEndReason = m_Store.LastError();
    }
}

}  // namespace VTQ_PRODUCTION
