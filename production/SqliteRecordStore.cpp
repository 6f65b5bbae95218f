// The SQLite production record: schema, serial counter and board rows.
#include "production/SqliteRecordStore.h"

#include "common/UserData.h"

#include <sqlite3.h>

#include "production/RecordTime.h"

namespace VTQ_PRODUCTION {

namespace {

// The schema as this version creates it (version 2: boards.enumerated_as). Times are ISO 8601 UTC text, so that they sort and read
// as they are; serials are the 48-bit numbers as integers.
constexpr const char* kCreateSchema = R"SQL(
CREATE TABLE schema_version (
  version INTEGER NOT NULL
);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  station TEXT NOT NULL,
  image_path TEXT NOT NULL,
  image_sha256 TEXT NOT NULL,
  eeprom_type TEXT NOT NULL,
  serial_from_counter INTEGER NOT NULL,
  serial_start INTEGER,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  passed INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE serial_counter (
  run_id INTEGER PRIMARY KEY REFERENCES runs(id),
  next_serial INTEGER NOT NULL
);
CREATE TABLE boards (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  station TEXT NOT NULL,
  place TEXT NOT NULL,
  serial INTEGER NOT NULL,
  serial_from_counter INTEGER NOT NULL,
  vid_before INTEGER NOT NULL,
  pid_before INTEGER NOT NULL,
  vid_after INTEGER NOT NULL,
  pid_after INTEGER NOT NULL,
  eeprom_type TEXT NOT NULL,
  written_sha256 TEXT NOT NULL,
  backup_sha256 TEXT NOT NULL,
  backup_path TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  result TEXT NOT NULL CHECK (result IN ('unfinished', 'passed', 'failed')),
  error TEXT NOT NULL,
  enumerated_as TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX boards_counter_serial ON boards(serial) WHERE serial_from_counter = 1;
CREATE INDEX boards_started_at ON boards(started_at);
INSERT INTO schema_version (version) VALUES (2);
)SQL";

// From version 1: what a board enumerated as after its restart (--confirm).
constexpr const char* kUpgradeTo2 = R"SQL(
ALTER TABLE boards ADD COLUMN enumerated_as TEXT NOT NULL DEFAULT '';
UPDATE schema_version SET version = 2;
)SQL";

// The smallest serial at or above ?1 that no board has taken from a counter: ?1 itself
// or one past a taken serial, whichever is free first.
constexpr const char* kNextFreeSerial = R"SQL(
SELECT MIN(c.s) FROM (
  SELECT ?1 AS s
  UNION ALL SELECT serial + 1 FROM boards WHERE serial_from_counter = 1 AND serial >= ?1
) AS c
WHERE NOT EXISTS (SELECT 1 FROM boards b WHERE b.serial_from_counter = 1 AND b.serial = c.s)
)SQL";

constexpr const char* kBoardColumns =
    "id, run_id, station, place, serial, serial_from_counter, vid_before, pid_before, vid_after, pid_after, "
    "eeprom_type, written_sha256, backup_sha256, backup_path, started_at, ended_at, result, error, enumerated_as";

constexpr const char* kRunColumns =
    "id, station, image_path, image_sha256, eeprom_type, serial_from_counter, serial_start, started_at, ended_at, "
    "passed, failed";

// One prepared statement, finalized on every path.
class CStatement {
public:
    CStatement(sqlite3* pDb, const char* pszSql)
    {
        m_nPrepare = sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr);
    }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    int PrepareResult() const { return m_nPrepare; }
    void Bind(int n, int64_t v) { sqlite3_bind_int64(m_pStmt, n, v); }
    void Bind(int n, const std::string& s) { sqlite3_bind_text(m_pStmt, n, s.c_str(), -1, SQLITE_TRANSIENT); }
    void BindNull(int n) { sqlite3_bind_null(m_pStmt, n); }
    int Step() { return sqlite3_step(m_pStmt); }
    // The prepare's failure, else the first step's result.
    int Run() { return m_nPrepare != SQLITE_OK ? m_nPrepare : Step(); }
    int64_t Int(int col) const { return sqlite3_column_int64(m_pStmt, col); }
    bool IsNull(int col) const { return sqlite3_column_type(m_pStmt, col) == SQLITE_NULL; }
    std::string Text(int col) const
    {
        const unsigned char* p = sqlite3_column_text(m_pStmt, col);
        return p != nullptr ? reinterpret_cast<const char*>(p) : "";
    }

