// The PostgreSQL record on a real server: schema versions, serial numbers taken by
// many stations at once, and rows kept in the journal while the server is away.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "production/PgConnInfo.h"
#include "production/PgConnection.h"
#include "production/PgRecordStore.h"
#include "tests/pg/PgTestServer.h"

using namespace VTQ_PRODUCTION;

namespace {

// Fixture for tests on the shared server. Each test gets a database made under its own name and a
// journal directory of its own, and builds as many stores on them as it needs to play several
// stations.
class PgStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VTQ_SKIP_WITHOUT_PG();
        // The running test's name goes to FreshPgDatabase, so a row count such as boards.size() ==
        // 1 is about this test's rows.
        m_strConn = VTQ_TEST::FreshPgDatabase(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Several tests call their station st1 and so use the file name st1.db. The number keeps
        // those files in separate directories, so rows left waiting by one test cannot be sent by
        // another.
        m_strJournalDir = VTQ_TEST::SharedPgServer()->Directory() + "/journal_" + std::to_string(++s_nJournals);
    }

    // Returns a store that is not open yet, so a test can check the result of Open itself. Stores
    // with different station names share the database but not the journal. Two stores with the
    // same name share the journal file as well, which the test of two syncs depends on.
    std::unique_ptr<CPgRecordStore> Store(const std::string& station = "st1", int nWaitMs = 2000)
    {
        PG_STORE_OPTIONS o;
        o.szConnString = m_strConn;
        o.szJournalPath = m_strJournalDir + "/" + station + ".db";
        o.nReconnectWaitMs = nWaitMs;
        return std::make_unique<CPgRecordStore>(o);
    }

    // A run whose boards draw serials from the counter, starting no lower than qwStart. StartRun
    // takes the record by reference and fills in qwRunId, which BeginBoard needs afterwards.
    static RUN_RECORD Run(const std::string& station, uint64_t qwStart)
    {
        RUN_RECORD r;
        r.szStation = station;
        r.szImagePath = "image.bin";
        r.szImageSha256 = std::string(64, 'a');
        r.szEepromType = "24C02";
        r.bSerialFromCounter = true;
        r.qwSerialStart = qwStart;
        r.qwStartMs = 1000;
        return r;
    }

    // A board ready for BeginBoard, which fills in the serial. The result is left at its default
    // until a test sets it for FinishBoard.
    static BOARD_RECORD Board(const std::string& station, const std::string& place)
    {
        BOARD_RECORD b;
        b.szStation = station;
        b.szPlace = place;
        b.szEepromType = "24C02";
        b.qwStartMs = 2000;
        return b;
    }

    std::string m_strConn;
    std::string m_strJournalDir;
    // Googletest builds a new fixture object for each test, so the count has to be static to go on
    // rising from one test to the next.
    static inline int s_nJournals = 0;
};

// Runs one statement on a connection of its own, so it sees what the stores have committed and
// nothing of their open transactions. Failures come back as text instead of a status, so a failing
// EXPECT_EQ prints the server's message next to the expected value.
std::string Scalar(const std::string& conn, const char* pszSql)
{
    CPgConnection c;
    if (c.Connect(conn) != PG_OK)
        return "connect failed: " + c.LastError();
    PG_ROWS rows;
    if (c.Exec(pszSql, {}, &rows) != PG_OK)
        return "failed: " + c.LastError();
    // No row and an SQL NULL both give an empty string. A statement that returns no rows, such as
    // ALTER TABLE, therefore succeeds with "".
    return rows.Rows.empty() || !rows.Rows[0][0] ? "" : *rows.Rows[0][0];
}

