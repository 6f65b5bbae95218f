/*
 * Records runs and boards on a PostgreSQL server and falls back to the local journal for what can
 * be sent later. Public methods take m_Mutex and the inner ones expect it held. Starting a run or
 * a board needs the server, since IDs and serials come from it; finishing one, or recording a
 * board that got no serial, goes to the journal when the connection is lost and still reports
 * success. A reconnect sends the journal before new work. Inner methods mostly speak in PG_ codes,
 * which the public ones turn into STORE_ codes; recording and listing need a successful Open
 * first.
 */
#include "production/PgRecordStore.h"

#include <chrono>
#include <thread>

#include "production/PgConnInfo.h"
#include "production/PgSchema.h"
#include "production/RecordTime.h"

namespace VTQ_PRODUCTION {

namespace {

using PARAMS = std::vector<std::optional<std::string>>;

// Parameters travel as text. The separate overload for uint64_t writes a serial in full without
// passing it through a signed type.
std::string Num(int64_t n) { return std::to_string(n); }
std::string Num(uint64_t n) { return std::to_string(n); }
std::string Num(int n) { return std::to_string(n); }

// NULL becomes 0, which the records also use for a time that is not set. Text that is not a number
// makes std::stoll throw, so this is for integer columns.
int64_t Int(const std::optional<std::string>& v) { return v ? std::stoll(*v) : 0; }
std::string Text(const std::optional<std::string>& v) { return v ? *v : std::string(); }

// Times go to the server as milliseconds since 1970 and come back the same way; 0 is
// "not ended" (NULL).
#define VTQ_PG_TIME(n) "to_timestamp($" #n "::bigint / 1000.0)"
#define VTQ_PG_END_TIME(n) "CASE WHEN $" #n "::bigint = 0 THEN NULL ELSE to_timestamp($" #n "::bigint / 1000.0) END"
// The way back: 1.5 s becomes 1500 and NULL becomes 0. The rounding removes fractions below a
// millisecond before the cast.
#define VTQ_PG_MS(col) "coalesce(round(extract(epoch FROM " col ") * 1000)::bigint, 0)"

// Takes the lock that every station's serial transaction takes first, so that the
// search for the next free serial sees every serial committed before it.
constexpr const char* kLockSerials = "SELECT id FROM serial_lock WHERE id = 1 FOR UPDATE";

// The run's next serial that no counter has given to any board of any run: the run's
// counter itself or one past a taken serial, whichever is the smallest free one.
constexpr const char* kInsertCounterBoard =
    "WITH pick AS ("
    "  SELECT min(c.s) AS s FROM ("
    "    SELECT k.next_serial AS s FROM serial_counter k WHERE k.run_id = $1::bigint"
    "    UNION ALL"
    "    SELECT b.serial + 1 FROM boards b JOIN serial_counter k ON k.run_id = $1::bigint"
    "     WHERE b.serial_from_counter AND b.serial >= k.next_serial"
    "  ) c WHERE NOT EXISTS (SELECT 1 FROM boards t WHERE t.serial_from_counter AND t.serial = c.s)"
    "), upd AS ("
    "  UPDATE serial_counter SET next_serial = pick.s + 1 FROM pick"
    "   WHERE serial_counter.run_id = $1::bigint AND pick.s <= $8::bigint"
    "  RETURNING pick.s AS s"
    ")"
    " INSERT INTO boards (run_id, station, place, serial, serial_from_counter, vid_before, pid_before,"
    "  vid_after, pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, started_at, result, error)"
    " SELECT $1::bigint, $2, $3, upd.s, true, $4::integer, $5::integer, 0, 0, $6, '', '', '', " VTQ_PG_TIME(
        7) ", 'unfinished', '' FROM upd"
           " RETURNING id, serial";

// Takes the same eight parameters in the same order as kInsertCounterBoard, but $8 is the serial
// itself here and an upper bound there. No counter moves, and the false in serial_from_counter
// keeps the row out of the search for the next free counter serial.
constexpr const char* kInsertOwnSerialBoard =
    "INSERT INTO boards (run_id, station, place, serial, serial_from_counter, vid_before, pid_before,"
    " vid_after, pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, started_at, result, error)"
    " VALUES ($1::bigint, $2, $3, $8::bigint, false, $4::integer, $5::integer, 0, 0, $6, '', '', '', " VTQ_PG_TIME(
        7) ", 'unfinished', '')"
           " RETURNING id, serial";

// The final row; keyed by station and serial as well as the id, so that a journal
// entry meant for another database never lands on a stranger's row. The run's counts
// move by the board's change of result (the row is locked first, so a second sender
// of the same row sees its own values there and moves nothing). Gives the rows changed.
constexpr const char* kUpdateBoard =
    "WITH old AS ("
    "  SELECT id, run_id, result FROM boards WHERE id = $1::bigint AND station = $2 AND serial = $3::bigint"
    "  FOR UPDATE"
    "), upd AS ("
    "  UPDATE boards SET place = $4, vid_before = $5::integer, pid_before = $6::integer, vid_after = $7::integer,"
    "   pid_after = $8::integer, eeprom_type = $9, written_sha256 = $10, backup_sha256 = $11, backup_path = $12,"
    "   ended_at = CASE WHEN $13::bigint = 0 THEN NULL ELSE to_timestamp($13::bigint / 1000.0) END,"
    "   result = $14::text, error = $15, enumerated_as = $16"
    "  FROM old WHERE boards.id = old.id RETURNING boards.run_id, old.result AS before"
    "), counted AS ("
    "  UPDATE runs SET"
    "   passed = runs.passed + (CASE WHEN $14::text = 'passed' THEN 1 ELSE 0 END)"
    "    - (CASE WHEN upd.before = 'passed' THEN 1 ELSE 0 END),"
    "   failed = runs.failed + (CASE WHEN $14::text = 'failed' THEN 1 ELSE 0 END)"
    "    - (CASE WHEN upd.before = 'failed' THEN 1 ELSE 0 END)"
    "  FROM upd WHERE runs.id = upd.run_id RETURNING runs.id"
    ")"
    " SELECT count(*) FROM upd";

// Serialises the rows of untouched boards, so that two processes sending one journal
// entry at once write it once.
constexpr const char* kLockUntouched = "SELECT pg_advisory_xact_lock(5653418291204621)";

// The row of a board that got no serial and was never touched, counted failed in its
// run; written once even when sent again (the run, station, place and start are its key).
constexpr const char* kInsertUntouched =
    "WITH ins AS ("
    "  INSERT INTO boards (run_id, station, place, serial, serial_from_counter, vid_before, pid_before,"
    "   vid_after, pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, started_at, ended_at,"
    "   result, error)"
    "  SELECT $1::bigint, $2, $3, $4::bigint, false, $5::integer, $6::integer, 0, 0, $7, '', '', '',"
    "   to_timestamp($8::bigint / 1000.0), to_timestamp($9::bigint / 1000.0), 'failed', $10"
    "  WHERE NOT EXISTS (SELECT 1 FROM boards b WHERE b.run_id = $1::bigint AND b.station = $2 AND b.place = $3"
    "   AND b.started_at = to_timestamp($8::bigint / 1000.0) AND NOT b.serial_from_counter AND b.result = 'failed')"
    "  RETURNING id"
    "), counted AS ("
    "  UPDATE runs SET failed = runs.failed + 1 FROM ins WHERE runs.id = $1::bigint RETURNING runs.id"
    ")"
    " SELECT id FROM ins";

// ListBoards reads these columns by index, so the order here and there must change together. The
// ID settles the order of boards that started at the same moment.
constexpr const char* kBoardColumns =
    "SELECT id, run_id, station, place, serial_from_counter, serial, vid_before, pid_before, vid_after,"
    " pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, " VTQ_PG_MS("started_at") ", " VTQ_PG_MS(
        "ended_at") ", result, error, enumerated_as"
                    " FROM boards WHERE started_at >= " VTQ_PG_TIME(1) " ORDER BY started_at, id";

// A run that has not ended (under way, or cut off) counts what its boards' rows say.
constexpr const char* kRunColumns =
    "SELECT id, station, image_path, image_sha256, eeprom_type, serial_from_counter, coalesce(serial_start, "
    "0), " VTQ_PG_MS("started_at") ", " VTQ_PG_MS(
        "ended_at") ","
                    " CASE WHEN ended_at IS NULL THEN (SELECT count(*) FROM boards b WHERE b.run_id = runs.id"
                    "  AND b.result = 'passed') ELSE passed END,"
                    " CASE WHEN ended_at IS NULL THEN (SELECT count(*) FROM boards b WHERE b.run_id = runs.id"
                    "  AND b.result = 'failed') ELSE failed END"
                    " FROM runs WHERE started_at >= " VTQ_PG_TIME(1) " ORDER BY started_at, id";

// The CASE has no ELSE, so a run without a counter stores NULL as its first serial, which
// kRunColumns reads back as 0.
constexpr const char* kInsertRun =
    "INSERT INTO runs (station, image_path, image_sha256, eeprom_type, serial_from_counter, serial_start, started_at)"
    " VALUES ($1, $2, $3, $4, $5::boolean, CASE WHEN $5::boolean THEN $6::bigint END, " VTQ_PG_TIME(7) ")"
                                                                                                       " RETURNING id";

// next_serial is the first number to try for the run, not one already given out;
// kInsertCounterBoard moves it on.
constexpr const char* kInsertCounter =
    "INSERT INTO serial_counter (run_id, next_serial) VALUES ($1::bigint, $2::bigint)";

// Sets the totals instead of adding to them, so sending a run's end twice leaves the same row.
// With an end time of 0 the run would count as not ended.
constexpr const char* kUpdateRun =
    "UPDATE runs SET ended_at = " VTQ_PG_END_TIME(3) ", passed = $4::integer, failed = $5::integer"
                                                     " WHERE id = $1::bigint AND station = $2";

}  // namespace

// Members are built in the order of their declaration, and the target and the journal both read
// m_Options, so it has to be declared before them. m_strTarget is more than a name for messages:
// it is the key of the journal's entries, and entries kept under another spelling of the server
// would not be found.
CPgRecordStore::CPgRecordStore(PG_STORE_OPTIONS options)
    : m_Options(std::move(options)), m_strTarget(PgDisplayName(m_Options.szConnString)),
      m_Journal(m_Options.szJournalPath.empty() ? DefaultPgJournalPath() : m_Options.szJournalPath)
{
}

// Called with m_Mutex held, so the callback must not call back into the store; even LastError
// would wait for the same lock.
void CPgRecordStore::Notice(const std::string& line)
{
    if (m_Options.Notice)
        m_Options.Notice(PgSafeText(m_Options.szConnString, line));
}

// Takes the lock itself, so methods that already hold it read m_strError directly.
std::string CPgRecordStore::LastError() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The server's and libpq's words may quote settings of the string: only those the
    // display name shows stay.
    return PgSafeText(m_Options.szConnString, m_strError);
}