private:
    sqlite3_stmt* m_pStmt = nullptr;
    int m_nPrepare = SQLITE_ERROR;
};

int64_t TimeColumn(const CStatement& st, int col)
{
    int64_t ms = 0;
    return !st.IsNull(col) && ParseUtcTime(st.Text(col), ms) ? ms : 0;
}

void BindTime(CStatement& st, int n, int64_t ms)
{
    if (ms == 0)
        st.BindNull(n);
    else
        st.Bind(n, FormatUtcMs(ms));
}

BOARD_RECORD ReadBoard(const CStatement& st)
{
    BOARD_RECORD b;
    b.qwBoardId = st.Int(0);
    b.qwRunId = st.Int(1);
    b.szStation = st.Text(2);
    b.szPlace = st.Text(3);
    b.qwSerial = static_cast<uint64_t>(st.Int(4));
    b.bSerialFromCounter = st.Int(5) != 0;
    b.wVidBefore = static_cast<uint16_t>(st.Int(6));
    b.wPidBefore = static_cast<uint16_t>(st.Int(7));
    b.wVidAfter = static_cast<uint16_t>(st.Int(8));
    b.wPidAfter = static_cast<uint16_t>(st.Int(9));
    b.szEepromType = st.Text(10);
    b.szWrittenSha256 = st.Text(11);
    b.szBackupSha256 = st.Text(12);
    b.szBackupPath = st.Text(13);
    b.qwStartMs = TimeColumn(st, 14);
    b.qwEndMs = TimeColumn(st, 15);
    const int result = BoardResultFromName(st.Text(16));
    b.nResult = result < 0 ? BOARD_UNFINISHED : result;
    b.szError = st.Text(17);
    b.szEnumeratedAs = st.Text(18);
    return b;
}

RUN_RECORD ReadRun(const CStatement& st)
{
    RUN_RECORD r;
    r.qwRunId = st.Int(0);
    r.szStation = st.Text(1);
    r.szImagePath = st.Text(2);
    r.szImageSha256 = st.Text(3);
    r.szEepromType = st.Text(4);
    r.bSerialFromCounter = st.Int(5) != 0;
    r.qwSerialStart = static_cast<uint64_t>(st.Int(6));
    r.qwStartMs = TimeColumn(st, 7);
    r.qwEndMs = TimeColumn(st, 8);
    r.nPassed = static_cast<int>(st.Int(9));
    r.nFailed = static_cast<int>(st.Int(10));
    return r;
}

// vid_before, pid_before, vid_after, pid_after, eeprom_type, written_sha256,
// backup_sha256 and backup_path, bound from parameter `first` on: what a board's
// row holds from its start and again, as it ended, at its finish.
void BindBoardFacts(CStatement& st, int first, const BOARD_RECORD& b)
{
    st.Bind(first, b.wVidBefore);
    st.Bind(first + 1, b.wPidBefore);
    st.Bind(first + 2, b.wVidAfter);
    st.Bind(first + 3, b.wPidAfter);
    st.Bind(first + 4, b.szEepromType);
    st.Bind(first + 5, b.szWrittenSha256);
    st.Bind(first + 6, b.szBackupSha256);
    st.Bind(first + 7, b.szBackupPath);
}

}  // namespace

CSqliteRecordStore::CSqliteRecordStore(std::string szPath, std::string szStation, int nBusyTimeoutMs, bool bMayCreate)
    : m_szPath(std::move(szPath)), m_szStation(std::move(szStation)), m_nBusyTimeoutMs(nBusyTimeoutMs),
      m_bMayCreate(bMayCreate)
{
}

CSqliteRecordStore::~CSqliteRecordStore() { sqlite3_close_v2(m_pDb); }

int CSqliteRecordStore::Fail(int nSqliteCode, const std::string& szWhat)
{
    const int primary = nSqliteCode & 0xFF;
    const char* pszMsg = m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nSqliteCode);
    m_szLastError = "the production record " + m_szPath + ": " + szWhat + ": " + pszMsg;
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        m_szLastError += " (another program holds it)";
        return STORE_LOCKED;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
    case SQLITE_CORRUPT:
        return STORE_CANNOT_OPEN;
    default:
        return STORE_FAILED;
    }
}

