#include "production/PgRecordStore.h"

#include <chrono>
#include <thread>

#include "production/PgConnInfo.h"
#include "production/PgSchema.h"
#include "production/RecordTime.h"

namespace VTQ_PRODUCTION {

namespace {

using PARAMS = std::vector<std::optional<std::string>>;

std::string Num(int64_t n) { return std::to_string(n); }
std::string Num(uint64_t n) { return std::to_string(n); }
std::string Num(int n) { return std::to_string(n); }

int64_t Int(const std::optional<std::string>& v) { return v ? std::stoll(*v) : 0; }
std::string Text(const std::optional<std::string>& v) { return v ? *v : std::string(); }

// Times go to the server as milliseconds since 1970 and come back the same way; 0 is
// "not ended" (NULL).
#define VTQ_PG_TIME(n) "to_timestamp($" #n "::bigint / 1000.0)"
#define VTQ_PG_END_TIME(n) "CASE WHEN $" #n "::bigint = 0 THEN NULL ELSE to_timestamp($" #n "::bigint / 1000.0) END"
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

constexpr const char* kInsertOwnSerialBoard =
    "INSERT INTO boards (run_id, station, place, serial, serial_from_counter, vid_before, pid_before,"
    " vid_after, pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, started_at, result, error)"
    " VALUES ($1::bigint, $2, $3, $8::bigint, false, $4::integer, $5::integer, 0, 0, $6, '', '', '', " VTQ_PG_TIME(
        7) ", 'unfinished', '')"
           " RETURNING id, serial";

// The final row; keyed by station and serial as well as the id, so that a journal
// entry meant for another database never lands on a stranger's row.
constexpr const char* kUpdateBoard =
    "UPDATE boards SET place = $4, vid_before = $5::integer, pid_before = $6::integer, vid_after = $7::integer,"
    " pid_after = $8::integer, eeprom_type = $9, written_sha256 = $10, backup_sha256 = $11, backup_path = $12,"
    " ended_at = " VTQ_PG_END_TIME(13) ", result = $14, error = $15, enumerated_as = $16"
                                       " WHERE id = $1::bigint AND station = $2 AND serial = $3::bigint";

constexpr const char* kBoardColumns =
    "SELECT id, run_id, station, place, serial_from_counter, serial, vid_before, pid_before, vid_after,"
    " pid_after, eeprom_type, written_sha256, backup_sha256, backup_path, " VTQ_PG_MS("started_at") ", " VTQ_PG_MS(
        "ended_at") ", result, error, enumerated_as"
                    " FROM boards WHERE started_at >= " VTQ_PG_TIME(1) " ORDER BY started_at, id";

constexpr const char* kRunColumns =
    "SELECT id, station, image_path, image_sha256, eeprom_type, serial_from_counter, coalesce(serial_start, "
    "0), " VTQ_PG_MS("started_at") ", " VTQ_PG_MS("ended_at") ", passed, failed"
                                                              " FROM runs WHERE started_at >= " VTQ_PG_TIME(
                                                                  1) " ORDER BY started_at, id";

constexpr const char* kInsertRun =
    "INSERT INTO runs (station, image_path, image_sha256, eeprom_type, serial_from_counter, serial_start, started_at)"
    " VALUES ($1, $2, $3, $4, $5::boolean, CASE WHEN $5::boolean THEN $6::bigint END, " VTQ_PG_TIME(7) ")"
                                                                                                       " RETURNING id";

constexpr const char* kInsertCounter =
    "INSERT INTO serial_counter (run_id, next_serial) VALUES ($1::bigint, $2::bigint)";

constexpr const char* kUpdateRun =
    "UPDATE runs SET ended_at = " VTQ_PG_END_TIME(3) ", passed = $4::integer, failed = $5::integer"
                                                     " WHERE id = $1::bigint AND station = $2";

}  // namespace

CPgRecordStore::CPgRecordStore(PG_STORE_OPTIONS options)
    : m_Options(std::move(options)), m_strTarget(PgDisplayName(m_Options.szConnString)),
      m_Journal(m_Options.szJournalPath.empty() ? DefaultPgJournalPath() : m_Options.szJournalPath)
{
}

void CPgRecordStore::Notice(const std::string& line)
{
    if (m_Options.Notice)
        m_Options.Notice(line);
}

std::string CPgRecordStore::LastError() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strError;
}

