/*
 * Holds what the record server has not taken yet in three SQLite tables: finished boards, ends of
 * runs, and boards without a row on the server. The Keep, list and Drop methods go through Exec,
 * which opens the file on demand, runs one statement and notes how many rows it changed. An entry
 * is kept, listed, sent by the caller and then dropped with the same record, whose key fields find
 * it again. The handle and the change count are shared by these methods, so threads have to take
 * turns; CPgRecordStore sees to that with its mutex.
 */
#include "production/PgJournal.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "common/UserData.h"

namespace VTQ_PRODUCTION {

namespace {

// These run whenever the file is opened, hence IF NOT EXISTS. The Keep methods insert by position
// without naming columns, so the order here must match their ?1, ?2 and so on. A new column has to
// go last, because that is where ALTER TABLE puts it in a file that exists already.
constexpr const char* kCreate[] = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE IF NOT EXISTS pending_boards ("
    " target TEXT NOT NULL, station TEXT NOT NULL, board_id INTEGER NOT NULL, run_id INTEGER NOT NULL,"
    " serial INTEGER NOT NULL, serial_from_counter INTEGER NOT NULL, place TEXT NOT NULL,"
    " vid_before INTEGER NOT NULL, pid_before INTEGER NOT NULL, vid_after INTEGER NOT NULL,"
    " pid_after INTEGER NOT NULL, eeprom_type TEXT NOT NULL, written_sha256 TEXT NOT NULL,"
    " backup_sha256 TEXT NOT NULL, backup_path TEXT NOT NULL, start_ms INTEGER NOT NULL,"
    " end_ms INTEGER NOT NULL, result INTEGER NOT NULL, error TEXT NOT NULL,"
    " enumerated_as TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (target, station, board_id))",
    "CREATE TABLE IF NOT EXISTS pending_runs ("
    " target TEXT NOT NULL, station TEXT NOT NULL, run_id INTEGER NOT NULL, end_ms INTEGER NOT NULL,"
    " passed INTEGER NOT NULL, failed INTEGER NOT NULL, PRIMARY KEY (target, station, run_id))",
    "CREATE TABLE IF NOT EXISTS pending_new_boards ("
    " target TEXT NOT NULL, station TEXT NOT NULL, run_id INTEGER NOT NULL, place TEXT NOT NULL,"
    " start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, serial INTEGER NOT NULL, vid_before INTEGER NOT NULL,"
    " pid_before INTEGER NOT NULL, eeprom_type TEXT NOT NULL, error TEXT NOT NULL,"
    " PRIMARY KEY (target, station, run_id, place, start_ms))",
};

// SQLITE_TRANSIENT makes SQLite copy the text, so v need not outlive this call.
void BindText(sqlite3_stmt* s, int i, const std::string& v)
{
    sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// The key every journal row starts with: target, station and the board's or run's ID.
void BindKey(sqlite3_stmt* s, const std::string& target, const std::string& station, int64_t id)
{
    BindText(s, 1, target);
    BindText(s, 2, station);
    sqlite3_bind_int64(s, 3, id);
}

// NULL reads as "". The text is copied because SQLite's pointer ends with the next step of the
// statement.
std::string ColumnText(sqlite3_stmt* s, int i)
{
    const unsigned char* p = sqlite3_column_text(s, i);
    return p != nullptr ? reinterpret_cast<const char*>(p) : "";
}

}  // namespace

std::string DefaultPgJournalPath() { return VTQ_COMMON::UserDataPath("pg-journal.db"); }

CPgJournal::~CPgJournal()
{
    if (m_pDb != nullptr)
        sqlite3_close(m_pDb);
}

// True does not promise a handle: with bCreate false, an empty path or a file that does not exist
// also gives true, so readers look at m_pDb afterwards. Each failure after the open call closes
// the handle and sets m_pDb to null, which lets a later call start over.
bool CPgJournal::Open(std::string& why, bool bCreate)
{
    if (m_pDb != nullptr)
        return true;
    if (m_strPath.empty()) {
        if (!bCreate)
            return true;  // a reader without a place for one keeps nothing
        std::string none;
        // Called for the reason it leaves in why; the directory is not used.
        VTQ_COMMON::UserDataDirectory(none, why);
        why = "no place for the station's journal: " + why;
        return false;
    }
    std::error_code ec;
    if (!bCreate && !std::filesystem::exists(m_strPath, ec))
        return true;
    // A failure to make the directory is not reported here; opening the file then fails and gives
    // the reason.
    const std::filesystem::path parent = std::filesystem::path(m_strPath).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (sqlite3_open_v2(m_strPath.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually leaves a handle even when opening fails. It carries the message and still
        // has to be closed; sqlite3_close accepts null.
        why = "the journal " + m_strPath + " cannot be opened: " + (m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory");
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        return false;
    }
    // Set before the first statement, so that creating the tables already waits up to 10 s for
    // another process's lock instead of failing at once.
    sqlite3_busy_timeout(m_pDb, 10000);
    for (const char* pszSql : kCreate) {
        if (!Exec(pszSql, nullptr, nullptr, why)) {
            sqlite3_close(m_pDb);
            m_pDb = nullptr;
            return false;
        }
    }
    // A journal an older tool made lacks the column of the board's identity after --confirm.
    bool bHasEnumerated = false;
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the column needs this step
    // of its own. The query gives one row when the column is there and none otherwise; that the
    // callback ran is the answer.
    if (!Exec(
            "SELECT 1 FROM pragma_table_info('pending_boards') WHERE name = 'enumerated_as'", nullptr,
            [&](sqlite3_stmt*) { bHasEnumerated = true; }, why) ||
        (!bHasEnumerated && !Exec("ALTER TABLE pending_boards ADD COLUMN enumerated_as TEXT NOT NULL DEFAULT ''",
                                  nullptr, nullptr, why))) {
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        return false;
    }
    return true;
}

bool CPgJournal::Exec(const char* pszSql, const std::function<void(sqlite3_stmt*)>& bind,
                      const std::function<void(sqlite3_stmt*)>& row, std::string& why)
{
    // Open itself calls Exec, but with m_pDb already set, so the two do not call each other
    // endlessly. Open's default creates the file, so a Keep makes a journal even where a reader
    // found none.
    if (m_pDb == nullptr && !Open(why))
        return false;
    m_nChanges = 0;
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStmt, nullptr) != SQLITE_OK) {
        why = "the journal " + m_strPath + ": " + sqlite3_errmsg(m_pDb);
        return false;
    }
    if (bind)
        bind(pStmt);
    int rc;
    while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW)
        if (row)
            row(pStmt);
    // Finalized whatever rc says: sqlite3_close refuses to close a handle that still has
    // statements.
    sqlite3_finalize(pStmt);
    if (rc != SQLITE_DONE) {
        why = "the journal " + m_strPath + ": " + sqlite3_errmsg(m_pDb);
        return false;
    }
    // SQLite reports the latest INSERT, UPDATE or DELETE here and a SELECT does not reset it, so
    // m_nChanges tells something only right after a writing statement.
    m_nChanges = sqlite3_changes(m_pDb);
    return true;
}

// Keeping the same board again replaces its earlier entry, so the last result wins. The
// replacement gets a new rowid and moves to the end of what Boards lists.
bool CPgJournal::KeepBoard(const std::string& szTarget, const BOARD_RECORD& b, std::string& why)
{
    return Exec(
        "INSERT OR REPLACE INTO pending_boards VALUES "
        "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20)",
        [&](sqlite3_stmt* s) {
            BindKey(s, szTarget, b.szStation, b.qwBoardId);
            sqlite3_bind_int64(s, 4, b.qwRunId);
            // SQLite integers are signed 64-bit; the cast here and the one back in Boards keep the
            // bits of the serial.
            sqlite3_bind_int64(s, 5, static_cast<sqlite3_int64>(b.qwSerial));
            sqlite3_bind_int(s, 6, b.bSerialFromCounter ? 1 : 0);
            BindText(s, 7, b.szPlace);
            sqlite3_bind_int(s, 8, b.wVidBefore);
            sqlite3_bind_int(s, 9, b.wPidBefore);
            sqlite3_bind_int(s, 10, b.wVidAfter);
            sqlite3_bind_int(s, 11, b.wPidAfter);
            BindText(s, 12, b.szEepromType);
            BindText(s, 13, b.szWrittenSha256);
            BindText(s, 14, b.szBackupSha256);
            BindText(s, 15, b.szBackupPath);
            sqlite3_bind_int64(s, 16, b.qwStartMs);
            sqlite3_bind_int64(s, 17, b.qwEndMs);
            sqlite3_bind_int(s, 18, b.nResult);
            BindText(s, 19, b.szError);
            BindText(s, 20, b.szEnumeratedAs);
        },
        nullptr, why);
}

// The counts kept are the run's totals, not additions, so a second call for the same run simply
// replaces the first.
bool CPgJournal::KeepRun(const std::string& szTarget, const RUN_RECORD& r, std::string& why)
{
    return Exec(
        "INSERT OR REPLACE INTO pending_runs VALUES (?1,?2,?3,?4,?5,?6)",
        [&](sqlite3_stmt* s) {
            BindKey(s, szTarget, r.szStation, r.qwRunId);
            sqlite3_bind_int64(s, 4, r.qwEndMs);
            sqlite3_bind_int(s, 5, r.nPassed);
            sqlite3_bind_int(s, 6, r.nFailed);
        },
        nullptr, why);
}

// One file can hold entries for several servers; only those of szTarget are listed, in the order
// they were kept. After false, boards may hold part of the rows and should not be used.
bool CPgJournal::Boards(const std::string& szTarget, std::vector<BOARD_RECORD>& boards, std::string& why)
{
    boards.clear();
    // Opened without creating, so that asking what is kept does not leave an empty file behind.
    if (m_pDb == nullptr && !Open(why, false))
        return false;
    if (m_pDb == nullptr)
        return true;  // no journal: nothing kept
    return Exec(
        "SELECT station, board_id, run_id, serial, serial_from_counter, place, vid_before, pid_before, vid_after,"
        " pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, start_ms, end_ms, result, error,"
        " enumerated_as FROM pending_boards WHERE target = ?1 ORDER BY rowid",
        [&](sqlite3_stmt* s) { BindText(s, 1, szTarget); },
        [&](sqlite3_stmt* s) {
            // Columns count from 0 in the order of the SELECT list, while bound parameters count
            // from 1. A change to the list has to be followed here.
            BOARD_RECORD b;
            b.szStation = ColumnText(s, 0);
            b.qwBoardId = sqlite3_column_int64(s, 1);
            b.qwRunId = sqlite3_column_int64(s, 2);
            b.qwSerial = static_cast<uint64_t>(sqlite3_column_int64(s, 3));
            b.bSerialFromCounter = sqlite3_column_int(s, 4) != 0;
            b.szPlace = ColumnText(s, 5);
            b.wVidBefore = static_cast<uint16_t>(sqlite3_column_int(s, 6));
            b.wPidBefore = static_cast<uint16_t>(sqlite3_column_int(s, 7));
            b.wVidAfter = static_cast<uint16_t>(sqlite3_column_int(s, 8));
            b.wPidAfter = static_cast<uint16_t>(sqlite3_column_int(s, 9));
            b.szEepromType = ColumnText(s, 10);
            b.szWrittenSha256 = ColumnText(s, 11);
            b.szBackupSha256 = ColumnText(s, 12);
            b.szBackupPath = ColumnText(s, 13);
            b.qwStartMs = sqlite3_column_int64(s, 14);
            b.qwEndMs = sqlite3_column_int64(s, 15);
            b.nResult = sqlite3_column_int(s, 16);
            b.szError = ColumnText(s, 17);
            b.szEnumeratedAs = ColumnText(s, 18);
            boards.push_back(std::move(b));
        },
        why);
}

// Works as Boards does; the station and run ID read here are what DropRun needs to find the entry
// again.
bool CPgJournal::Runs(const std::string& szTarget, std::vector<RUN_RECORD>& runs, std::string& why)
{
    runs.clear();
    if (m_pDb == nullptr && !Open(why, false))
        return false;
    if (m_pDb == nullptr)
        return true;  // no journal: nothing kept
    return Exec(
        "SELECT station, run_id, end_ms, passed, failed FROM pending_runs WHERE target = ?1 ORDER BY rowid",
        [&](sqlite3_stmt* s) { BindText(s, 1, szTarget); },
        [&](sqlite3_stmt* s) {
            RUN_RECORD r;
            r.szStation = ColumnText(s, 0);
            r.qwRunId = sqlite3_column_int64(s, 1);
            r.qwEndMs = sqlite3_column_int64(s, 2);
            r.nPassed = sqlite3_column_int(s, 3);
            r.nFailed = sqlite3_column_int(s, 4);
            runs.push_back(std::move(r));
        },
        why);
}

// There is no board ID to key on, so run, place and start time take its part: two failures at one
// place in one run stay apart by their start. The table has no columns for the result, the IDs
// afterwards, the hashes or the backup path.
bool CPgJournal::KeepNewBoard(const std::string& szTarget, const BOARD_RECORD& b, std::string& why)
{
    return Exec(
        "INSERT OR REPLACE INTO pending_new_boards VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
        [&](sqlite3_stmt* s) {
            BindKey(s, szTarget, b.szStation, b.qwRunId);
            BindText(s, 4, b.szPlace);
            sqlite3_bind_int64(s, 5, b.qwStartMs);
            sqlite3_bind_int64(s, 6, b.qwEndMs);
            sqlite3_bind_int64(s, 7, static_cast<sqlite3_int64>(b.qwSerial));
            sqlite3_bind_int(s, 8, b.wVidBefore);
            sqlite3_bind_int(s, 9, b.wPidBefore);
            BindText(s, 10, b.szEepromType);
            BindText(s, 11, b.szError);
        },
        nullptr, why);
}

bool CPgJournal::NewBoards(const std::string& szTarget, std::vector<BOARD_RECORD>& boards, std::string& why)
{
    boards.clear();
    if (m_pDb == nullptr && !Open(why, false))
        return false;
    if (m_pDb == nullptr)
        return true;  // no journal: nothing kept
    return Exec(
        "SELECT station, run_id, place, start_ms, end_ms, serial, vid_before, pid_before, eeprom_type, error"
        " FROM pending_new_boards WHERE target = ?1 ORDER BY rowid",
        [&](sqlite3_stmt* s) { BindText(s, 1, szTarget); },
        [&](sqlite3_stmt* s) {
            BOARD_RECORD b;
            b.szStation = ColumnText(s, 0);
            b.qwRunId = sqlite3_column_int64(s, 1);
            b.szPlace = ColumnText(s, 2);
            b.qwStartMs = sqlite3_column_int64(s, 3);
            b.qwEndMs = sqlite3_column_int64(s, 4);
            b.qwSerial = static_cast<uint64_t>(sqlite3_column_int64(s, 5));
            b.wVidBefore = static_cast<uint16_t>(sqlite3_column_int(s, 6));
            b.wPidBefore = static_cast<uint16_t>(sqlite3_column_int(s, 7));
            b.szEepromType = ColumnText(s, 8);
            b.szError = ColumnText(s, 9);
            // The table does not store the result; RecordUntouchedBoard sets this same value
            // before it keeps a board.
            b.nResult = BOARD_FAILED;
            boards.push_back(std::move(b));
        },
        why);
}

// An entry that is already gone is no error: the result is true and bDropped false. When two
// processes send the same entry, the first DELETE changes 1 row and the second 0, so one of them
// counts it.
bool CPgJournal::DropBoard(const std::string& szTarget, const BOARD_RECORD& b, bool& bDropped, std::string& why)
{
    const bool ok = Exec(
        "DELETE FROM pending_boards WHERE target = ?1 AND station = ?2 AND board_id = ?3",
        [&](sqlite3_stmt* s) { BindKey(s, szTarget, b.szStation, b.qwBoardId); }, nullptr, why);
    bDropped = ok && m_nChanges > 0;
    return ok;
}

// As with DropBoard, the change count must be read before another statement runs on the journal.
bool CPgJournal::DropRun(const std::string& szTarget, const RUN_RECORD& r, bool& bDropped, std::string& why)
{
    const bool ok = Exec(
        "DELETE FROM pending_runs WHERE target = ?1 AND station = ?2 AND run_id = ?3",
        [&](sqlite3_stmt* s) { BindKey(s, szTarget, r.szStation, r.qwRunId); }, nullptr, why);
    bDropped = ok && m_nChanges > 0;
    return ok;
}

// All five key columns have to match, so the start time must come back from NewBoards exactly as
// it was kept.
bool CPgJournal::DropNewBoard(const std::string& szTarget, const BOARD_RECORD& b, bool& bDropped, std::string& why)
{
    const bool ok = Exec(
        "DELETE FROM pending_new_boards WHERE target = ?1 AND station = ?2 AND run_id = ?3 AND place = ?4"
        " AND start_ms = ?5",
        [&](sqlite3_stmt* s) {
            BindKey(s, szTarget, b.szStation, b.qwRunId);
            BindText(s, 4, b.szPlace);
            sqlite3_bind_int64(s, 5, b.qwStartMs);
        },
        nullptr, why);
    bDropped = ok && m_nChanges > 0;
    return ok;
}

}  // namespace VTQ_PRODUCTION