TEST_F(PgStoreTest, CreatesTheSchemaOnceAndRefusesANewerOne)
{
    auto first = Store();
    ASSERT_EQ(first->Open(), STORE_OK) << first->LastError();
    EXPECT_EQ(first->SchemaVersion(), kSchemaVersion);
    auto second = Store("st2");
    ASSERT_EQ(second->Open(), STORE_OK) << second->LastError();
    // One row after two opens shows that the second station found the schema in place and did not
    // record it again.
    EXPECT_EQ(Scalar(m_strConn, "SELECT count(*) FROM schema_version"), "1");

    // Raising the stored version by one makes this program the older one. The third store must
    // then refuse to open, and the last check shows that the refusal did not set the number back.
    EXPECT_EQ(Scalar(m_strConn, "UPDATE schema_version SET version = version + 1 RETURNING version"),
              std::to_string(kSchemaVersion + 1));
    auto older = Store("st3");
    EXPECT_EQ(older->Open(), STORE_NEWER_SCHEMA);
    EXPECT_NE(older->LastError().find("newer"), std::string::npos) << older->LastError();
    EXPECT_EQ(Scalar(m_strConn, "SELECT max(version) FROM schema_version"), std::to_string(kSchemaVersion + 1));
}

// A schema of version 1 (before --confirm kept what a board enumerated as) is upgraded
// in place, its rows kept.
TEST_F(PgStoreTest, UpgradesAVersion1SchemaInPlace)
{
    // Declared outside the block because StartRun puts the run's id in it, and a board is added to
    // that same run after the upgrade.
    RUN_RECORD run;
    {
        auto first = Store();
        ASSERT_EQ(first->Open(), STORE_OK) << first->LastError();
        ASSERT_EQ(first->StartRun(run), STORE_OK) << first->LastError();
    }
    // Taking the column away and setting the number back to 1 turns the current schema into the
    // older one. The first store is already closed here, so the next Open meets it as a newly
    // started program would.
    EXPECT_EQ(Scalar(m_strConn, "ALTER TABLE boards DROP COLUMN enumerated_as"), "");
    EXPECT_EQ(Scalar(m_strConn, "UPDATE schema_version SET version = 1 RETURNING version"), "1");
    auto store = Store();
    ASSERT_EQ(store->Open(), STORE_OK) << store->LastError();
    EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
    EXPECT_EQ(Scalar(m_strConn, "SELECT max(version) FROM schema_version"), std::to_string(kSchemaVersion));
    BOARD_RECORD board;
    board.szPlace = "1-2";
    // With false the board asks for no serial from the counter, so this test does not depend on
    // serial numbers.
    ASSERT_EQ(store->BeginBoard(run.qwRunId, false, board), STORE_OK) << store->LastError();
    board.nResult = BOARD_PASSED;
    board.szEnumeratedAs = "3A70:4623 product \"Confirm Board\"";
    ASSERT_EQ(store->FinishBoard(board), STORE_OK) << store->LastError();
    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(store->ListBoards(0, boards), STORE_OK);
    ASSERT_EQ(boards.size(), 1u);
    // Reading the text back shows that the upgrade restored the column itself, since a changed
    // version number alone could not store it.
    EXPECT_EQ(boards[0].szEnumeratedAs, board.szEnumeratedAs);
}

TEST_F(PgStoreTest, UnreachableServerAndRefusedLoginAreClearErrors)
{
    const int nPort = VTQ_TEST::SharedPgServer()->Port();
    PG_STORE_OPTIONS o;
    o.szJournalPath = m_strJournalDir + "/x.db";
    // Nothing is expected to listen on port 1, so the connection itself fails. The second case
    // reaches the real server and fails at the login, and its message must name the user and host
    // that were tried.
    o.szConnString = "host=127.0.0.1 port=1 dbname=x user=nobody connect_timeout=2";
    CPgRecordStore away(o);
    EXPECT_EQ(away.Open(), STORE_CANNOT_OPEN);
    EXPECT_NE(away.LastError().find("cannot be reached"), std::string::npos) << away.LastError();
    o.szConnString = "host=127.0.0.1 port=" + std::to_string(nPort) + " dbname=postgres user=stranger";
    CPgRecordStore stranger(o);
    EXPECT_EQ(stranger.Open(), STORE_CANNOT_OPEN);
    EXPECT_NE(stranger.LastError().find("stranger@127.0.0.1"), std::string::npos) << stranger.LastError();
}

