// The SQLite production record: schema, serial counter and board rows.
#include "production/SqliteRecordStore.h"

#include "common/UserData.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

// ReadBoard picks these columns by position, from 0 for id to 18 for enumerated_as. A new one goes
// at the end, or the indexes there must move with it.
constexpr const char* kBoardColumns =
    "id, run_id, station, place, serial, serial_from_counter, vid_before, pid_before, vid_after, pid_after, "
    "eeprom_type, written_sha256, backup_sha256, backup_path, started_at, ended_at, result, error, enumerated_as";

// A run that has not ended (under way, or cut off by a kill before its end) counts
// what its boards' rows say; an ended run keeps the counts it ended with.
constexpr const char* kRunColumns =
    "id, station, image_path, image_sha256, eeprom_type, serial_from_counter, serial_start, started_at, ended_at, "
    "CASE WHEN ended_at IS NULL THEN (SELECT count(*) FROM boards b WHERE b.run_id = runs.id AND b.result = 'passed') "
    "ELSE passed END, "
    "CASE WHEN ended_at IS NULL THEN (SELECT count(*) FROM boards b WHERE b.run_id = runs.id AND b.result = 'failed') "
    "ELSE failed END";

// One prepared statement, finalized on every path.
class CStatement {
public:
    // A failed prepare does not throw. Its code is kept, for Run to return in place of a step or
    // for the caller to ask through PrepareResult.
    CStatement(sqlite3* pDb, const char* pszSql)
    {
        // With -1, SQLite reads the text up to its terminating zero. On an error it sets m_pStmt
        // to null.
        m_nPrepare = sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr);
    }
    // Finalizing a null statement does nothing, so this also holds after a failed prepare.
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    // A copy would hold the same statement and finalize it a second time.
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    int PrepareResult() const { return m_nPrepare; }
    // Parameters count from 1, while the columns read by Int, IsNull and Text count from 0.
    void Bind(int n, int64_t v) { sqlite3_bind_int64(m_pStmt, n, v); }
    // SQLITE_TRANSIENT makes SQLite take its own copy at once. Callers need that, since BindTime
    // passes a temporary string that is gone before the statement runs.
    void Bind(int n, const std::string& s) { sqlite3_bind_text(m_pStmt, n, s.c_str(), -1, SQLITE_TRANSIENT); }
    void BindNull(int n) { sqlite3_bind_null(m_pStmt, n); }
    int Step() { return sqlite3_step(m_pStmt); }
    // The prepare's failure, else the first step's result.
    int Run() { return m_nPrepare != SQLITE_OK ? m_nPrepare : Step(); }
    // SQLite gives 0 for a NULL column here. Where NULL and 0 must be told apart, ask IsNull
    // first.
    int64_t Int(int col) const { return sqlite3_column_int64(m_pStmt, col); }
    bool IsNull(int col) const { return sqlite3_column_type(m_pStmt, col) == SQLITE_NULL; }
    std::string Text(int col) const
    {
        // The pointer is good only until the next step or the finalize, so the text is copied into
        // a string. A NULL column gives a null pointer, from which a std::string must not be
        // built.
        const unsigned char* p = sqlite3_column_text(m_pStmt, col);
        return p != nullptr ? reinterpret_cast<const char*>(p) : "";
    }

private:
    sqlite3_stmt* m_pStmt = nullptr;
    int m_nPrepare = SQLITE_ERROR;
};

// The reverse of BindTime: NULL, and text that ParseUtcTime refuses, both come back as 0, the
// value for "no time".
int64_t TimeColumn(const CStatement& st, int col)
{
    int64_t ms = 0;
    return !st.IsNull(col) && ParseUtcTime(st.Text(col), ms) ? ms : 0;
}

// Time 0 means "not set" and is stored as NULL, as for the end of a board under way. started_at is
// NOT NULL, so callers put in the current time before they bind it.
void BindTime(CStatement& st, int n, int64_t ms)
{
    if (ms == 0)
        st.BindNull(n);
    else
        st.Bind(n, FormatUtcMs(ms));
}