int CSqliteRecordStore::Exec(const char* pszSql, const char* pszWhat)
{
    const int rc = sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? STORE_OK : Fail(rc, pszWhat);
}

void CSqliteRecordStore::Rollback() { sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr); }

int CSqliteRecordStore::Open()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDb != nullptr)
        return STORE_OK;
    if (m_szPath.empty()) {
        // SQLite would take an empty name for a temporary database: a record lost at once.
        std::string none, why;
        VTQ_COMMON::UserDataDirectory(none, why);
        m_szLastError = "no place for the production record: " + why + " (name one with --db)";
        return STORE_CANNOT_OPEN;
    }
    const int flags = SQLITE_OPEN_READWRITE | (m_bMayCreate ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(m_szPath.c_str(), &m_pDb, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int result = Fail(rc, "cannot open");
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
        return result == STORE_FAILED ? STORE_CANNOT_OPEN : result;
    }
    sqlite3_extended_result_codes(m_pDb, 0);
    sqlite3_busy_timeout(m_pDb, m_nBusyTimeoutMs);
    // WAL keeps readers (a report) out of the writers' way; FULL syncs every commit
    // to the disk, so that a serial once handed out stays spent after a power loss.
    int result = Exec("PRAGMA journal_mode=WAL", "cannot switch to WAL mode");
    if (result == STORE_OK)
        result = Exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON", "cannot set its options");
    if (result == STORE_OK)
        result = CreateOrUpgradeSchema();
    if (result != STORE_OK) {
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
    }
    return result;
}

int CSqliteRecordStore::CreateOrUpgradeSchema()
{
    // One writer at a time creates or upgrades; the others wait and then find it done.
    int result = Exec("BEGIN IMMEDIATE", "cannot lock it");
    if (result != STORE_OK)
        return result;
    int version = 0;
    {
        CStatement exists(m_pDb, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
        if (exists.PrepareResult() != SQLITE_OK) {
            result = Fail(exists.PrepareResult(), "cannot read its schema");
            Rollback();
            return result;
        }
        if (exists.Step() == SQLITE_ROW) {
            CStatement read(m_pDb, "SELECT MAX(version) FROM schema_version");
            if (read.PrepareResult() != SQLITE_OK || read.Step() != SQLITE_ROW) {
                result = Fail(read.PrepareResult() != SQLITE_OK ? read.PrepareResult() : SQLITE_CORRUPT,
                              "cannot read its schema version");
                Rollback();
                return result;
            }
            version = static_cast<int>(read.Int(0));
        }
    }
    if (version > kSchemaVersion) {
        Rollback();
        m_nSchemaVersion = version;
        m_szLastError = "the production record " + m_szPath + " has schema version " + std::to_string(version) +
                        ", newer than this tool's " + std::to_string(kSchemaVersion) + "; use a newer vtq4620";
        return STORE_NEWER_SCHEMA;
    }
    if (version == 0) {
        // A file that holds other tables is not ours: refuse rather than mix in.
        CStatement other(m_pDb, "SELECT 1 FROM sqlite_master WHERE type = 'table'");
        if (other.PrepareResult() == SQLITE_OK && other.Step() == SQLITE_ROW) {
            Rollback();
            m_szLastError = "the production record " + m_szPath + " is another program's database";
            return STORE_CANNOT_OPEN;
        }
    }
    if (version == 0 && (result = Exec(kCreateSchema, "cannot create its schema")) != STORE_OK) {
        Rollback();
        return result;
    }
    // Upgrades from older versions, one step per version.
    if (version == 1 && (result = Exec(kUpgradeTo2, "cannot upgrade its schema to version 2")) != STORE_OK) {
        Rollback();
        return result;
    }
    if ((result = Exec("COMMIT", "cannot store its schema")) != STORE_OK) {
        Rollback();
        return result;
    }
    m_nSchemaVersion = kSchemaVersion;
    return STORE_OK;
}

int CSqliteRecordStore::SchemaVersion() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nSchemaVersion;
}