TEST_F(PgStoreTest, StationsAskingAtOnceNeverShareASerial)
{
    // Eight stations with 25 boards each must draw 200 serials.
    constexpr int kStations = 8, kBoards = 25;
    {
        // Opening one store first puts the schema in place, so the threads compete for serials and
        // not for creating the tables.
        auto init = Store("init");
        ASSERT_EQ(init->Open(), STORE_OK) << init->LastError();
    }
    // Sized before the threads start, so the outer vector never moves. Each thread appends to its
    // own element, which needs no lock.
    std::vector<std::vector<uint64_t>> taken(kStations);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        // The station number is captured by value because the loop changes s while earlier threads
        // still run.
        threads.emplace_back([&, s] {
            const std::string station = "st" + std::to_string(s);
            auto store = Store(station);
            // A thread that fails just returns. Its list then holds fewer than 25 serials, and the
            // size check after the join reports it.
            if (store->Open() != STORE_OK)
                return;
            // All stations ask for the same start, so they compete for the same numbers from the
            // first board on.
            RUN_RECORD run = Run(station, 0x100);
            if (store->StartRun(run) != STORE_OK)
                return;
            for (int i = 0; i < kBoards; ++i) {
                BOARD_RECORD b = Board(station, "port" + std::to_string(i));
                if (store->BeginBoard(run.qwRunId, true, b) != STORE_OK)
                    return;
                taken[s].push_back(b.qwSerial);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<uint64_t> all;
    for (const auto& v : taken) {
        EXPECT_EQ(v.size(), static_cast<size_t>(kBoards));
        all.insert(v.begin(), v.end());
    }
    // A serial given out twice would collapse in the set and leave fewer than 200 entries.
    ASSERT_EQ(all.size(), static_cast<size_t>(kStations * kBoards));
    EXPECT_EQ(*all.begin(), 0x100u);
    // The start 0x100 is 256, so the last serial must be 256 + 200 - 1 = 455. With 200 distinct
    // values between those two ends, no number was skipped either.
    EXPECT_EQ(*all.rbegin(), 0x100u + kStations * kBoards - 1);

    auto reader = Store("reader");
    ASSERT_EQ(reader->Open(), STORE_OK);
    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(reader->ListBoards(0, boards), STORE_OK);
    ASSERT_EQ(boards.size(), static_cast<size_t>(kStations * kBoards));
    for (const BOARD_RECORD& b : boards) {
        // No thread calls FinishBoard, so each row must still stand as BeginBoard wrote it.
        EXPECT_EQ(b.nResult, BOARD_UNFINISHED);
        const std::string strPrefix = "st";
        EXPECT_EQ(b.szStation.rfind(strPrefix, 0), 0u) << b.szStation;
    }
}

TEST_F(PgStoreTest, ADeadStationsSerialStaysSpentAndTheLastSerialEndsTheRun)
{
    {
        auto dying = Store("st1");
        ASSERT_EQ(dying->Open(), STORE_OK);
        // Starting one below the maximum leaves exactly two serials: the first goes to the station
        // that dies, the second to the next one.
        RUN_RECORD run = Run("st1", kSerialMax - 1);
        ASSERT_EQ(dying->StartRun(run), STORE_OK);
        BOARD_RECORD b = Board("st1", "port0");
        ASSERT_EQ(dying->BeginBoard(run.qwRunId, true, b), STORE_OK);
        EXPECT_EQ(b.qwSerial, kSerialMax - 1);
        // The station dies here: no FinishBoard, no FinishRun.
    }
    auto next = Store("st2");
    ASSERT_EQ(next->Open(), STORE_OK);
    // The second run asks for the same start, but that serial is spent although its board was
    // never finished. The counter must move on to kSerialMax.
    RUN_RECORD run = Run("st2", kSerialMax - 1);
    ASSERT_EQ(next->StartRun(run), STORE_OK);
    BOARD_RECORD b = Board("st2", "port0");
    ASSERT_EQ(next->BeginBoard(run.qwRunId, true, b), STORE_OK);
    EXPECT_EQ(b.qwSerial, kSerialMax);
    BOARD_RECORD none = Board("st2", "port1");
    // The counter must report its end here and neither wrap around nor hand out the last serial
    // again.
    EXPECT_EQ(next->BeginBoard(run.qwRunId, true, none), STORE_NO_SERIAL_LEFT);

    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(next->ListBoards(0, boards), STORE_OK);
    // Two rows, not three: the request that got no serial left no board behind. The first row is
    // still the dead station's unfinished one.
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].szStation, "st1");
    EXPECT_EQ(boards[0].nResult, BOARD_UNFINISHED);
}

TEST_F(PgStoreTest, QuotesInFieldsAreDataNotSql)
{
    // The station name closes a quoted SQL string and adds a statement, so it would drop the table
    // if it were pasted into the SQL. It is also part of the journal's file name.
    auto store = Store("st'; DROP TABLE boards; --");
    ASSERT_EQ(store->Open(), STORE_OK);
    RUN_RECORD run = Run("st'; DROP TABLE boards; --", 1);
    run.szImagePath = "it's \"mine\".bin";
    ASSERT_EQ(store->StartRun(run), STORE_OK);
    BOARD_RECORD b = Board(run.szStation, "port'0");
    ASSERT_EQ(store->BeginBoard(run.qwRunId, true, b), STORE_OK);
    b.nResult = BOARD_FAILED;
    b.szError = "verify: 0x040-0x05F (32 bytes) differ; it's 'bad'";
    b.qwEndMs = 3000;
    ASSERT_EQ(store->FinishBoard(b), STORE_OK) << store->LastError();
    std::vector<BOARD_RECORD> boards;
    // Listing works only if the boards table still exists, and the checks below compare the texts
    // character for character, quotes included.
    ASSERT_EQ(store->ListBoards(0, boards), STORE_OK);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].szStation, run.szStation);
    EXPECT_EQ(boards[0].szPlace, "port'0");
    EXPECT_EQ(boards[0].szError, b.szError);
    EXPECT_EQ(boards[0].nResult, BOARD_FAILED);
}