// Expects a statement that stands on a row and selects kBoardColumns in that order.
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
    // A name that BoardResultFromName does not know gives a negative number. Such a row is listed
    // as unfinished rather than dropped or shown as passed.
    const int result = BoardResultFromName(st.Text(16));
    b.nResult = result < 0 ? BOARD_UNFINISHED : result;
    b.szError = st.Text(17);
    b.szEnumeratedAs = st.Text(18);
    return b;
}

// Expects the columns of kRunColumns in their order. Columns 9 and 10 are the two CASE
// expressions, so the counts of a run still under way come from its boards' rows.
RUN_RECORD ReadRun(const CStatement& st)
{
    RUN_RECORD r;
    r.qwRunId = st.Int(0);
    r.szStation = st.Text(1);
    r.szImagePath = st.Text(2);
    r.szImageSha256 = st.Text(3);
    r.szEepromType = st.Text(4);
    r.bSerialFromCounter = st.Int(5) != 0;
    // serial_start is NULL for a run without a counter and reads as 0. bSerialFromCounter tells
    // that from a counter that starts at 0.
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
    // The eight values take parameters first to first + 7. BeginBoard passes 6 and goes on with
    // the start time at 14; FinishBoard passes 2 and goes on with the end time at 10. One more
    // value here shifts the numbers after it in both.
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

// Only keeps the settings. The file is not touched until Open, and until that succeeds the calls
// that read or write rows return STORE_NOT_OPEN.
CSqliteRecordStore::CSqliteRecordStore(std::string szPath, std::string szStation, int nBusyTimeoutMs,
                                       ERecordAccess access)
    : m_szPath(std::move(szPath)), m_szStation(std::move(szStation)), m_nBusyTimeoutMs(nBusyTimeoutMs),
      m_nAccess(access)
{
}

CSqliteRecordStore::~CSqliteRecordStore() { sqlite3_close_v2(m_pDb); }

// Call this before Rollback: sqlite3_errmsg describes the connection's latest call, so a ROLLBACK
// in between would replace the message of the real failure. The caller holds m_Mutex, since
// m_szLastError is written here.
int CSqliteRecordStore::Fail(int nSqliteCode, const std::string& szWhat)
{
    // An extended code carries its primary code in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF
    // is 5, SQLITE_BUSY.
    const int primary = nSqliteCode & 0xFF;
    // Without a connection there is no detailed message, only the general text for the code.
    const char* pszMsg = m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nSqliteCode);
    m_szLastError = "the production record " + m_szPath + ": " + szWhat + ": " + pszMsg;
    switch (primary) {
    // Kept apart from the other failures because waiting and trying again can help here.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        m_szLastError += " (another program holds it)";
        return STORE_LOCKED;
    // These concern the file itself or the right to use it, not the one statement that failed.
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

// The text may hold several statements. SQLite runs them in order and stops at the first that
// fails, so a script that must apply whole, such as kCreateSchema, is run inside a transaction.
int CSqliteRecordStore::Exec(const char* pszSql, const char* pszWhat)
{
    const int rc = sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? STORE_OK : Fail(rc, pszWhat);
}

// The result is dropped on purpose: after some errors SQLite has already rolled back by itself,
// and ROLLBACK then fails for want of a transaction. m_szLastError keeps the message of the first
// failure.
void CSqliteRecordStore::Rollback() { sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr); }

int CSqliteRecordStore::Open()
{
    // The mutex is not recursive. The public methods take it and the private helpers count on it
    // being held, so a helper must not call a public method.
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A second Open after a success changes nothing.
    if (m_pDb != nullptr)
        return STORE_OK;
    if (m_szPath.empty()) {
        // SQLite would take an empty name for a temporary database: a record lost at once.
        std::string none, why;
        // Called again just for the reason in why; the directory itself is not used.
        VTQ_COMMON::UserDataDirectory(none, why);
        m_szLastError = "no place for the production record: " + why + " (name one with --db)";
        return STORE_CANNOT_OPEN;
    }
    const int result = OpenLocked();
    // SQLite can leave a handle even when opening fails, and it must be closed too. Clearing m_pDb
    // keeps the rule the other methods test: not null means open, with its schema checked. The
    // error text was copied before, so it outlives the connection.
    if (result != STORE_OK) {
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
    }
    return result;
}

// Goes from the cheap checks of the path to the connection, its options and then the schema. It
// may return with m_pDb set after a failure, which Open then closes. The caller holds m_Mutex.
int CSqliteRecordStore::OpenLocked()
{
    // Told in our words: the library's "unable to open database file" says neither which
    // nor why.
    std::error_code ec;
    const std::filesystem::path path(m_szPath);
    // The overloads with ec report a failure through it instead of throwing, here and in the
    // checks below.
    if (m_nAccess == RECORD_READ && !std::filesystem::exists(path, ec)) {
        m_szLastError = "the production record " + m_szPath +
                        " does not exist (a first `vtq4620 program` or `vtq4620 record init --db " + m_szPath +
                        "` makes it)";
        return STORE_CANNOT_OPEN;
    }
    if (std::filesystem::is_directory(path, ec)) {
        m_szLastError = "the production record " + m_szPath + " is a directory, not a database file";
        return STORE_CANNOT_OPEN;
    }
    // A bare file name such as "record.db" has no parent path, so the current directory is checked
    // in its place.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (m_nAccess != RECORD_READ && !std::filesystem::is_directory(folder, ec)) {
        m_szLastError =
            "the production record " + m_szPath + " cannot be made: its folder " + folder.string() + " does not exist";
        return STORE_CANNOT_OPEN;
    }
    // A reader also asks for read-write, and SQLite falls back to read-only if the file is
    // write-protected. What a reader lacks is the CREATE flag, so a mistyped path does not leave a
    // new empty database behind.
    const int flags = SQLITE_OPEN_READWRITE | (m_nAccess != RECORD_READ ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(m_szPath.c_str(), &m_pDb, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int result = Fail(rc, "cannot open");
        // At this point an otherwise unsorted error still means that the file did not open.
        // STORE_LOCKED passes through unchanged.
        return result == STORE_FAILED ? STORE_CANNOT_OPEN : result;
    }
    sqlite3_extended_result_codes(m_pDb, 0);
    sqlite3_busy_timeout(m_pDb, m_nBusyTimeoutMs);
    // Both options belong to the connection, not to the file, so each Open sets them. SQLite
    // ignores a change of foreign_keys inside a transaction, hence its place before any BEGIN.
    // With it on, a board for a run that does not exist is refused.
    int result = Exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON", "cannot set its options");
    if (result != STORE_OK)
        return result;
    // A reader ends here: it does not switch the journal mode, nor create or upgrade the schema.
    if (m_nAccess == RECORD_READ)
        return ReadSchema();
    // Nothing is written, not even the journal mode, into a file that is another
    // program's or a newer tool's.
    int version = 0;
    // Serves only to refuse the file. The version is read again under the write lock in
    // CreateOrUpgradeSchema, since another process may create or upgrade the schema in between.
    if ((result = PeekSchemaVersion(version)) != STORE_OK)
        return result;
    // WAL keeps readers (a report) out of the writers' way; FULL syncs every commit
    // to the disk, so that a serial once handed out stays spent after a power loss.
    if ((result = SetWalMode()) != STORE_OK)
        return result;
    return CreateOrUpgradeSchema();
}

int CSqliteRecordStore::SetWalMode()
{
    // Switching a new file to WAL needs it to itself for a moment, and SQLite does not
    // wait for that through the busy handler: two stations making one new record at
    // once would see "locked" at once. Wait here, as long as any other call would.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nBusyTimeoutMs);
    for (;;) {
        std::string mode;
        char* pszError = nullptr;
        const int rc = sqlite3_exec(
            m_pDb, "PRAGMA journal_mode=WAL",
            [](void* out, int, char** cols, char**) {
                *static_cast<std::string*>(out) = cols[0] != nullptr ? cols[0] : "";
                // Any other value would make sqlite3_exec stop with SQLITE_ABORT.
                return 0;
            },
            &mode, &pszError);
        sqlite3_free(pszError);
        if (rc == SQLITE_OK && mode == "wal")
            return STORE_OK;
        // SQLITE_OK here means that the mode did not change, which is tried again like a lock.
        const bool busy = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED || (rc == SQLITE_OK);
        // The time is checked after a try, so even a timeout of 0 gets one. At 5000 ms, with the
        // pause of 20 ms below, there are at most about 250.
        if (!busy || std::chrono::steady_clock::now() >= until) {
            // Fail would quote SQLite's message, but no call has failed here, so the text is made
            // by hand and names the mode that stayed.
            if (rc == SQLITE_OK) {
                m_szLastError =
                    "the production record " + m_szPath + ": cannot switch to WAL mode (it stays in " + mode + " mode)";
                return STORE_FAILED;
            }
            return Fail(rc, "cannot switch to WAL mode");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Gives 0 for a file without tables. It runs several queries, and the caller's transaction makes
// them see one state of the file.
int CSqliteRecordStore::FindSchemaVersion(int& nVersion)
{
    nVersion = 0;
    // Asked first because a SELECT from a missing table would already fail in its prepare, and a
    // new file is no error.
    CStatement exists(m_pDb, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (exists.PrepareResult() != SQLITE_OK)
        return Fail(exists.PrepareResult(), "cannot read its schema");
    const int rc = exists.Step();
    if (rc == SQLITE_ROW) {
        // MAX gives one row even for an empty table, with NULL in it, which reads as 0. Such a
        // file is then refused below, because schema_version itself counts as a table there.
        CStatement read(m_pDb, "SELECT MAX(version) FROM schema_version");
        if (read.PrepareResult() != SQLITE_OK || read.Step() != SQLITE_ROW)
            return Fail(read.PrepareResult() != SQLITE_OK ? read.PrepareResult() : SQLITE_CORRUPT,
                        "cannot read its schema version");
        nVersion = static_cast<int>(read.Int(0));
    } else if (rc != SQLITE_DONE) {
        return Fail(rc, "cannot read its schema");
    }
    if (nVersion > kSchemaVersion) {
        // Kept although the file is refused, so that SchemaVersion can still tell which version
        // was found.
        m_nSchemaVersion = nVersion;
        m_szLastError = "the production record " + m_szPath + " has schema version " + std::to_string(nVersion) +
                        ", newer than this tool's " + std::to_string(kSchemaVersion) + "; use a newer vtq4620";
        return STORE_NEWER_SCHEMA;
    }
    if (nVersion == 0) {
        // A file that holds other tables is not ours: refuse rather than mix in.
        CStatement other(m_pDb, "SELECT 1 FROM sqlite_master WHERE type = 'table'");
        if (other.PrepareResult() == SQLITE_OK && other.Step() == SQLITE_ROW) {
            m_szLastError = "the production record " + m_szPath + " is another program's database";
            return STORE_CANNOT_OPEN;
        }
    }
    return STORE_OK;
}

int CSqliteRecordStore::PeekSchemaVersion(int& nVersion)
{
    // A read transaction only: it takes no write lock and changes nothing.
    int result = Exec("BEGIN", "cannot read it");
    if (result != STORE_OK)
        return result;
    result = FindSchemaVersion(nVersion);
    // Ends the transaction after a success as well, since there is nothing to commit. The
    // statements in FindSchemaVersion are finalized by then.
    Rollback();
    return result;
}

// Accepts exactly kSchemaVersion: FindSchemaVersion has refused what is newer, and the two tests
// below refuse a file without a schema and an older one. A reader does not upgrade, so the
// messages name the command that does.
int CSqliteRecordStore::ReadSchema()
{
    int version = 0;
    const int result = PeekSchemaVersion(version);
    if (result != STORE_OK)
        return result;
    if (version == 0) {
        m_szLastError = "the production record " + m_szPath +
                        " holds no record yet: its schema does not exist (a first `vtq4620 program` or "
                        "`vtq4620 record init --db " +
                        m_szPath + "` makes it)";
        return STORE_CANNOT_OPEN;
    }
    if (version < kSchemaVersion) {
        m_szLastError = "the production record " + m_szPath + " has schema version " + std::to_string(version) +
                        ", older than this tool's; upgrade it once with `vtq4620 record init --db " + m_szPath + "`";
        return STORE_CANNOT_OPEN;
    }
    m_nSchemaVersion = version;
    return STORE_OK;
}

int CSqliteRecordStore::CreateOrUpgradeSchema()
{
    // One writer at a time creates or upgrades; the others wait and then find it done.
    int result = Exec("BEGIN IMMEDIATE", "cannot lock it");
    if (result != STORE_OK)
        return result;
    // Read under the write lock, so it cannot change before the COMMIT. A process that had to wait
    // sees what the first one made and skips both steps.
    int version = 0;
    if ((result = FindSchemaVersion(version)) != STORE_OK) {
        Rollback();
        return result;
    }
    // SQLite creates tables inside the transaction, so a failure halfway leaves none of them after
    // the rollback. kCreateSchema makes the newest schema directly; version stays 0 and the
    // upgrade below is skipped. The created and the upgraded schema must therefore end up alike
    // and store the same version number.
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
    // True only for the store that created the tables, not for one that upgraded them or found
    // them made by another process.
    m_bMadeSchema = version == 0;
    m_nSchemaVersion = kSchemaVersion;
    return STORE_OK;
}

int CSqliteRecordStore::SchemaVersion() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nSchemaVersion;
}

bool CSqliteRecordStore::MadeSchema() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bMadeSchema;
}

// Stores the run and, if it takes serials from a counter, that counter's first value in one
// transaction, so no such run exists without its counter.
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
        // NULL marks a run without a counter, since 0 could be a real start.
        if (run.bSerialFromCounter)
            ins.Bind(6, static_cast<int64_t>(run.qwSerialStart));
        else
            ins.BindNull(6);
        // The current time goes into the row only; run.qwStartMs stays 0 for the caller.
        BindTime(ins, 7, run.qwStartMs != 0 ? run.qwStartMs : NowUnixMs());
        const int rc = ins.Run();
        if (rc != SQLITE_DONE) {
            result = Fail(rc, "cannot record the run");
            Rollback();
            return result;
        }
    }
    const int64_t id = sqlite3_last_insert_rowid(m_pDb);
    // A run without a counter gets no row here, and BeginBoard then refuses to take a serial for
    // it.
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
    // A COMMIT that fails, for instance because the file is busy, can leave the transaction open.
    // Without the rollback the next BEGIN on this connection would fail.
    if ((result = Exec("COMMIT", "cannot store the run")) != STORE_OK) {
        Rollback();
        return result;
    }
    // Set only once the row is stored, so a failed call does not hand out the id of a run that was
    // rolled back.
    run.qwRunId = id;
    return STORE_OK;
}

// Taking the serial, advancing the counter and inserting the row are one transaction: either all
// are stored or none. After the commit the serial is spent, even if the board is never finished,
// and its row then stays 'unfinished'. After a failure, board may already hold the run, station,
// start time and serial that were filled in.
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
            // The inner block finalizes this statement before the COMMIT. A SELECT left standing
            // on a row would keep its read transaction open.
            CStatement ctr(m_pDb, "SELECT next_serial FROM serial_counter WHERE run_id = ?");
            ctr.Bind(1, qwRunId);
            const int rc = ctr.Run();
            if (rc != SQLITE_ROW) {
                // SQLITE_DONE means there is no such row. SQLite has no error to quote for that,
                // so the message is written here.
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
        // The counter stands one past the last serial once that has been given out; the search is
        // then skipped and the test below refuses.
        if (next <= static_cast<int64_t>(kSerialMax)) {
            // Runs have counters of their own that may overlap, so the taken serials are looked up
            // in boards. With the counter at 100 and serials 100 and 101 taken by another run, the
            // candidates are 100, 101 and 102. The first free one is 102, and the counter moves on
            // to 103.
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
        // Tested after the search as well, because the search can pass the end: if the last serial
        // is the counter's value but already taken, it gives one more than kSerialMax.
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
        // Without a counter, board.qwSerial is stored as the caller set it. The unique index
        // covers only serials from a counter, so the same serial given by hand can appear in
        // several rows, as when a board is programmed again.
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
    // The id and the result are set after the commit. FinishBoard finds the row by this id.
    board.qwBoardId = id;
    board.nResult = BOARD_UNFINISHED;
    return STORE_OK;
}

// Completes the row that BeginBoard made. The old result is read, the row updated and the run's
// counts moved under one write lock, so the counts cannot part from the rows.
int CSqliteRecordStore::FinishBoard(const BOARD_RECORD& board)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    int result = Exec("BEGIN IMMEDIATE", "cannot lock it");
    if (result != STORE_OK)
        return result;
    // The board's result before this row, so that the run's counts move by the change:
    // storing the same final row twice counts it once.
    int64_t runId = 0;
    std::string before;
    {
        CStatement old(m_pDb, "SELECT run_id, result FROM boards WHERE id = ?");
        old.Bind(1, board.qwBoardId);
        const int rc = old.Run();
        if (rc != SQLITE_ROW) {
            result = rc == SQLITE_DONE ? STORE_FAILED : Fail(rc, "cannot read the board's row");
            if (rc == SQLITE_DONE)
                m_szLastError =
                    "the production record " + m_szPath + " has no board " + std::to_string(board.qwBoardId);
            Rollback();
            return result;
        }
        runId = old.Int(0);
        before = old.Text(1);
    }
    // Must be one of the three names in the table's CHECK, or the update below fails and nothing
    // is changed.
    const std::string after = BoardResultName(board.nResult);
    {
        // The run, station, serial and start time are left as BeginBoard stored them; changes to
        // these in board have no effect here.
        CStatement upd(m_pDb,
                       "UPDATE boards SET place = ?, vid_before = ?, pid_before = ?, vid_after = ?, pid_after = ?, "
                       "eeprom_type = ?, written_sha256 = ?, backup_sha256 = ?, backup_path = ?, ended_at = ?, "
                       "result = ?, error = ?, enumerated_as = ? WHERE id = ?");
        upd.Bind(1, board.szPlace);
        BindBoardFacts(upd, 2, board);
        BindTime(upd, 10, board.qwEndMs != 0 ? board.qwEndMs : NowUnixMs());
        upd.Bind(11, after);
        upd.Bind(12, board.szError);
        upd.Bind(13, board.szEnumeratedAs);
        upd.Bind(14, board.qwBoardId);
        const int rc = upd.Run();
        if (rc != SQLITE_DONE) {
            result = Fail(rc, "cannot store the board's result");
            Rollback();
            return result;
        }
    }
    // Takes runId from the stored row, not board.qwRunId, so the counts of the run that owns the
    // row move.
    if ((result = CountInRun(runId, before, after)) != STORE_OK) {
        Rollback();
        return result;
    }
    if ((result = Exec("COMMIT", "cannot store the board's result")) != STORE_OK)
        Rollback();
    return result;
}

// Runs inside the caller's transaction and leaves the rollback to the caller.
int CSqliteRecordStore::CountInRun(int64_t qwRunId, const std::string& szBefore, const std::string& szAfter)
{
    const auto delta = [&](const char* pszResult) {
        // Each bool counts as 0 or 1. From 'unfinished' to 'passed' gives +1 passed and 0 failed;
        // from 'failed' to 'passed' gives +1 and -1; the same result twice gives 0 for both.
        return int64_t{szAfter == pszResult} - int64_t{szBefore == pszResult};
    };
    CStatement upd(m_pDb, "UPDATE runs SET passed = passed + ?, failed = failed + ? WHERE id = ?");
    upd.Bind(1, delta("passed"));
    upd.Bind(2, delta("failed"));
    upd.Bind(3, qwRunId);
    const int rc = upd.Run();
    return rc == SQLITE_DONE ? STORE_OK : Fail(rc, "cannot count the board in its run");
}

// Stores a failed board in one step, with its end already set, so no FinishBoard follows. It takes
// no serial from the counter.
int CSqliteRecordStore::RecordUntouchedBoard(int64_t qwRunId, BOARD_RECORD& board)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    if (board.szStation.empty())
        board.szStation = m_szStation;
    board.qwRunId = qwRunId;
    // Keeps the row out of the unique index and out of the search for the next free serial, so the
    // serial it names is not used up.
    board.bSerialFromCounter = false;
    board.nResult = BOARD_FAILED;
    if (board.qwStartMs == 0)
        board.qwStartMs = NowUnixMs();
    if (board.qwEndMs == 0)
        board.qwEndMs = NowUnixMs();
    int result = Exec("BEGIN IMMEDIATE", "cannot lock it");
    if (result != STORE_OK)
        return result;
    {
        CStatement ins(m_pDb,
                       "INSERT INTO boards (run_id, station, place, serial, serial_from_counter, vid_before, "
                       "pid_before, vid_after, pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, "
                       "started_at, ended_at, result, error) "
                       "VALUES (?, ?, ?, ?, 0, ?, ?, 0, 0, ?, '', '', '', ?, ?, 'failed', ?)");
        ins.Bind(1, qwRunId);
        ins.Bind(2, board.szStation);
        ins.Bind(3, board.szPlace);
        ins.Bind(4, static_cast<int64_t>(board.qwSerial));
        ins.Bind(5, board.wVidBefore);
        ins.Bind(6, board.wPidBefore);
        ins.Bind(7, board.szEepromType);
        BindTime(ins, 8, board.qwStartMs);
        BindTime(ins, 9, board.qwEndMs);
        ins.Bind(10, board.szError);
        const int rc = ins.Run();
        if (rc != SQLITE_DONE) {
            result = Fail(rc, "cannot record the board");
            Rollback();
            return result;
        }
    }
    const int64_t id = sqlite3_last_insert_rowid(m_pDb);
    // The row is new and has no earlier result to take off, so failed goes up by one and passed
    // stays.
    if ((result = CountInRun(qwRunId, "", "failed")) != STORE_OK) {
        Rollback();
        return result;
    }
    if ((result = Exec("COMMIT", "cannot store the board")) != STORE_OK) {
        Rollback();
        return result;
    }
    board.qwBoardId = id;
    // Brings the caller's record in line with the row, which holds zeros and empty texts for what
    // was not written. Done after the commit, so a failed call leaves these fields alone.
    board.wVidAfter = board.wPidAfter = 0;
    board.szWrittenSha256.clear();
    board.szBackupSha256.clear();
    board.szBackupPath.clear();
    return STORE_OK;
}