// Call it right after the failure, before m_Conn is used again, because the reason comes from
// m_Conn.LastError(). A caller that wants another code than STORE_FAILED, as BeginBoard does,
// drops the return value.
int CPgRecordStore::Failed(int nPg, const std::string& szWhat)
{
    m_strError = "the record server " + m_strTarget + ": " + szWhat + ": " + m_Conn.LastError();
    if (nPg == PG_LOST)
        m_bAway = true;
    return STORE_FAILED;
}

// Makes one attempt to connect, without waiting, and then checks the schema even if the connection
// was open already. Open and SyncJournal come through here; EnsureConnected reconnects without the
// schema check.
int CPgRecordStore::ConnectAndCheck()
{
    if (!m_Conn.IsOpen()) {
        const int nPg = m_Conn.Connect(m_Options.szConnString);
        const std::string& msg = m_Conn.LastError();
        if (nPg == PG_LOST) {
            m_bAway = true;
            m_strError = "the record server " + m_strTarget + " cannot be reached: " + msg;
            return STORE_UNREACHABLE;
        }
        if (nPg != PG_OK) {
            // Both parts are looked for because a missing role is also reported as "does not
            // exist".
            if (msg.find("database \"") != std::string::npos && msg.find("does not exist") != std::string::npos)
                m_strError = "the record database " + m_strTarget +
                             " does not exist on its server (its administrator makes it once: CREATE DATABASE)";
            else
                m_strError = "the record server " + m_strTarget + " refused the connection: " + msg;
            return STORE_CANNOT_OPEN;
        }
    }
    m_bAway = false;
    std::string why;
    const int nSchema = m_Options.nAccess != RECORD_READ ? PgEnsureSchema(m_Conn, m_nSchemaVersion, m_bMadeSchema, why)
                                                         : PgReadSchema(m_Conn, m_nSchemaVersion, why);
    if (nSchema != STORE_OK)
        m_strError = "the record database " + m_strTarget + ": " + why;
    return nSchema;
}

