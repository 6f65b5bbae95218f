// IRecordStore: the production record. Every board a production run touches gets a
// row, and every serial number the run hands out is spent for good, whatever happens
// to the process afterwards. SQLite (one station) and PostgreSQL (many stations)
// implement this interface; the programming loop and `vtq4620 report` see only it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/SerialNumber.h"

namespace VTQ_PRODUCTION {

// The serial field holds 48 bits (12 hexadecimal digits).
using VTQ_IMAGE::kSerialMax;

// The schema this build creates and reads. A store whose schema is newer is refused.
constexpr int kSchemaVersion = 2;

// Results of every IRecordStore call; 0 is success. LastError() has the detail.
enum EStoreResult : int {
    STORE_OK = 0,
    STORE_CANNOT_OPEN = 1,     // missing directory, no access, not a database, server unreachable
    STORE_LOCKED = 2,          // another process holds the store past the busy time-out
    STORE_NEWER_SCHEMA = 3,    // made by a newer tool; nothing was changed
    STORE_NO_SERIAL_LEFT = 4,  // the run's serial numbers are all spent; nothing was recorded
    STORE_FAILED = 5,          // any other error of the store (disk full, connection lost, ...)
    STORE_NOT_OPEN = 6,        // called before a successful Open()
    STORE_UNREACHABLE = 7      // the server stayed away (past the wait); nothing was recorded on it
};

// How a store is opened. A reader (`vtq4620 report`) needs only the right to read: it
// makes no file, no schema and no journal, and a record that does not exist is an
// error. A writer (`program`) makes the record and its schema, or upgrades an older
// one, and a station's journal. RECORD_INIT (`record init`) makes or upgrades the
// record and its schema and nothing else.
enum ERecordAccess : int { RECORD_READ = 0, RECORD_WRITE = 1, RECORD_INIT = 2 };

// What became of a board. A row is written as BOARD_UNFINISHED before the first write
// report reaches the board; a row that stays so was cut off (crash, kill, power loss).
enum EBoardResult : int { BOARD_UNFINISHED = 0, BOARD_PASSED = 1, BOARD_FAILED = 2 };

// "unfinished", "passed", "failed": the words the stores keep and the report prints.
const char* BoardResultName(int nResult);
// The inverse; -1 for an unknown word.
int BoardResultFromName(const std::string& szName);

// One production run: one `vtq4620 program` invocation.
struct RUN_RECORD {
    int64_t qwRunId = 0;              // given by StartRun
    std::string szStation;            // the station's name (host name unless set)
    std::string szImagePath;          // the image file as given
    std::string szImageSha256;        // of the image file's bytes before any serial is put in
    std::string szEepromType;         // "24C02" .. "24C16"
    bool bSerialFromCounter = false;  // serial numbers are handed out (--serial-start)
    uint64_t qwSerialStart = 0;       // first serial tried when bSerialFromCounter
    int64_t qwStartMs = 0;            // Unix time in milliseconds, UTC
    int64_t qwEndMs = 0;              // 0 while the run is under way (or was cut off)
    int nPassed = 0;                  // filled by FinishRun
    int nFailed = 0;
};

// One board's row.
struct BOARD_RECORD {
    int64_t qwBoardId = 0;  // given by BeginBoard
    int64_t qwRunId = 0;
    std::string szStation;
    std::string szPlace;                      // where the board is plugged in (port path or bench name)
    bool bSerialFromCounter = false;          // the serial came from the run's counter (and is unique)
    uint64_t qwSerial = 0;                    // the serial written (the image's own when not from the counter)
    uint16_t wVidBefore = 0, wPidBefore = 0;  // as the board answered before the write
    uint16_t wVidAfter = 0, wPidAfter = 0;    // the IDs of the image written (0 if not written)
    std::string szEepromType;
    std::string szWrittenSha256;  // of the bytes written (lower-case hex; empty if none)
    std::string szBackupSha256;   // of the backup read before the write (empty if none)
    std::string szBackupPath;     // where the backup was saved (empty if none)
    int64_t qwStartMs = 0;        // Unix time in milliseconds, UTC
    int64_t qwEndMs = 0;          // 0 while unfinished
    int nResult = BOARD_UNFINISHED;
    std::string szError;  // why it failed; empty when it passed
    // With --confirm: the identity the board enumerated with after its restart, as
    // DescribeIdentity gives it ("3A70:4621 product \"X\" serial 00000000002A"); empty
    // when it was not restarted or did not come back.
    std::string szEnumeratedAs;
};

// Every call may come from several threads of one run at once; implementations
// serialise what needs it. No call throws.
class IRecordStore {
public:
    virtual ~IRecordStore() = default;