// A single UPDATE is a transaction of its own, so no BEGIN is needed. The caller's counts replace
// those that CountInRun kept, and with ended_at set ListRuns reports these stored counts instead
// of counting the boards.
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

// Clears boards first. If reading fails partway, it holds the rows read until then, so check the
// result before using them.
int CSqliteRecordStore::ListBoards(int64_t qwSinceMs, std::vector<BOARD_RECORD>& boards)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    boards.clear();
    if (m_pDb == nullptr)
        return STORE_NOT_OPEN;
    // The times are UTC text of one fixed form, so comparing them as text gives their order in
    // time. The id settles the order of boards that started in the same millisecond.
    const std::string sql =
        std::string("SELECT ") + kBoardColumns + " FROM boards WHERE started_at >= ? ORDER BY started_at, id";
    CStatement sel(m_pDb, sql.c_str());
    // For 0 or less the bound is an empty text, which sorts before any time, so all boards are
    // listed.
    sel.Bind(1, qwSinceMs > 0 ? FormatUtcMs(qwSinceMs) : std::string());
    if (sel.PrepareResult() != SQLITE_OK)
        return Fail(sel.PrepareResult(), "cannot list the boards");
    int rc = 0;
    while ((rc = sel.Step()) == SQLITE_ROW)
        boards.push_back(ReadBoard(sel));
    return rc == SQLITE_DONE ? STORE_OK : Fail(rc, "cannot list the boards");
}

// Works as ListBoards does, with the same bound and order. A run is chosen by its own start, so
// one that began before qwSinceMs is left out even if some of its boards started later.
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
    // The text is returned as a copy made under the lock. A later success does not clear it, so it
    // means something only right after a call that failed.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_szLastError;
}

}  // namespace VTQ_PRODUCTION