// The order counts: the string is checked before a journal file can be made, and the journal is
// opened before connecting so that its entries can be sent at once. m_bOpen is set only after the
// schema check has succeeded.
int CPgRecordStore::Open()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string why;
    if (!CheckPgConnString(m_Options.szConnString, why)) {
        m_strError = why;
        return STORE_CANNOT_OPEN;
    }
    // Only a station makes its journal; the others send one that is there.
    if (!m_Journal.Open(why, m_Options.nAccess == RECORD_WRITE)) {
        m_strError = why;
        return STORE_CANNOT_OPEN;
    }
    const int nResult = ConnectAndCheck();
    // A caller of Open gets one code for a server that is down and one that cannot be used;
    // SyncJournal and BeginBoard keep STORE_UNREACHABLE apart. The message still tells which it
    // was.
    if (nResult != STORE_OK)
        return nResult == STORE_UNREACHABLE ? STORE_CANNOT_OPEN : nResult;
    m_bOpen = true;
    int nSent = 0;
    SendJournalLocked(nSent);  // what stays is sent later
    return STORE_OK;
}

// An open connection returns at once, so the journal is sent after a reconnect and not before
// every call. m_bAway keeps an outage to one pair of notices: the first failed attempt reports it,
// further ones are silent, and the first success reports the return.
int CPgRecordStore::EnsureConnected()
{
    if (m_Conn.IsOpen())
        return PG_OK;
    const int nPg = m_Conn.Connect(m_Options.szConnString);
    if (nPg != PG_OK) {
        if (!m_bAway)
            Notice("record server " + m_strTarget + " cannot be reached: " + m_Conn.LastError());
        m_bAway = true;
        return nPg;
    }
    if (m_bAway) {
        m_bAway = false;
        Notice("record server " + m_strTarget + " is back");
    }
    // The result is left aside: entries that could not be sent stay in the journal. If the
    // connection breaks again while sending, this still returns PG_OK and the caller's own
    // statement then gets PG_LOST.
    int nSent = 0;
    SendJournalLocked(nSent);
    return PG_OK;
}