int CSqliteRecordStore::StartRun(RUN_RECORD& run)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    if (run.szStation.empty())
        run.szStation = m_szStation;
    int result = Exec("BEGIN IMMEDIATE", "cannot lock it");
    if (result != STORE_OK)
        return result;
    {
        CStatement ins(m_pDb, "INSERT INTO runs (station, image_path, image_sha256, eeprom_type, serial_from_counter, "
                              "serial_start, started_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        ins.Bind(1, run.szStation);
        ins.Bind(2, run.szImagePath);
        ins.Bind(3, run.szImageSha256);
        ins.Bind(4, run.szEepromType);
        ins.Bind(5, run.bSerialFromCounter ? 1 : 0);
        if (run.bSerialFromCounter)
            ins.Bind(6, static_cast<int64_t>(run.qwSerialStart));
        else
            ins.BindNull(6);
        BindTime(ins, 7, run.qwStartMs != 0 ? run.qwStartMs : NowUnixMs());
        const int rc = ins.Run();
        if (rc != SQLITE_DONE) {
            result = Fail(rc, "cannot record the run");
            Rollback();
            return result;
        }
    }
    const int64_t id = sqlite3_last_insert_rowid(m_pDb);
    if (run.bSerialFromCounter) {
        CStatement ctr(m_pDb, "INSERT INTO serial_counter (run_id, next_serial) VALUES (?, ?)");
        ctr.Bind(1, id);
        ctr.Bind(2, static_cast<int64_t>(run.qwSerialStart));
        const int rc = ctr.Run();
        if (rc != SQLITE_DONE) {
            result = Fail(rc, "cannot start the run's serial counter");
            Rollback();
            return result;
        }
    }
    if ((result = Exec("COMMIT", "cannot store the run")) != STORE_OK) {
        Rollback();
        return result;
    }
    run.qwRunId = id;
    return STORE_OK;
}

int CSqliteRecordStore::BeginBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    // IMMEDIATE takes the write lock at once: two stations on one file never read the
    // same counter value.
    int result = Exec("BEGIN IMMEDIATE", "cannot lock it");
    if (result != STORE_OK)
        return result;
    board.qwRunId = qwRunId;
    if (board.szStation.empty())
        board.szStation = m_szStation;
    if (board.qwStartMs == 0)
        board.qwStartMs = NowUnixMs();
    board.bSerialFromCounter = bTakeSerial;
    if (bTakeSerial) {
        int64_t next = 0;
        {
            CStatement ctr(m_pDb, "SELECT next_serial FROM serial_counter WHERE run_id = ?");
            ctr.Bind(1, qwRunId);
            const int rc = ctr.Run();
            if (rc != SQLITE_ROW) {
                result = rc == SQLITE_DONE ? STORE_FAILED : Fail(rc, "cannot read the serial counter");
                if (rc == SQLITE_DONE)
                    m_szLastError = "the production record " + m_szPath + ": run " + std::to_string(qwRunId) +
                                    " has no serial counter";
                Rollback();
                return result;
            }
            next = ctr.Int(0);
        }
        int64_t serial = next;
        if (next <= static_cast<int64_t>(kSerialMax)) {
            CStatement free(m_pDb, kNextFreeSerial);
            free.Bind(1, next);
            const int rc = free.Run();
            if (rc != SQLITE_ROW) {
                result = Fail(rc, "cannot find the next serial number");
                Rollback();
                return result;
            }
            serial = free.Int(0);
        }
        if (serial > static_cast<int64_t>(kSerialMax)) {
            Rollback();
            m_szLastError = "no serial number is left (the last is FFFFFFFFFFFF)";
            return STORE_NO_SERIAL_LEFT;
        }
        CStatement upd(m_pDb, "UPDATE serial_counter SET next_serial = ? WHERE run_id = ?");
        upd.Bind(1, serial + 1);
        upd.Bind(2, qwRunId);
        const int rc = upd.Run();
        if (rc != SQLITE_DONE) {
            result = Fail(rc, "cannot advance the serial counter");
            Rollback();
            return result;
        }
        board.qwSerial = static_cast<uint64_t>(serial);
    }
    {
        CStatement ins(m_pDb,
                       "INSERT INTO boards (run_id, station, place, serial, serial_from_counter, vid_before, "
                       "pid_before, vid_after, pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, "
                       "started_at, ended_at, result, error) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, 'unfinished', '')");
        ins.Bind(1, qwRunId);
        ins.Bind(2, board.szStation);
        ins.Bind(3, board.szPlace);
        ins.Bind(4, static_cast<int64_t>(board.qwSerial));
        ins.Bind(5, bTakeSerial ? 1 : 0);
        BindBoardFacts(ins, 6, board);
        BindTime(ins, 14, board.qwStartMs);
        const int rc = ins.Run();
        if (rc != SQLITE_DONE) {
            result = Fail(rc, "cannot record the board");
            Rollback();
            return result;
        }
    }
    const int64_t id = sqlite3_last_insert_rowid(m_pDb);
    if ((result = Exec("COMMIT", "cannot store the board")) != STORE_OK) {
        Rollback();
        return result;
    }
    board.qwBoardId = id;
    board.nResult = BOARD_UNFINISHED;
    return STORE_OK;
}