    // Opens the store as its access says. A writer creates a missing store and creates
    // or upgrades its schema to kSchemaVersion; a reader changes nothing and refuses a
    // store that does not exist or holds no record (STORE_CANNOT_OPEN, "does not exist").
    // STORE_NEWER_SCHEMA when the store's schema version is above ours (nothing changed),
    // STORE_CANNOT_OPEN, STORE_LOCKED or STORE_FAILED otherwise.
    virtual int Open() = 0;

    // The schema version found in the store after Open() (0 before).
    virtual int SchemaVersion() const = 0;
    // Open() made the schema (the record was new) rather than finding it.
    virtual bool MadeSchema() const = 0;

    // Records a new run; fills run.qwRunId. With run.bSerialFromCounter its serial
    // counter starts at run.qwSerialStart.
    virtual int StartRun(RUN_RECORD& run) = 0;

    // In one transaction: when bTakeSerial, takes the run's next serial number that no
    // board of any run has taken from a counter (board.qwSerial, bSerialFromCounter set);
    // then records the board as BOARD_UNFINISHED and fills board.qwBoardId. Committed
    // before it returns, so the serial stays spent even if the process dies next.
    // STORE_NO_SERIAL_LEFT when no serial up to kSerialMax is left: nothing recorded.
    // STORE_UNREACHABLE when a store with a server could not reach it for its whole
    // wait: nothing recorded, and the board, never touched, goes to RecordUntouchedBoard.
    virtual int BeginBoard(int64_t qwRunId, bool bTakeSerial, BOARD_RECORD& board) = 0;

    // Stores the board's final row (every field but its id, run, serial and start) and,
    // in the same transaction, brings the run's passed and failed counts to what its
    // boards' rows say, so that a run cut off by a kill still counts true.
    virtual int FinishBoard(const BOARD_RECORD& board) = 0;

    // Records a board that was never touched and got no serial (the server stayed
    // away, its lock could not be had): one row, BOARD_FAILED with board.szError as its
    // reason, board.qwSerial as given and not from a counter, nothing written; counted
    // in the run as FinishBoard counts. Fills board.qwBoardId (0 while the row waits in
    // a journal), nResult and the times left 0. A store with a server keeps the row in
    // its journal, durable, when the server is away, and sends it once it is back.
    virtual int RecordUntouchedBoard(int64_t qwRunId, BOARD_RECORD& board) = 0;

    // Marks the run as ended with its counts.
    virtual int FinishRun(const RUN_RECORD& run) = 0;

    // Boards that started at or after qwSinceMs (0: all), oldest first.
    virtual int ListBoards(int64_t qwSinceMs, std::vector<BOARD_RECORD>& boards) = 0;

    // The runs that started at or after qwSinceMs, oldest first. A run that has not
    // ended (under way, or cut off) has the counts of its boards' rows.
    virtual int ListRuns(int64_t qwSinceMs, std::vector<RUN_RECORD>& runs) = 0;

    // A clear English sentence about the last failure (names the store's location).
    virtual std::string LastError() const = 0;

    // Sends the rows a store kept locally while its server was away (`report --sync`);
    // it needs no Open() first. nSent: the rows this call sent (another process sending
    // the same journal at the same time counts the others); nKept: rows still waiting.
    // STORE_UNREACHABLE, with nKept, while the server is away. A store without a server
    // keeps nothing locally: it only opens.
    virtual int SyncJournal(int& nSent, int& nKept)
    {
        nSent = nKept = 0;
        return Open();
    }
};

}  // namespace VTQ_PRODUCTION