// Tries at least once, even with a wait of 0, and then again 250 ms after each failure. The
// deadline is looked at between attempts, so a slow connect can run past it. A refused connection
// is retried like a lost one until the time is up. The steady clock keeps changes of the system
// time out of the wait.
int CPgRecordStore::WaitForServer()
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Options.nReconnectWaitMs);
    for (;;) {
        const int nPg = EnsureConnected();
        if (nPg == PG_OK || std::chrono::steady_clock::now() >= tEnd)
            return nPg;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// Makes one attempt and never uses the journal, because the run's ID has to come from the server.
// An empty station is filled in from the options in the caller's record too.
int CPgRecordStore::StartRun(RUN_RECORD& run)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    if (run.szStation.empty())
        run.szStation = m_Options.szStation;
    const int64_t qwStartMs = run.qwStartMs != 0 ? run.qwStartMs : NowUnixMs();
    const int nConn = EnsureConnected();
    if (nConn != PG_OK)
        return Failed(nConn, "cannot start the run");
    PG_ROWS rows;
    // Both inserts commit together. A run that takes serials but had no row in serial_counter
    // would give kInsertCounterBoard no candidate, and no board could start.
    const int nPg = PgTransaction(m_Conn, [&]() -> int {
        const int n = m_Conn.Exec(kInsertRun,
                                  {run.szStation, run.szImagePath, run.szImageSha256, run.szEepromType,
                                   run.bSerialFromCounter ? "true" : "false", Num(run.qwSerialStart), Num(qwStartMs)},
                                  &rows);
        if (n != PG_OK || !run.bSerialFromCounter)
            return n;
        // The new ID goes on as the text it arrived in; RETURNING gives one row for the one
        // inserted.
        return m_Conn.Exec(kInsertCounter, {*rows.Rows.at(0).at(0), Num(run.qwSerialStart)});
    });
    if (nPg != PG_OK)
        return Failed(nPg, "cannot record the run");
    run.qwRunId = Int(rows.Rows.at(0).at(0));
    return STORE_OK;
}

// Returns a PG_ code and leaves the wording of errors to BeginBoard, except when the serials have
// run out: then it sets m_strError, which BeginBoard takes as the sign. Apart from a start time of
// 0, which is filled in first, board changes only after the commit.
int CPgRecordStore::InsertBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board)
{
    if (board.qwStartMs == 0)
        board.qwStartMs = NowUnixMs();
    // The order is that of $1 to $8 in both insert statements. The last one is the highest serial
    // allowed when the counter is used, else the serial the board brings along.
    const PARAMS params = {Num(qwRunId),
                           board.szStation,
                           board.szPlace,
                           Num(int{board.wVidBefore}),
                           Num(int{board.wPidBefore}),
                           board.szEepromType,
                           Num(board.qwStartMs),
                           Num(bTakeSerial ? kSerialMax : board.qwSerial)};
    PG_ROWS rows;
    int nStore = STORE_OK;
    const int nPg = PgTransaction(m_Conn, [&]() -> int {
        // The lock is a statement of its own. At PostgreSQL's default isolation the insert takes
        // its snapshot when it starts, which is then after the wait, so it sees serials that other
        // stations have just committed. The end of the transaction releases the lock.
        if (bTakeSerial) {
            const int n = m_Conn.Exec(kLockSerials);
            if (n != PG_OK)
                return n;
        }
        // If next_serial is 100 and counters have already given out 100, 101 and 103, the
        // candidates are 100, 101, 102 and 104. The smallest free one is 102, so the board gets
        // 102 and next_serial becomes 103.
        const int n = m_Conn.Exec(bTakeSerial ? kInsertCounterBoard : kInsertOwnSerialBoard, params, &rows);
        if (n != PG_OK)
            return n;
        // The counter statement gives no row when the smallest free serial lies above $8; the
        // counter then stays where it is. PG_REFUSED makes PgTransaction roll back, and nStore
        // tells this case from a refusal by the server.
        if (rows.Rows.empty()) {
            nStore = STORE_NO_SERIAL_LEFT;
            return PG_REFUSED;
        }
        return PG_OK;
    });
    if (nStore == STORE_NO_SERIAL_LEFT) {
        m_strError = "no serial number up to FFFFFFFFFFFF is left for this run";
        return PG_REFUSED;
    }
    if (nPg == PG_OK) {
        board.qwRunId = qwRunId;
        board.qwBoardId = Int(rows.Rows.at(0).at(0));
        board.qwSerial = static_cast<uint64_t>(Int(rows.Rows.at(0).at(1)));
        board.bSerialFromCounter = bTakeSerial;
        board.nResult = BOARD_UNFINISHED;
    }
    return nPg;
}