// Two syncs of one station's journal at once (two `report --sync`, or one beside the
// station's own next board): each counts only the rows it sent, together every row once,
// and the run's counts move once per board, whichever of them wrote it.
TEST_F(PgStoreTest, TwoSyncsAtOnceEachCountOnlyWhatTheySent)
{
    constexpr int kBoards = 30;
    auto station = Store("st1");
    ASSERT_EQ(station->Open(), STORE_OK) << station->LastError();
    RUN_RECORD run = Run("st1", 0x700);
    ASSERT_EQ(station->StartRun(run), STORE_OK);
    // BeginBoard completes these records in place. They are kept because the journal entries
    // written in each round have to refer to the same rows on the server.
    std::vector<BOARD_RECORD> boards(kBoards);
    for (int i = 0; i < kBoards; ++i) {
        boards[i] = Board("st1", "port" + std::to_string(i));
        ASSERT_EQ(station->BeginBoard(run.qwRunId, true, boards[i]), STORE_OK) << station->LastError();
    }
    // The path that Store("st1") builds, so the rows put in by hand here are the ones both syncs
    // find.
    const std::string journalPath = m_strJournalDir + "/st1.db";
    // Joins both counters into one text such as 30/0, so a single comparison checks them together.
    const std::string counts = "SELECT passed || '/' || failed FROM runs WHERE id = " + std::to_string(run.qwRunId);
    for (int round = 0; round < 4; ++round) {
        // What a station that lost its server keeps; each round turns every result over.
        const int result = round % 2 == 0 ? BOARD_PASSED : BOARD_FAILED;
        {
            // The block ends the journal's life before the two syncs open the same file.
            CPgJournal journal(journalPath);
            std::string why;
            for (BOARD_RECORD& b : boards) {
                b.nResult = result;
                b.qwEndMs = 5000 + round;
                // Rows are kept under the display name of their database, the same form that the
                // other test uses when it puts rows back.
                ASSERT_TRUE(journal.KeepBoard(PgDisplayName(m_strConn), b, why)) << why;
            }
        }
        // Neither store is opened first, so SyncJournal has to make its own connection.
        auto a = Store("st1"), b = Store("st1");
        // No real count or expected result is -1, so an output that was never written cannot pass
        // the checks.
        int sentA = -1, keptA = -1, sentB = -1, keptB = -1, resultA = -1, resultB = -1;
        std::thread other([&] { resultB = b->SyncJournal(sentB, keptB); });
        resultA = a->SyncJournal(sentA, keptA);
        other.join();
        EXPECT_EQ(resultA, STORE_OK) << a->LastError();
        EXPECT_EQ(resultB, STORE_OK) << b->LastError();
        // How the rows divide depends on timing, for example 12 and 18 or 30 and 0. Only the sum
        // is fixed: above 30 a row was counted twice, below 30 one was missed.
        EXPECT_EQ(sentA + sentB, kBoards) << "round " << round << ": " << sentA << " + " << sentB;
        EXPECT_EQ(keptA, 0);
        EXPECT_EQ(keptB, 0);
        EXPECT_EQ(Scalar(m_strConn, counts.c_str()),
                  result == BOARD_PASSED ? std::to_string(kBoards) + "/0" : "0/" + std::to_string(kBoards))
            << "round " << round;
    }
}

