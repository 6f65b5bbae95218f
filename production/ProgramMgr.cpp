// The production run: the board threads and the loop that feeds them.
#include "production/ProgramMgr.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "common/NoticeWait.h"
#include "image/ByteRanges.h"
#include "image/GenConfig.h"
#include "production/ImageSerial.h"
#include "production/RecordTime.h"
#include "production/Sha256.h"
#include "transfer/Backup.h"
#include "transfer/WriteFailure.h"

namespace VTQ_PRODUCTION {

struct CProgramMgr::WORKER {
    std::thread Thread;
    std::string szPlace;
    std::atomic<bool> bDone{false};
};

namespace {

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

}  // namespace

CProgramMgr::CProgramMgr(USBHID_MGR::CUsbHidMgr& hid, USBHID_MGR::IHidBackend& backend,
                         USB46XX_MGR::INamedMutexProvider* pMutexes, IRecordStore& store, IProgramOutput& output)
    : m_Hid(hid), m_Backend(backend), m_pMutexes(pMutexes), m_Store(store), m_Output(output)
{
}

void CProgramMgr::Finish(BOARD_RECORD& board, WORKER& worker)
{
    board.qwEndMs = NowUnixMs();
    const int stored = m_Store.FinishBoard(board);
    {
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
    worker.bDone = true;
}

void CProgramMgr::ProgramBoard(const PROGRAM_SETTINGS& settings, BOARD_SLOT slot, BOARD_RECORD board,
                               std::vector<uint8_t> image, WORKER& worker)
{
    const uint32_t size = settings.dwSize;
    board.nResult = BOARD_FAILED;
    CBoardLink link(m_Hid, m_Backend, m_pMutexes, slot, settings.Link);
    std::string why;
    std::vector<uint8_t> old(size, 0xFF), back(size, 0xFF);
    if (link.Open(why) != kLinkOk || link.Read(old.data(), size, why) != kLinkOk) {
        board.szError = "backup: " + why + "; nothing written";
        Finish(board, worker);
        return;
    }
    board.szBackupSha256 = Sha256Hex(old.data(), size);
    VTQ_TRANSFER::BACKUP_CHIP chip{slot.wVID, slot.wPID, slot.szPlace};
    const VTQ_TRANSFER::BACKUP_RESULT saved = VTQ_TRANSFER::SaveBackup(chip, old.data(), size, settings.szBackupDir);
    if (saved.nResult != VTQ_TRANSFER::BACKUP_OK) {
        board.szError = "backup not saved: " + saved.strReason + "; nothing written";
        Finish(board, worker);
        return;
    }
    board.szBackupPath = saved.strPath;
    board.szWrittenSha256 = Sha256Hex(image.data(), size);
    uint32_t sent = 0;
    if (const int code = link.WriteChanged(image.data(), old.data(), size, sent, why); code != kLinkOk) {
        // What the stopped write left on the chip, told as the other front ends tell it.
        if (VTQ_TRANSFER::ChipStateAfterFailedWrite(sent, code) != VTQ_TRANSFER::CHIP_UNCHANGED)
            why += std::string("; ") + VTQ_TRANSFER::WriteFailureState(sent, code);
        board.szError = why;
        Finish(board, worker);
        return;
    }
    ImageIds(image.data(), board.wVidAfter, board.wPidAfter);
    if (link.Read(back.data(), size, why) != kLinkOk) {
        board.szError = "read-back: " + why;
    } else if (back != image) {
        const auto runs = VTQ_IMAGE::DiffBytes(back.data(), size, image.data(), size);
        char first[16];
        std::snprintf(first, sizeof first, "0x%03X", runs.front().dwFirst);
        board.szError =
            "verify: " + std::to_string(VTQ_IMAGE::CountBytes(runs)) + " bytes differ, the first at " + first;
    } else {
        board.nResult = BOARD_PASSED;
    }
    Finish(board, worker);
}

void CProgramMgr::Run(const PROGRAM_SETTINGS& settings, RUN_RECORD& run, const std::atomic<bool>& stop,
                      PROGRAM_SUMMARY& summary)
{
    summary = PROGRAM_SUMMARY{};
    std::vector<std::unique_ptr<WORKER>> workers;
    std::set<std::string> done;  // places programmed in this run and still plugged in
    bool waitingSaid = false;
    auto running = [&] {
        return static_cast<int>(std::count_if(workers.begin(), workers.end(), [](const auto& w) { return !w->bDone; }));
    };
    auto reap = [&] {
        for (auto it = workers.begin(); it != workers.end();) {
            if ((*it)->bDone) {
                (*it)->Thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    };
    auto passed = [&] {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nPassed;
    };

    while (true) {
        reap();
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
        VTQ_COMMON::WaitForNotices(m_Hid.NotifyFd(), settings.dwPollMs);
        m_Hid.DispatchNotices();

        std::vector<USBHID_MGR::HID_INTERFACE_INFO> present;
        if (!m_Hid.EnumeratePlaced(present)) {
            summary.nEnd = PROGRAM_BUS_FAILED;
            summary.szEndReason = "the HID interfaces cannot be listed";
            break;
        }
        // A board unplugged from its place lets the next one there be programmed.
        for (auto it = done.begin(); it != done.end();) {
            const bool there =
                std::any_of(present.begin(), present.end(), [&](const auto& i) { return i.strPlace == *it; });
            it = there ? std::next(it) : done.erase(it);
        }
        std::vector<std::string> skip(done.begin(), done.end());
        for (const auto& w : workers)
            skip.push_back(w->szPlace);
        std::vector<BOARD_SLOT> boards;
        ScanBoards(m_Hid, m_Backend, present, skip, boards);
        if (boards.empty() && workers.empty() && !waitingSaid) {
            m_Output.Note("waiting for boards (Ctrl-C stops)");
            waitingSaid = true;
        }

        for (const BOARD_SLOT& slot : boards) {
            const int busy = running();
            if (settings.nParallel > 0 && busy >= settings.nParallel)
                break;
            if (settings.nCount > 0 && passed() + busy >= settings.nCount)
                break;
            if (stop)
                break;
            BOARD_RECORD board;
            board.szPlace = slot.szPlace;
            board.wVidBefore = slot.wVID;
            board.wPidBefore = slot.wPID;
            board.szEepromType = settings.szEepromType;
            std::vector<uint8_t> image = settings.vImage;
            if (!settings.bSerialFromCounter)
                board.qwSerial = GetSerial(image.data());
            // The serial and the board's row are committed before the board sees a report.
            const int begun = m_Store.BeginBoard(run.qwRunId, settings.bSerialFromCounter, board);
            if (begun == STORE_NO_SERIAL_LEFT) {
                summary.nEnd = PROGRAM_NO_SERIAL_LEFT;
                summary.szEndReason = "no serial number left for the board at " + slot.szPlace +
                                      " (the last is FFFFFFFFFFFF); it was not touched";
                break;
            }
            if (begun != STORE_OK) {
                summary.nEnd = PROGRAM_STORE_FAILED;
                summary.szEndReason = m_Store.LastError();
                break;
            }
            if (settings.bSerialFromCounter)
                PutSerial(image.data(), board.qwSerial);
            done.insert(slot.szPlace);
            waitingSaid = false;
            auto worker = std::make_unique<WORKER>();
            worker->szPlace = slot.szPlace;
            WORKER& w = *worker;
            workers.push_back(std::move(worker));
            w.Thread = std::thread(&CProgramMgr::ProgramBoard, this, std::cref(settings), slot, board, std::move(image),
                                   std::ref(w));
        }
        if (summary.nEnd == PROGRAM_NO_SERIAL_LEFT || summary.nEnd == PROGRAM_STORE_FAILED)
            break;
    }
    // The boards under way finish whatever ended the run.
    for (auto& w : workers)
        w->Thread.join();
    workers.clear();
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