// Gives the board its row and serial before any work on it is recorded, and waits for the server
// if need be, since a serial cannot come from the journal. On success the record holds the new ID
// and serial.
int CPgRecordStore::BeginBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    if (board.szStation.empty())
        board.szStation = m_Options.szStation;
    // Only a connection lost during the insert leads to another round, and each round has the full
    // waiting time again. The start time set in the first round is kept.
    for (;;) {
        const int nConn = WaitForServer();
        if (nConn == PG_LOST) {
            Failed(nConn, "no serial number could be taken (the server stayed away for " +
                              Num(m_Options.nReconnectWaitMs / 1000) + " s)");
            return STORE_UNREACHABLE;
        }
        if (nConn != PG_OK)
            return Failed(nConn, "no serial number could be taken");
        // Reconnecting may have left a message about the journal here. It has to go, because the
        // test after InsertBoard takes any text as "no serial left".
        m_strError.clear();
        const int nPg = InsertBoard(qwRunId, bTakeSerial, board);
        if (nPg == PG_OK)
            return STORE_OK;
        if (!m_strError.empty())
            return STORE_NO_SERIAL_LEFT;
        // A connection lost during the transaction: if the commit reached the server the
        // serial is spent and stays recorded as unfinished; the board takes a new one.
        if (nPg != PG_LOST)
            return Failed(nPg, "cannot record the board");
        // Marks the outage, so that the next successful connect reports that the server is back.
        m_bAway = true;
        Notice("record server " + m_strTarget + " went away while a serial was taken: " + m_Conn.LastError());
    }
}

// Writes the final row and leaves a failure's reason in m_strRefusal, from which FinishBoard and
// SendJournalLocked build their own messages. The run's counts follow the change of result:
// unfinished to passed adds 1 to passed, failed to passed also takes 1 from failed, and passed to
// passed adds 1 and takes 1, so sending a row again moves nothing.
int CPgRecordStore::UpdateBoard(const BOARD_RECORD& b)
{
    PG_ROWS rows;
    const int nPg = m_Conn.Exec(kUpdateBoard,
                                {Num(b.qwBoardId), b.szStation, Num(b.qwSerial), b.szPlace, Num(int{b.wVidBefore}),
                                 Num(int{b.wPidBefore}), Num(int{b.wVidAfter}), Num(int{b.wPidAfter}), b.szEepromType,
                                 b.szWrittenSha256, b.szBackupSha256, b.szBackupPath, Num(b.qwEndMs),
                                 std::string(BoardResultName(b.nResult)), b.szError, b.szEnumeratedAs},
                                &rows);
    if (nPg != PG_OK) {
        m_strRefusal = m_Conn.LastError();
        return nPg;
    }
    // The statement gives one row with a count in it: 1 for a match, 0 when ID, station and serial
    // do not belong together.
    if (Int(rows.Rows.at(0).at(0)) != 1) {
        m_strRefusal =
            "it has no board " + Num(b.qwBoardId) + " of station " + b.szStation + " with serial " + Num(b.qwSerial);
        return PG_REFUSED;
    }
    return PG_OK;
}

// Overwrites the run's end and totals; like UpdateBoard it puts the reason of a failure in
// m_strRefusal.
int CPgRecordStore::UpdateRun(const RUN_RECORD& r)
{
    PG_ROWS rows;
    const int nPg =
        m_Conn.Exec(kUpdateRun, {Num(r.qwRunId), r.szStation, Num(r.qwEndMs), Num(r.nPassed), Num(r.nFailed)}, &rows);
    if (nPg != PG_OK) {
        m_strRefusal = m_Conn.LastError();
        return nPg;
    }
    // There is no RETURNING here, so the number of rows touched tells whether the run exists.
    // PostgreSQL counts a row even if its values stay the same, so a repeated end also gives 1.
    if (rows.qwAffected != 1) {
        m_strRefusal = "it has no run " + Num(r.qwRunId) + " of station " + r.szStation;
        return PG_REFUSED;
    }
    return PG_OK;
}

// PG_OK with qwBoardId 0 means that the row was there already. It counts as success, so that a
// journal entry sent twice can be dropped.
int CPgRecordStore::InsertUntouched(const BOARD_RECORD& b, int64_t& qwBoardId)
{
    qwBoardId = 0;
    PG_ROWS rows;
    const int nPg = PgTransaction(m_Conn, [&]() -> int {
        // Taken as a separate statement before the insert, so that the insert's NOT EXISTS sees a
        // row which another sender committed during the wait. It ends with the transaction.
        const int n = m_Conn.Exec(kLockUntouched);
        if (n != PG_OK)
            return n;
        return m_Conn.Exec(kInsertUntouched,
                           {Num(b.qwRunId), b.szStation, b.szPlace, Num(b.qwSerial), Num(int{b.wVidBefore}),
                            Num(int{b.wPidBefore}), b.szEepromType, Num(b.qwStartMs), Num(b.qwEndMs), b.szError},
                           &rows);
    });
    if (nPg != PG_OK) {
        m_strRefusal = m_Conn.LastError();
        return nPg;
    }
    // No row back: it was sent before (a journal entry sent twice).
    if (!rows.Rows.empty())
        qwBoardId = Int(rows.Rows[0][0]);
    return PG_OK;
}