// The server stops in the middle of a run (immediate stop, as a crash or a lost machine
// would), on a server of its own so that no other test sees it go.
TEST(PgStoreAway, BoardsUnderWayWaitInTheJournalAndAreSentOnce)
{
    VTQ_SKIP_WITHOUT_PG();
    VTQ_TEST::CPgTestServer server;
    std::string why;
    ASSERT_TRUE(server.Start(why)) << why;
    ASSERT_TRUE(server.CreateDatabase("line", why)) << why;
    PG_STORE_OPTIONS o;
    o.szConnString = server.UrlWithPassFile("line");
    o.szJournalPath = server.Directory() + "/journal/pg-journal.db";
    // Half a second is enough to see the store give up, and it keeps the steps that run without a
    // server short.
    o.nReconnectWaitMs = 500;
    std::vector<std::string> notices;
    o.Notice = [&](const std::string& line) { notices.push_back(line); };
    CPgRecordStore store(o);
    ASSERT_EQ(store.Open(), STORE_OK) << store.LastError();
    RUN_RECORD run;
    run.szStation = "st1";
    run.szEepromType = "24C02";
    run.bSerialFromCounter = true;
    // The two boards begun below take 0x500 and 0x501. The last check of this test builds on that.
    run.qwSerialStart = 0x500;
    ASSERT_EQ(store.StartRun(run), STORE_OK);
    std::vector<BOARD_RECORD> under(2);
    for (int i = 0; i < 2; ++i) {
        under[i].szStation = "st1";
        under[i].szPlace = "port" + std::to_string(i);
        under[i].szEepromType = "24C02";
        ASSERT_EQ(store.BeginBoard(run.qwRunId, true, under[i]), STORE_OK) << store.LastError();
    }

    ASSERT_TRUE(server.Stop(true, why)) << why;
    // No serial while the server is away: the board waits, gets none, and is recorded
    // failed without a serial, in the journal first.
    BOARD_RECORD late;
    late.szStation = "st1";
    late.szPlace = "port2";
    late.szEepromType = "24C02";
    EXPECT_EQ(store.BeginBoard(run.qwRunId, true, late), STORE_UNREACHABLE);
    EXPECT_NE(store.LastError().find("no serial"), std::string::npos) << store.LastError();
    late.szError = "no serial number: the record server stayed away; nothing written";
    // STORE_OK here means that the board is kept, not that the server has it. The board id stays 0
    // because no row on the server exists to give it one.
    ASSERT_EQ(store.RecordUntouchedBoard(run.qwRunId, late), STORE_OK) << store.LastError();
    EXPECT_EQ(late.qwBoardId, 0);
    for (BOARD_RECORD& b : under) {
        b.nResult = BOARD_PASSED;
        b.qwEndMs = b.qwStartMs + 10;
        b.szWrittenSha256 = std::string(64, 'b');
        // Finishing also succeeds without the server, because the result goes to the journal.
        EXPECT_EQ(store.FinishBoard(b), STORE_OK) << store.LastError();
    }
    run.qwEndMs = 9999;
    run.nPassed = 2;
    run.nFailed = 1;
    EXPECT_EQ(store.FinishRun(run), STORE_OK) << store.LastError();
    int nPending = 0;
    ASSERT_EQ(store.JournalCount(nPending), STORE_OK);
    // The four entries are the two finished boards, the late board and the end of the run.
    EXPECT_EQ(nPending, 4);
    EXPECT_TRUE(std::filesystem::exists(o.szJournalPath));
    int nSent = -1, nKept = -1;
    // A sync without a server must report it and drop nothing: none sent, all four still kept.
    EXPECT_EQ(store.SyncJournal(nSent, nKept), STORE_UNREACHABLE);
    EXPECT_EQ(nSent, 0);
    EXPECT_EQ(nKept, 4);

    ASSERT_TRUE(server.Restart(why)) << why;
    ASSERT_EQ(store.SyncJournal(nSent, nKept), STORE_OK) << store.LastError();
    EXPECT_EQ(nSent, 4);
    EXPECT_EQ(nKept, 0);
    // A station that died after sending rows but before dropping them sends them again:
    // the server's rows stay as they were, and no second row appears.
    {
        // Puts two entries back that were already sent: one for a board the server knew from
        // BeginBoard, and one for a board that it first learned of from the journal. The second
        // kind is where a repeated insert could make a double row.
        CPgJournal journal(o.szJournalPath);
        ASSERT_TRUE(journal.KeepBoard(PgDisplayName(o.szConnString), under[0], why)) << why;
        ASSERT_TRUE(journal.KeepNewBoard(PgDisplayName(o.szConnString), late, why)) << why;
    }
    ASSERT_EQ(store.SyncJournal(nSent, nKept), STORE_OK) << store.LastError();
    // Rows that the server already has still count as sent and leave the journal. Otherwise they
    // would be tried again at each sync.
    EXPECT_EQ(nSent, 2);
    EXPECT_EQ(nKept, 0);
    ASSERT_EQ(store.JournalCount(nPending), STORE_OK);
    EXPECT_EQ(nPending, 0);

    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(store.ListBoards(0, boards), STORE_OK);
    // Three boards although two of them were sent twice.
    ASSERT_EQ(boards.size(), 3u);
    int nFailed = 0;
    for (const BOARD_RECORD& b : boards) {
        if (b.szPlace == "port2") {
            ++nFailed;
            EXPECT_EQ(b.nResult, BOARD_FAILED);
            EXPECT_FALSE(b.bSerialFromCounter);
            EXPECT_EQ(b.szError, late.szError);
            EXPECT_TRUE(b.szWrittenSha256.empty());
            EXPECT_EQ(b.qwStartMs, late.qwStartMs);
            continue;
        }
        EXPECT_EQ(b.nResult, BOARD_PASSED);
        EXPECT_EQ(b.szWrittenSha256, std::string(64, 'b'));
    }
    EXPECT_EQ(nFailed, 1);
    std::vector<RUN_RECORD> runs;
    ASSERT_EQ(store.ListRuns(0, runs), STORE_OK);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].qwEndMs, 9999);
    // The run still shows two passed and one failed, so sending the boards again did not raise its
    // counts.
    EXPECT_EQ(runs[0].nPassed, 2);
    EXPECT_EQ(runs[0].nFailed, 1);

    // A server that comes back while a board waits for its serial.
    ASSERT_TRUE(server.Stop(true, why)) << why;
    std::thread restart([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string w;
        server.Restart(w);
    });
    PG_STORE_OPTIONS patient = o;
    // Twenty seconds is far more than the restart delays below, so the store should still be
    // waiting when the server returns.
    patient.nReconnectWaitMs = 20000;
    CPgRecordStore waiting(patient);
    // The server is back before Open is called. The store must have had a working connection
    // before the next stop, since that test is about losing it.
    restart.join();
    ASSERT_EQ(waiting.Open(), STORE_OK) << waiting.LastError();
    ASSERT_TRUE(server.Stop(true, why));
    // The restart runs in another thread because BeginBoard blocks this one while it waits for the
    // server.
    std::thread again([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string w;
        server.Restart(w);
    });
    BOARD_RECORD patientBoard;
    patientBoard.szStation = "st1";
    patientBoard.szPlace = "port3";
    EXPECT_EQ(waiting.BeginBoard(run.qwRunId, true, patientBoard), STORE_OK) << waiting.LastError();
    again.join();
    // 0x500 and 0x501 went to the first two boards and the late board got none, so the next free
    // serial is 0x502. The failed request used up no number.
    EXPECT_EQ(patientBoard.qwSerial, 0x502u);
}

}  // namespace