int CPgRecordStore::Failed(int nPg, const std::string& szWhat)
{
    m_strError = "the record server " + m_strTarget + ": " + szWhat + ": " + m_Conn.LastError();
    if (nPg == PG_LOST)
        m_bAway = true;
    return STORE_FAILED;
}

int CPgRecordStore::Open()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string why;
    if (!CheckPgConnString(m_Options.szConnString, why)) {
        m_strError = why;
        return STORE_CANNOT_OPEN;
    }
    if (!m_Journal.Open(why)) {
        m_strError = why;
        return STORE_CANNOT_OPEN;
    }
    if (m_Conn.Connect(m_Options.szConnString) != PG_OK) {
        m_strError = "the record server " + m_strTarget + " cannot be reached: " + m_Conn.LastError();
        return STORE_CANNOT_OPEN;
    }
    const int nSchema = PgEnsureSchema(m_Conn, m_nSchemaVersion, why);
    if (nSchema != STORE_OK) {
        m_strError = "the record database " + m_strTarget + ": " + why;
        return nSchema;
    }
    m_bOpen = true;
    m_nSent = 0;
    SendJournalLocked();  // what stays is sent later
    return STORE_OK;
}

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
    SendJournalLocked();
    return PG_OK;
}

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
    const int nPg = PgTransaction(m_Conn, [&]() -> int {
        const int n = m_Conn.Exec(kInsertRun,
                                  {run.szStation, run.szImagePath, run.szImageSha256, run.szEepromType,
                                   run.bSerialFromCounter ? "true" : "false", Num(run.qwSerialStart), Num(qwStartMs)},
                                  &rows);
        if (n != PG_OK || !run.bSerialFromCounter)
            return n;
        return m_Conn.Exec(kInsertCounter, {*rows.Rows.at(0).at(0), Num(run.qwSerialStart)});
    });
    if (nPg != PG_OK)
        return Failed(nPg, "cannot record the run");
    run.qwRunId = Int(rows.Rows.at(0).at(0));
    return STORE_OK;
}

int CPgRecordStore::InsertBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board)
{
    if (board.qwStartMs == 0)
        board.qwStartMs = NowUnixMs();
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
        if (bTakeSerial) {
            const int n = m_Conn.Exec(kLockSerials);
            if (n != PG_OK)
                return n;
        }
        const int n = m_Conn.Exec(bTakeSerial ? kInsertCounterBoard : kInsertOwnSerialBoard, params, &rows);
        if (n != PG_OK)
            return n;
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

int CPgRecordStore::BeginBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    if (board.szStation.empty())
        board.szStation = m_Options.szStation;
    for (;;) {
        const int nConn = WaitForServer();
        if (nConn != PG_OK)
            return Failed(nConn, "no serial number could be taken (the server stayed away)");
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
        m_bAway = true;
        Notice("record server " + m_strTarget + " went away while a serial was taken: " + m_Conn.LastError());
    }
}

int CPgRecordStore::UpdateBoard(const BOARD_RECORD& b)
{
    PG_ROWS rows;
    const int nPg = m_Conn.Exec(kUpdateBoard,
                                {Num(b.qwBoardId), b.szStation, Num(b.qwSerial), b.szPlace, Num(int{b.wVidBefore}),
                                 Num(int{b.wPidBefore}), Num(int{b.wVidAfter}), Num(int{b.wPidAfter}), b.szEepromType,
                                 b.szWrittenSha256, b.szBackupSha256, b.szBackupPath, Num(b.qwEndMs),
                                 std::string(BoardResultName(b.nResult)), b.szError, b.szEnumeratedAs},
                                &rows);
    if (nPg == PG_OK && rows.qwAffected != 1)
        return PG_REFUSED;
    return nPg;
}

int CPgRecordStore::UpdateRun(const RUN_RECORD& r)
{
    PG_ROWS rows;
    const int nPg =
        m_Conn.Exec(kUpdateRun, {Num(r.qwRunId), r.szStation, Num(r.qwEndMs), Num(r.nPassed), Num(r.nFailed)}, &rows);
    if (nPg == PG_OK && rows.qwAffected != 1)
        return PG_REFUSED;
    return nPg;
}