// STORE_OK means that the row is on the server or in the journal. Only a lost connection leads to
// the journal; an error the server answers with goes back to the caller.
int CPgRecordStore::FinishBoard(const BOARD_RECORD& given)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    // Works on a copy, so the station and end time filled in here go to the server and, if that
    // fails, unchanged into the journal.
    BOARD_RECORD board = given;
    if (board.szStation.empty())
        board.szStation = m_Options.szStation;
    if (board.qwEndMs == 0)
        board.qwEndMs = NowUnixMs();
    int nPg = EnsureConnected();
    if (nPg == PG_OK)
        nPg = UpdateBoard(board);
    if (nPg == PG_OK)
        return STORE_OK;
    if (nPg != PG_LOST) {
        m_strError = "the record server " + m_strTarget + " cannot finish the board " + Num(board.qwBoardId) +
                     " of station " + board.szStation + ": " + m_strRefusal;
        return STORE_FAILED;
    }
    // The server went away while the board was under way: its row waits in the journal.
    std::string why;
    // The update may have been committed although its answer was lost. Sending the kept row later
    // does not count the board twice, since kUpdateBoard then finds the same result in place.
    if (!m_Journal.KeepBoard(m_strTarget, board, why)) {
        m_strError = "the record server " + m_strTarget + " cannot be reached and " + why;
        return STORE_FAILED;
    }
    // If reconnecting failed, EnsureConnected has reported the outage and set m_bAway. This notice
    // is for a connection that broke during the update itself.
    if (!m_bAway)
        Notice("record server " + m_strTarget + " cannot be reached: " + m_Conn.LastError());
    m_bAway = true;
    Notice("board " + Num(board.qwBoardId) + " kept in the journal " + m_Journal.Path() + " until the server is back");
    return STORE_OK;
}

// Records a failed board that never took a serial from the counter. The caller's record is
// changed: it gets the failed result and, when the server wrote the row, its ID. The ID stays 0 if
// the row went to the journal or was on the server before.
int CPgRecordStore::RecordUntouchedBoard(int64_t qwRunId, BOARD_RECORD& board)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    if (board.szStation.empty())
        board.szStation = m_Options.szStation;
    // Fields that kInsertUntouched writes as fixed values, and for which pending_new_boards has no
    // columns, are set to match here. The record then reads the same whether the row goes directly
    // or by way of the journal.
    board.qwRunId = qwRunId;
    board.qwBoardId = 0;
    board.bSerialFromCounter = false;
    board.nResult = BOARD_FAILED;
    board.wVidAfter = board.wPidAfter = 0;
    board.szWrittenSha256.clear();
    board.szBackupSha256.clear();
    board.szBackupPath.clear();
    // Both times are fixed before the attempt. The start is part of the key, so if the commit went
    // through and only the answer was lost, the journal's entry is recognised as the same board.
    if (board.qwStartMs == 0)
        board.qwStartMs = NowUnixMs();
    if (board.qwEndMs == 0)
        board.qwEndMs = NowUnixMs();
    // One try: a board that comes here has waited for the server already.
    int nPg = EnsureConnected();
    if (nPg == PG_OK)
        nPg = InsertUntouched(board, board.qwBoardId);
    if (nPg == PG_OK)
        return STORE_OK;
    if (nPg != PG_LOST) {
        m_strError =
            "the record server " + m_strTarget + " cannot record the board at " + board.szPlace + ": " + m_strRefusal;
        return STORE_FAILED;
    }
    std::string why;
    if (!m_Journal.KeepNewBoard(m_strTarget, board, why)) {
        m_strError = "the record server " + m_strTarget + " cannot be reached and " + why;
        return STORE_FAILED;
    }
    m_bAway = true;
    Notice("the failed board at " + board.szPlace + " kept in the journal " + m_Journal.Path() +
           " until the server is back");
    return STORE_OK;
}

// Follows the same path as FinishBoard: a copy with defaults, one attempt, then the journal if the
// connection is lost. The counts given are the run's totals and replace those on the server.
int CPgRecordStore::FinishRun(const RUN_RECORD& given)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    RUN_RECORD run = given;
    if (run.szStation.empty())
        run.szStation = m_Options.szStation;
    if (run.qwEndMs == 0)
        run.qwEndMs = NowUnixMs();
    int nPg = EnsureConnected();
    if (nPg == PG_OK)
        nPg = UpdateRun(run);
    if (nPg == PG_OK)
        return STORE_OK;
    if (nPg != PG_LOST) {
        m_strError =
            "the record server " + m_strTarget + " cannot finish the run " + Num(run.qwRunId) + ": " + m_strRefusal;
        return STORE_FAILED;
    }
    std::string why;
    if (!m_Journal.KeepRun(m_strTarget, run, why)) {
        m_strError = "the record server " + m_strTarget + " cannot be reached and " + why;
        return STORE_FAILED;
    }
    m_bAway = true;
    Notice("the end of run " + Num(run.qwRunId) + " kept in the journal " + m_Journal.Path());
    return STORE_OK;
}