int CSqliteRecordStore::FinishBoard(const BOARD_RECORD& board)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    CStatement upd(m_pDb, "UPDATE boards SET place = ?, vid_before = ?, pid_before = ?, vid_after = ?, pid_after = ?, "
                          "eeprom_type = ?, written_sha256 = ?, backup_sha256 = ?, backup_path = ?, ended_at = ?, "
                          "result = ?, error = ?, enumerated_as = ? WHERE id = ?");
    upd.Bind(1, board.szPlace);
    BindBoardFacts(upd, 2, board);
    BindTime(upd, 10, board.qwEndMs != 0 ? board.qwEndMs : NowUnixMs());
    upd.Bind(11, std::string(BoardResultName(board.nResult)));
    upd.Bind(12, board.szError);
    upd.Bind(13, board.szEnumeratedAs);
    upd.Bind(14, board.qwBoardId);
    const int rc = upd.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc, "cannot store the board's result");
    if (sqlite3_changes(m_pDb) != 1) {
        m_szLastError = "the production record " + m_szPath + " has no board " + std::to_string(board.qwBoardId);
        return STORE_FAILED;
    }
    return STORE_OK;
}

int CSqliteRecordStore::FinishRun(const RUN_RECORD& run)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    CStatement upd(m_pDb, "UPDATE runs SET ended_at = ?, passed = ?, failed = ? WHERE id = ?");
    BindTime(upd, 1, run.qwEndMs != 0 ? run.qwEndMs : NowUnixMs());
    upd.Bind(2, run.nPassed);
    upd.Bind(3, run.nFailed);
    upd.Bind(4, run.qwRunId);
    const int rc = upd.Run();
    return rc == SQLITE_DONE ? STORE_OK : Fail(rc, "cannot store the run's end");
}

int CSqliteRecordStore::ListBoards(int64_t qwSinceMs, std::vector<BOARD_RECORD>& boards)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    boards.clear();
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    const std::string sql =
        std::string("SELECT ") + kBoardColumns + " FROM boards WHERE started_at >= ? ORDER BY started_at, id";
    CStatement sel(m_pDb, sql.c_str());
    sel.Bind(1, qwSinceMs > 0 ? FormatUtcMs(qwSinceMs) : std::string());
    if (sel.PrepareResult() != SQLITE_OK)
        return Fail(sel.PrepareResult(), "cannot list the boards");
    int rc = 0;
    while ((rc = sel.Step()) == SQLITE_ROW)
        boards.push_back(ReadBoard(sel));
    return rc == SQLITE_DONE ? STORE_OK : Fail(rc, "cannot list the boards");
}

int CSqliteRecordStore::ListRuns(int64_t qwSinceMs, std::vector<RUN_RECORD>& runs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    runs.clear();
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    const std::string sql =
        std::string("SELECT ") + kRunColumns + " FROM runs WHERE started_at >= ? ORDER BY started_at, id";
    CStatement sel(m_pDb, sql.c_str());
    sel.Bind(1, qwSinceMs > 0 ? FormatUtcMs(qwSinceMs) : std::string());
    if (sel.PrepareResult() != SQLITE_OK)
        return Fail(sel.PrepareResult(), "cannot list the runs");
    int rc = 0;
    while ((rc = sel.Step()) == SQLITE_ROW)
        runs.push_back(ReadRun(sel));
    return rc == SQLITE_DONE ? STORE_OK : Fail(rc, "cannot list the runs");
}

std::string CSqliteRecordStore::LastError() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_szLastError;
}

}  // namespace VTQ_PRODUCTION