int CPgRecordStore::FinishBoard(const BOARD_RECORD& given)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return STORE_NOT_OPEN;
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
        m_strError = "the record server " + m_strTarget + " has no board " + Num(board.qwBoardId) + " of station " +
                     board.szStation + " to finish";
        return STORE_FAILED;
    }
    // The server went away while the board was under way: its row waits in the journal.
    std::string why;
    if (!m_Journal.KeepBoard(m_strTarget, board, why)) {
        m_strError = "the record server " + m_strTarget + " cannot be reached and " + why;
        return STORE_FAILED;
    }
    if (!m_bAway)
        Notice("record server " + m_strTarget + " cannot be reached: " + m_Conn.LastError());
    m_bAway = true;
    Notice("board " + Num(board.qwBoardId) + " kept in the journal " + m_Journal.Path() + " until the server is back");
    return STORE_OK;
}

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
        m_strError = "the record server " + m_strTarget + " has no run " + Num(run.qwRunId) + " to finish";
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

int CPgRecordStore::SendJournalLocked()
{
    int nSent = 0;
    std::string why;
    std::vector<BOARD_RECORD> boards;
    std::vector<RUN_RECORD> runs;
    if (!m_Journal.Boards(m_strTarget, boards, why) || !m_Journal.Runs(m_strTarget, runs, why)) {
        m_strError = why;
        return STORE_FAILED;
    }
    int nResult = STORE_OK;
    // Each row is dropped from the journal only after the server has it; sending one
    // again after a crash in between writes the same values once more.
    for (const BOARD_RECORD& b : boards) {
        const int nPg = UpdateBoard(b);
        if (nPg == PG_LOST)
            return Failed(nPg, "the journal could not be sent");
        if (nPg != PG_OK) {
            m_strError = "the journal's board " + Num(b.qwBoardId) + " of station " + b.szStation +
                         " is not on the record server " + m_strTarget + "; it stays in " + m_Journal.Path();
            nResult = STORE_FAILED;
            continue;
        }
        if (!m_Journal.DropBoard(m_strTarget, b, why)) {
            m_strError = why;
            return STORE_FAILED;
        }
        ++nSent;
        ++m_nSent;
    }
    for (const RUN_RECORD& r : runs) {
        const int nPg = UpdateRun(r);
        if (nPg == PG_LOST)
            return Failed(nPg, "the journal could not be sent");
        if (nPg != PG_OK) {
            m_strError = "the journal's run " + Num(r.qwRunId) + " is not on the record server " + m_strTarget;
            nResult = STORE_FAILED;
            continue;
        }
        if (!m_Journal.DropRun(m_strTarget, r, why)) {
            m_strError = why;
            return STORE_FAILED;
        }
        ++nSent;
        ++m_nSent;
    }
    if (nSent > 0)
        Notice(Num(nSent) + " row(s) of the journal " + m_Journal.Path() + " sent to " + m_strTarget);
    return nResult;
}

int CPgRecordStore::SyncJournal(int& nSent, int& nKept)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    nSent = nKept = 0;
    if (!m_bOpen)
        return STORE_NOT_OPEN;
    int nResult = STORE_OK;
    if (!m_Conn.IsOpen() && m_Conn.Connect(m_Options.szConnString) != PG_OK) {
        m_strError = "the record server " + m_strTarget + " cannot be reached: " + m_Conn.LastError();
        nResult = STORE_CANNOT_OPEN;
    } else {
        m_bAway = false;
        nResult = SendJournalLocked();
    }
    nSent = m_nSent;
    const int nCount = CountJournalLocked(nKept);
    return nResult != STORE_OK ? nResult : nCount;
}

int CPgRecordStore::CountJournalLocked(int& nPending)
{
    std::vector<BOARD_RECORD> boards;
    std::vector<RUN_RECORD> runs;
    std::string why;
    if (!m_Journal.Open(why) || !m_Journal.Boards(m_strTarget, boards, why) ||
        !m_Journal.Runs(m_strTarget, runs, why)) {
        m_strError = why;
        return STORE_FAILED;
    }
    nPending = static_cast<int>(boards.size() + runs.size());
    return STORE_OK;
}

int CPgRecordStore::JournalCount(int& nPending)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CountJournalLocked(nPending);
}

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
    for (const auto& row : rows.Rows) {
        BOARD_RECORD b;
        b.qwBoardId = Int(row[0]);
        b.qwRunId = Int(row[1]);
        b.szStation = Text(row[2]);
        b.szPlace = Text(row[3]);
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
        r.qwEndMs = Int(row[8]);
        r.nPassed = static_cast<int>(Int(row[9]));
        r.nFailed = static_cast<int>(Int(row[10]));
        runs.push_back(std::move(r));
    }
    return STORE_OK;
}

}  // namespace VTQ_PRODUCTION