// Sends what is kept for this server; m_Mutex must be held and a connection should be open. A lost
// connection or a journal error stops the sending, while an entry the server refuses is skipped
// and stays. nSent is valid even when the result is STORE_FAILED.
int CPgRecordStore::SendJournalLocked(int& nSent)
{
    nSent = 0;
    if (!m_Journal.IsOpen())
        return STORE_OK;  // a reader's station without a journal
    std::string why;
    std::vector<BOARD_RECORD> boards, untouched;
    std::vector<RUN_RECORD> runs;
    // The three lists are read in full before the first row goes out. An entry that another
    // process adds after that waits for the next sending.
    if (!m_Journal.Boards(m_strTarget, boards, why) || !m_Journal.NewBoards(m_strTarget, untouched, why) ||
        !m_Journal.Runs(m_strTarget, runs, why)) {
        m_strError = why;
        return STORE_FAILED;
    }
    int nResult = STORE_OK, nRefused = 0;
    std::string firstRefusal;
    // Each entry is dropped from the journal only after the server has it, and counted
    // only by the process whose drop removed it: two senders at once count each row once.
    // Sending one again after a crash in between writes the same values once more.
    // Boards go before the ends of their runs.
    const auto sendEach = [&](auto& entries, const char* pszWhat, auto send, auto drop) -> bool {
        for (auto& e : entries) {
            const int nPg = send(e);
            // The entries that follow would fail in the same way, so sending stops; this entry and
            // those after it remain in the journal.
            if (nPg == PG_LOST) {
                Failed(nPg, "the journal could not be sent");
                nResult = STORE_FAILED;
                return false;
            }
            // One refused entry must not hold up the others. Only the first reason is worded,
            // because m_strRefusal is overwritten by the next refusal.
            if (nPg != PG_OK) {
                if (nRefused++ == 0)
                    firstRefusal = std::string("the journal's ") + pszWhat + " cannot be sent to " + m_strTarget +
                                   ": " + m_strRefusal + "; it stays in " + m_Journal.Path();
                nResult = STORE_FAILED;
                continue;
            }
            bool bDropped = false;
            // The drop callbacks write to the same why that was declared above, so the journal's
            // reason can be read here.
            if (!drop(e, bDropped)) {
                m_strError = why;
                nResult = STORE_FAILED;
                return false;
            }
            nSent += bDropped ? 1 : 0;
        }
        return true;
    };
    int64_t qwIgnored = 0;
    // A run's end sets the totals, while a board's row adds to them. If an end with 5 passed went
    // first, a kept passed board sent after it would make 6. The && also holds back the ends of
    // runs when sending boards was cut short; refused boards do not hold them back.
    if (sendEach(
            boards, "board", [&](BOARD_RECORD& b) { return UpdateBoard(b); },
            [&](BOARD_RECORD& b, bool& bDropped) { return m_Journal.DropBoard(m_strTarget, b, bDropped, why); }) &&
        sendEach(
            untouched, "failed board without a serial", [&](BOARD_RECORD& b) { return InsertUntouched(b, qwIgnored); },
            [&](BOARD_RECORD& b, bool& bDropped) { return m_Journal.DropNewBoard(m_strTarget, b, bDropped, why); }))
        sendEach(
            runs, "run end", [&](RUN_RECORD& r) { return UpdateRun(r); },
            [&](RUN_RECORD& r, bool& bDropped) { return m_Journal.DropRun(m_strTarget, r, bDropped, why); });
    if (nSent > 0)
        Notice(Num(nSent) + " row(s) of the journal " + m_Journal.Path() + " sent to " + m_strTarget);
    // With three refusals the message gives the first reason and adds that 2 more rows are
    // concerned.
    if (nRefused > 0) {
        m_strError = firstRefusal + (nRefused > 1 ? " (and " + Num(nRefused - 1) + " more row(s) with it)" : "");
        Notice(m_strError);
    }
    return nResult;
}

// Sends the journal on request and reports how many rows went and how many remain. It works
// without a prior Open and does not set m_bOpen, so it does not make the recording methods usable.
int CPgRecordStore::SyncJournal(int& nSent, int& nKept)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    nSent = nKept = 0;
    std::string why;
    if (!CheckPgConnString(m_Options.szConnString, why)) {
        m_strError = why;
        return STORE_CANNOT_OPEN;
    }
    if (!m_Journal.Open(why, m_Options.nAccess == RECORD_WRITE)) {
        m_strError = why;
        return STORE_CANNOT_OPEN;
    }
    // A store that is open and connected passed the schema check in Open; otherwise connection and
    // schema are checked first.
    int nResult = m_bOpen && m_Conn.IsOpen() ? STORE_OK : ConnectAndCheck();
    if (nResult == STORE_OK)
        nResult = SendJournalLocked(nSent);
    // Counting may write its own message to m_strError, so the earlier one is saved and put back
    // if sending failed. The count is made in either case, which gives nKept a value even while
    // the server is away.
    const std::string error = m_strError;
    const int nCount = CountJournalLocked(nKept);
    if (nResult != STORE_OK) {
        m_strError = error;
        return nResult;
    }
    return nCount;
}

// Counts by reading the three lists, and only entries of this store's server. m_Mutex must be
// held. A journal file that does not exist counts as 0 and is not created.
int CPgRecordStore::CountJournalLocked(int& nPending)
{
    nPending = 0;
    std::vector<BOARD_RECORD> boards, untouched;
    std::vector<RUN_RECORD> runs;
    std::string why;
    if (!m_Journal.Boards(m_strTarget, boards, why) || !m_Journal.NewBoards(m_strTarget, untouched, why) ||
        !m_Journal.Runs(m_strTarget, runs, why)) {
        m_strError = why;
        return STORE_FAILED;
    }
    nPending = static_cast<int>(boards.size() + untouched.size() + runs.size());
    return STORE_OK;
}

// Needs neither the server nor a successful Open.
int CPgRecordStore::JournalCount(int& nPending)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CountJournalLocked(nPending);
}

// Lists what the server holds for boards started at qwSinceMs or later; results still waiting in
// the journal are not merged in. Reconnecting sends the journal first, so after an outage the list
// can already contain them. On failure boards is empty.
int CPgRecordStore::ListBoards(int64_t qwSinceMs, std::vector<BOARD_RECORD>& boards)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    boards.clear();
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    int nPg = EnsureConnected();
    PG_ROWS rows;
    if (nPg == PG_OK)
        nPg = m_Conn.Exec(kBoardColumns, {Num(qwSinceMs)}, &rows);
    if (nPg != PG_OK)
        return Failed(nPg, "cannot list the boards");
    // The indexes follow the column order of kBoardColumns.
    for (const auto& row : rows.Rows) {
        BOARD_RECORD b;
        b.qwBoardId = Int(row[0]);
        b.qwRunId = Int(row[1]);
        b.szStation = Text(row[2]);
        b.szPlace = Text(row[3]);
        // Results arrive in text form, where PostgreSQL writes a boolean as "t" or "f".
        b.bSerialFromCounter = Text(row[4]) == "t";
        b.qwSerial = static_cast<uint64_t>(Int(row[5]));
        b.wVidBefore = static_cast<uint16_t>(Int(row[6]));
        b.wPidBefore = static_cast<uint16_t>(Int(row[7]));
        b.wVidAfter = static_cast<uint16_t>(Int(row[8]));
        b.wPidAfter = static_cast<uint16_t>(Int(row[9]));
        b.szEepromType = Text(row[10]);
        b.szWrittenSha256 = Text(row[11]);
        b.szBackupSha256 = Text(row[12]);
        b.szBackupPath = Text(row[13]);
        b.qwStartMs = Int(row[14]);
        b.qwEndMs = Int(row[15]);
        b.nResult = BoardResultFromName(Text(row[16]));
        b.szError = Text(row[17]);
        b.szEnumeratedAs = Text(row[18]);
        boards.push_back(std::move(b));
    }
    return STORE_OK;
}

// Works as ListBoards does. For a run that has not ended the counts come from its boards' rows,
// for an ended one from the totals stored with it.
int CPgRecordStore::ListRuns(int64_t qwSinceMs, std::vector<RUN_RECORD>& runs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    runs.clear();
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    int nPg = EnsureConnected();
    PG_ROWS rows;
    if (nPg == PG_OK)
        nPg = m_Conn.Exec(kRunColumns, {Num(qwSinceMs)}, &rows);
    if (nPg != PG_OK)
        return Failed(nPg, "cannot list the runs");
    // The indexes follow the column order of kRunColumns.
    for (const auto& row : rows.Rows) {
        RUN_RECORD r;
        r.qwRunId = Int(row[0]);
        r.szStation = Text(row[1]);
        r.szImagePath = Text(row[2]);
        r.szImageSha256 = Text(row[3]);
        r.szEepromType = Text(row[4]);
        r.bSerialFromCounter = Text(row[5]) == "t";
        r.qwSerialStart = static_cast<uint64_t>(Int(row[6]));
        r.qwStartMs = Int(row[7]);
        // 0 here means that the run has not ended, since a NULL end time is read as 0.
        r.qwEndMs = Int(row[8]);
        r.nPassed = static_cast<int>(Int(row[9]));
        r.nFailed = static_cast<int>(Int(row[10]));
        runs.push_back(std::move(r));
    }
    return STORE_OK;
}

}  // namespace VTQ_PRODUCTION
