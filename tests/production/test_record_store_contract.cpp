// The rules every record store keeps, run on each implementation: the schema and its
// version check, a reader that makes nothing, stations that make one new record at
// once, serial numbers that are never given twice (threads, connections, runs, killed
// processes), rows that come back as they were stored, boards recorded without being
// touched, and run counts that stay true when the run is cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "StoreBackends.h"
#include "production/RecordTime.h"
#include "tests/support/ChildProcess.h"

namespace VTQ_TEST {
namespace {

using namespace VTQ_PRODUCTION;

// The backend in the fixture stands for one place where a record is kept, and the stores made from
// it are separate connections to that same record. The tests lean on this: one store writes, a
// second one reads, and the two must agree.
class RecordStoreContract : public testing::TestWithParam<STORE_BACKEND_PARAM> {
protected:
    // gtest builds a new fixture for each test, so no test sees rows left by an earlier one
    // through m_pBackend.
    void SetUp() override
    {
        m_pBackend = GetParam().Make();
        std::string why;
        // A backend that cannot be prepared skips the test rather than failing it, with the reason
        // in the message. GTEST_SKIP in SetUp also keeps the test body from running.
        if (!m_pBackend->Prepare(why))
            GTEST_SKIP() << GetParam().szName << " store not available: " << why;
    }
    // Opens with the default access, which makes the schema where there is none. ASSERT macros
    // need a void function, so a failed Open is only noted by EXPECT and the store is returned all
    // the same; the caller's next ASSERT then stops the test.
    std::unique_ptr<IRecordStore> OpenStore(const std::string& station = "bench-1")
    {
        auto store = m_pBackend->Make(station);
        EXPECT_EQ(store->Open(), STORE_OK) << store->LastError();
        return store;
    }
    // Leaves qwRunId unset: StartRun fills it in on the record it is given, so a test keeps the
    // variable and passes its qwRunId to the board calls.
    static RUN_RECORD Run(bool counter, uint64_t start)
    {
        RUN_RECORD run;
        run.szImagePath = "line.bin";
        run.szImageSha256 = std::string(64, 'a');
        run.szEepromType = "24C02";
        run.bSerialFromCounter = counter;
        run.qwSerialStart = start;
        return run;
    }
    // Sets neither id nor serial. BeginBoard writes both back into the record when the counter is
    // used; without the counter the caller sets qwSerial first.
    static BOARD_RECORD Board(const std::string& place)
    {
        BOARD_RECORD b;
        b.szPlace = place;
        b.szEepromType = "24C02";
        b.wVidBefore = 0x3A70;
        b.wPidBefore = 0x4620;
        return b;
    }

    // Outlives the stores a test makes, since those are locals of the test body and the fixture is
    // destroyed after them.
    std::unique_ptr<IStoreBackend> m_pBackend;
};

TEST_P(RecordStoreContract, OpenCreatesTheSchemaAndReopens)
{
    auto store = OpenStore();
    EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
    // The first store is closed before the second opens, so the second has to find the schema in
    // what was stored, not in a live connection.
    store.reset();
    auto again = OpenStore();
    EXPECT_EQ(again->SchemaVersion(), kSchemaVersion);
    std::vector<BOARD_RECORD> boards;
    EXPECT_EQ(again->ListBoards(0, boards), STORE_OK);
    EXPECT_TRUE(boards.empty());
}

TEST_P(RecordStoreContract, NewerSchemaIsRefusedAndLeftAlone)
{
    // The returned store is a temporary and closes at the end of this statement. What stays is a
    // record with the schema, whose version can then be forced.
    OpenStore();
    ASSERT_TRUE(m_pBackend->ForceSchemaVersion(kSchemaVersion + 1));
    auto store = m_pBackend->Make("bench-1");
    EXPECT_EQ(store->Open(), STORE_NEWER_SCHEMA);
    EXPECT_NE(store->LastError().find("newer"), std::string::npos) << store->LastError();
    RUN_RECORD run = Run(true, 1);
    // Only success is ruled out here; the contract leaves open which error a refused store
    // returns.
    EXPECT_NE(store->StartRun(run), STORE_OK);
    // Still refused: the refusal changed nothing.
    EXPECT_EQ(m_pBackend->Make("bench-1")->Open(), STORE_NEWER_SCHEMA);
}

TEST_P(RecordStoreContract, AReaderMakesNothingAndNeedsARecord)
{
    // Must come before a writer opens: the reader has to meet a place with no record, and IsEmpty
    // then shows that its failed Open left nothing behind.
    auto reader = m_pBackend->Make("reader", RECORD_READ);
    EXPECT_EQ(reader->Open(), STORE_CANNOT_OPEN);
    EXPECT_NE(reader->LastError().find("does not exist"), std::string::npos) << reader->LastError();
    EXPECT_TRUE(m_pBackend->IsEmpty());

    auto writer = OpenStore();
    EXPECT_TRUE(writer->MadeSchema());
    // MadeSchema speaks of one store object, not of the record: it is true for the writer whose
    // Open made the tables and false for a later store, even while that writer is still open.
    EXPECT_FALSE(OpenStore()->MadeSchema());
    RUN_RECORD run = Run(true, 7);
    ASSERT_EQ(writer->StartRun(run), STORE_OK);
    BOARD_RECORD b = Board("1-1");
    ASSERT_EQ(writer->BeginBoard(run.qwRunId, true, b), STORE_OK);

    reader = m_pBackend->Make("reader", RECORD_READ);
    ASSERT_EQ(reader->Open(), STORE_OK) << reader->LastError();
    EXPECT_FALSE(reader->MadeSchema());
    EXPECT_EQ(reader->SchemaVersion(), kSchemaVersion);
    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(reader->ListBoards(0, boards), STORE_OK);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].qwSerial, 7u);

    // The writer and the first reader are still open here. The check is on a new reader, which
    // must refuse a newer schema just as a writer does.
    ASSERT_TRUE(m_pBackend->ForceSchemaVersion(kSchemaVersion + 1));
    EXPECT_EQ(m_pBackend->Make("reader", RECORD_READ)->Open(), STORE_NEWER_SCHEMA);
}

// Stations started at the same moment on a record that does not exist yet: one makes
// it, the others wait for it, and every one of them records its board.
TEST_P(RecordStoreContract, StationsStartingAtOnceOnANewRecordAllGetIn)
{
    constexpr int kStations = 8;
    for (int round = 0; round < 6; ++round) {
        // A fresh location each round: the race is over the making of the record.
        std::unique_ptr<IStoreBackend> backend = GetParam().Make();
        std::string why;
        // A failure here is a real one, not a reason to skip, because SetUp has already prepared a
        // backend of this kind.
        ASSERT_TRUE(backend->Prepare(why)) << why;
        // An absolute time 300 ms ahead. The children are launched one after another, so a shared
        // moment is needed for them to meet on the missing record together.
        const std::string at = std::to_string(NowUnixMs() + 300);
        std::vector<std::unique_ptr<CChildProcess>> children;
        for (int i = 0; i < kStations; ++i) {
            children.push_back(std::make_unique<CChildProcess>());
            ASSERT_TRUE(children.back()->Start({VTQ_STORE_HELPER, backend->Location(), "100", "once@" + at}));
        }
        // The output is read to its end before Wait, so a child cannot hang on a full pipe, and
        // the collected text explains a bad exit code.
        for (auto& child : children) {
            std::string line, out;
            while (child->ReadLine(line, 20000))
                out += line + "\n";
            EXPECT_EQ(child->Wait(), 0) << "round " << round << ": " << out;
        }
        // Opened only after the children have ended, so the count is final: eight stations, one
        // board each. A station that gave up during the race would leave fewer.
        auto store = backend->Make("reader", RECORD_READ);
        ASSERT_EQ(store->Open(), STORE_OK) << store->LastError();
        std::vector<BOARD_RECORD> boards;
        ASSERT_EQ(store->ListBoards(0, boards), STORE_OK);
        EXPECT_EQ(boards.size(), size_t(kStations)) << "round " << round;
    }
}

TEST_P(RecordStoreContract, SerialsCountUpAndSkipThoseAnyRunTook)
{
    auto store = OpenStore();
    RUN_RECORD first = Run(true, 0x00A0B0C0D0E0);
    ASSERT_EQ(store->StartRun(first), STORE_OK);
    std::vector<uint64_t> got;
    for (int i = 0; i < 3; ++i) {
        BOARD_RECORD b = Board("port-" + std::to_string(i));
        ASSERT_EQ(store->BeginBoard(first.qwRunId, true, b), STORE_OK) << store->LastError();
        EXPECT_TRUE(b.bSerialFromCounter);
        // Ids start above zero, which leaves 0 free to mean that no row was made, as the test for
        // running out of serials checks.
        EXPECT_GT(b.qwBoardId, 0);
        got.push_back(b.qwSerial);
    }
    EXPECT_EQ(got, (std::vector<uint64_t>{0x00A0B0C0D0E0, 0x00A0B0C0D0E1, 0x00A0B0C0D0E2}));

    // A second run from a lower start takes what is free and steps over the taken ones.
    RUN_RECORD second = Run(true, 0x00A0B0C0D0DF);
    ASSERT_EQ(store->StartRun(second), STORE_OK);
    std::vector<uint64_t> next;
    for (int i = 0; i < 2; ++i) {
        BOARD_RECORD b = Board("port-9");
        ASSERT_EQ(store->BeginBoard(second.qwRunId, true, b), STORE_OK);
        next.push_back(b.qwSerial);
    }
    // Traced: the start 0x...DF is free and is given first. The next three, 0x...E0 to 0x...E2,
    // belong to the first run, so the second board gets 0x...E3. Serials are unique across the
    // whole record, not within one run.
    EXPECT_EQ(next, (std::vector<uint64_t>{0x00A0B0C0D0DF, 0x00A0B0C0D0E3}));

    // Without a counter the image's serial is recorded as it is, shared or not.
    RUN_RECORD plain = Run(false, 0);
    ASSERT_EQ(store->StartRun(plain), STORE_OK);
    for (int i = 0; i < 2; ++i) {
        BOARD_RECORD b = Board("port-1");
        // This serial was already given to the first run's first board. With the counter flag
        // false the store neither refuses nor changes it, so a uniqueness rule may cover counter
        // serials only.
        b.qwSerial = 0x00A0B0C0D0E0;
        ASSERT_EQ(store->BeginBoard(plain.qwRunId, false, b), STORE_OK);
        EXPECT_FALSE(b.bSerialFromCounter);
        EXPECT_EQ(b.qwSerial, 0x00A0B0C0D0E0u);
    }
}

TEST_P(RecordStoreContract, RunningOutOfSerialsRecordsNothing)
{
    auto store = OpenStore();
    // Starting one below the limit leaves two serials: a gets kSerialMax - 1 and b gets
    // kSerialMax, which is itself valid. The third request has nothing left.
    RUN_RECORD run = Run(true, kSerialMax - 1);
    ASSERT_EQ(store->StartRun(run), STORE_OK);
    BOARD_RECORD a = Board("a"), b = Board("b"), c = Board("c");
    ASSERT_EQ(store->BeginBoard(run.qwRunId, true, a), STORE_OK);
    ASSERT_EQ(store->BeginBoard(run.qwRunId, true, b), STORE_OK);
    EXPECT_EQ(b.qwSerial, kSerialMax);
    EXPECT_EQ(store->BeginBoard(run.qwRunId, true, c), STORE_NO_SERIAL_LEFT);
    // The refused board keeps id 0, and the list below still holds two rows, so no half-made row
    // stays behind.
    EXPECT_EQ(c.qwBoardId, 0);
    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(store->ListBoards(0, boards), STORE_OK);
    EXPECT_EQ(boards.size(), 2u);
}

TEST_P(RecordStoreContract, RowsComeBackAsStored)
{
    auto store = OpenStore("line-3");
    RUN_RECORD run = Run(true, 0x10);
    // Fixed times are given so that the rows can be compared with exact values and the time filter
    // below has known edges.
    run.qwStartMs = 1798000000000;
    ASSERT_EQ(store->StartRun(run), STORE_OK);
    BOARD_RECORD done = Board("1-4.2");
    done.qwStartMs = 1798000001000;
    ASSERT_EQ(store->BeginBoard(run.qwRunId, true, done), STORE_OK);
    BOARD_RECORD cut = Board("1-4.3");
    cut.qwStartMs = 1798000002000;
    ASSERT_EQ(store->BeginBoard(run.qwRunId, true, cut), STORE_OK);

    done.wVidAfter = 0x1234;
    done.wPidAfter = 0x5678;
    done.szWrittenSha256 = std::string(64, 'b');
    done.szBackupSha256 = std::string(64, 'c');
    // The single and double quotes in this path and in the texts below would break a store that
    // pasted values into its SQL, or come back altered if it escaped them twice.
    done.szBackupPath = "/var/backups/it's \"here\".bin";
    done.qwEndMs = 1798000003456;
    done.nResult = BOARD_FAILED;
    done.szError = "verify: 3 bytes differ; O'Brien's board";
    done.szEnumeratedAs = "3A70:4623 product \"O'Brien's\" serial 00000000002A";
    // The record passed in is the one BeginBoard filled, so it still carries the id of its row.
    ASSERT_EQ(store->FinishBoard(done), STORE_OK) << store->LastError();
    run.nPassed = 0;
    run.nFailed = 1;
    run.qwEndMs = 1798000009000;
    ASSERT_EQ(store->FinishRun(run), STORE_OK);

    // Opened under another station name on purpose: szStation in the rows must be the station that
    // wrote them, not the one that reads them.
    auto reader = OpenStore("other");
    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(reader->ListBoards(0, boards), STORE_OK);
    ASSERT_EQ(boards.size(), 2u);
    // Rows come in the order the boards were begun, so index 0 is the finished board and index 1
    // the cut one. The reference points into the vector that the later ListBoards call refills, so
    // r must not be used after that call.
    const BOARD_RECORD& r = boards[0];
    EXPECT_EQ(r.qwBoardId, done.qwBoardId);
    EXPECT_EQ(r.qwRunId, run.qwRunId);
    EXPECT_EQ(r.szStation, "line-3");
    EXPECT_EQ(r.szPlace, "1-4.2");
    EXPECT_EQ(r.qwSerial, 0x10u);
    EXPECT_TRUE(r.bSerialFromCounter);
    EXPECT_EQ(r.wVidBefore, 0x3A70);
    EXPECT_EQ(r.wPidBefore, 0x4620);
    EXPECT_EQ(r.wVidAfter, 0x1234);
    EXPECT_EQ(r.wPidAfter, 0x5678);
    EXPECT_EQ(r.szEepromType, "24C02");
    EXPECT_EQ(r.szWrittenSha256, done.szWrittenSha256);
    EXPECT_EQ(r.szEnumeratedAs, done.szEnumeratedAs);
    EXPECT_EQ(boards[1].szEnumeratedAs, "");
    EXPECT_EQ(r.szBackupSha256, done.szBackupSha256);
    EXPECT_EQ(r.szBackupPath, done.szBackupPath);
    EXPECT_EQ(r.qwStartMs, 1798000001000);
    EXPECT_EQ(r.qwEndMs, 1798000003456);
    EXPECT_EQ(r.nResult, BOARD_FAILED);
    EXPECT_EQ(r.szError, done.szError);
    // A board that was begun but never finished reads as BOARD_UNFINISHED with end time 0, yet it
    // already holds its serial, 0x11, the one after the first board's 0x10.
    EXPECT_EQ(boards[1].nResult, BOARD_UNFINISHED);
    EXPECT_EQ(boards[1].qwEndMs, 0);
    EXPECT_EQ(boards[1].qwSerial, 0x11u);

    // The lower bound is inclusive: the cut board started at exactly 1798000002000 and is listed,
    // while the other started 1000 ms earlier and is not. The size of 1 also shows that the call
    // replaces the vector's contents instead of adding to them.
    ASSERT_EQ(reader->ListBoards(1798000002000, boards), STORE_OK);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].szPlace, "1-4.3");

    std::vector<RUN_RECORD> runs;
    ASSERT_EQ(reader->ListRuns(0, runs), STORE_OK);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].szStation, "line-3");
    EXPECT_EQ(runs[0].qwSerialStart, 0x10u);
    EXPECT_EQ(runs[0].nFailed, 1);
    EXPECT_EQ(runs[0].qwEndMs, 1798000009000);
}

// A board that got no serial (the server stayed away, its lock could not be had) is
// one failed row with its reason, written nothing, and counted in its run.
TEST_P(RecordStoreContract, AnUntouchedBoardIsRecordedFailedAndCounted)
{
    auto store = OpenStore("line-2");
    RUN_RECORD run = Run(true, 0x40);
    ASSERT_EQ(store->StartRun(run), STORE_OK);
    BOARD_RECORD untouched = Board("1-4.1");
    untouched.szError = "no serial number: the record server stayed away; nothing written";
    // One call stands in for both BeginBoard and FinishBoard: it sets the id and the failed result
    // on the caller's record and needs no later finish.
    ASSERT_EQ(store->RecordUntouchedBoard(run.qwRunId, untouched), STORE_OK) << store->LastError();
    EXPECT_GT(untouched.qwBoardId, 0);
    EXPECT_EQ(untouched.nResult, BOARD_FAILED);

    // Its serial was never taken: the next board gets the run's first.
    BOARD_RECORD next = Board("1-4.2");
    ASSERT_EQ(store->BeginBoard(run.qwRunId, true, next), STORE_OK);
    EXPECT_EQ(next.qwSerial, 0x40u);

    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(OpenStore("other")->ListBoards(0, boards), STORE_OK);
    ASSERT_EQ(boards.size(), 2u);
    const BOARD_RECORD& r = boards[0];
    EXPECT_EQ(r.qwBoardId, untouched.qwBoardId);
    EXPECT_EQ(r.qwRunId, run.qwRunId);
    EXPECT_EQ(r.szStation, "line-2");
    EXPECT_EQ(r.szPlace, "1-4.1");
    EXPECT_EQ(r.nResult, BOARD_FAILED);
    EXPECT_EQ(r.szError, untouched.szError);
    // No serial was taken, so the row says 0 and not from the counter. That keeps it apart from
    // rows whose counter serial is spent.
    EXPECT_FALSE(r.bSerialFromCounter);
    EXPECT_EQ(r.qwSerial, 0u);
    // What the caller saw on the board beforehand is kept; the fields for what came after stay
    // zero or empty, because nothing was written.
    EXPECT_EQ(r.wVidBefore, 0x3A70);
    EXPECT_EQ(r.wVidAfter, 0);
    EXPECT_TRUE(r.szWrittenSha256.empty());
    EXPECT_TRUE(r.szBackupPath.empty());
    // The test set neither time, so nonzero values show that the store fills both in.
    EXPECT_NE(r.qwStartMs, 0);
    EXPECT_NE(r.qwEndMs, 0);
    // Starting at -1 keeps a count that was never filled in from passing as a true 0.
    int passed = -1, failed = -1;
    // FinishRun was not called, so the failure has to be counted when the board is recorded, not
    // when the run ends.
    ASSERT_TRUE(m_pBackend->RunCounts(run.qwRunId, passed, failed));
    EXPECT_EQ(passed, 0);
    EXPECT_EQ(failed, 1);
}

// A run cut off before its end (kill -9, power loss) counts what its boards became, in
// its own row and wherever a run is listed; a final row stored twice counts once.
TEST_P(RecordStoreContract, ACutOffRunStillCountsTrue)
{
    auto store = OpenStore();
    RUN_RECORD run = Run(true, 0x900);
    ASSERT_EQ(store->StartRun(run), STORE_OK);
    // The records are kept because FinishBoard needs the ids that BeginBoard writes into them.
    std::vector<BOARD_RECORD> boards(4);
    for (size_t i = 0; i < boards.size(); ++i) {
        boards[i] = Board("p" + std::to_string(i));
        ASSERT_EQ(store->BeginBoard(run.qwRunId, true, boards[i]), STORE_OK);
    }
    const int results[] = {BOARD_PASSED, BOARD_PASSED, BOARD_FAILED};  // the fourth stays unfinished
    for (size_t i = 0; i < 3; ++i) {
        boards[i].nResult = results[i];
        ASSERT_EQ(store->FinishBoard(boards[i]), STORE_OK) << store->LastError();
    }
    // Stores the first board's passed result a second time. A store that simply added one per call
    // would now count three passed boards instead of two.
    ASSERT_EQ(store->FinishBoard(boards[0]), STORE_OK);
    BOARD_RECORD untouched = Board("p9");
    untouched.szError = "the board's lock could not be had";
    ASSERT_EQ(store->RecordUntouchedBoard(run.qwRunId, untouched), STORE_OK);
    store.reset();  // cut off: no FinishRun

    int passed = -1, failed = -1;
    ASSERT_TRUE(m_pBackend->RunCounts(run.qwRunId, passed, failed));
    // Two passed are p0 and p1; two failed are p2 and the untouched p9. The unfinished p3 counts
    // as neither.
    EXPECT_EQ(passed, 2);
    EXPECT_EQ(failed, 2);
    auto reader = m_pBackend->Make("reader", RECORD_READ);
    ASSERT_EQ(reader->Open(), STORE_OK) << reader->LastError();
    std::vector<RUN_RECORD> runs;
    ASSERT_EQ(reader->ListRuns(0, runs), STORE_OK);
    ASSERT_EQ(runs.size(), 1u);
    // An end time of 0 is what marks the run as cut off; its counts are right all the same.
    EXPECT_EQ(runs[0].qwEndMs, 0);
    EXPECT_EQ(runs[0].nPassed, 2);
    EXPECT_EQ(runs[0].nFailed, 2);
}

TEST_P(RecordStoreContract, ThreadsAndConnectionsNeverShareASerial)
{
    auto setup = OpenStore();
    // Both runs start at the same serial, so the four threads compete for the same numbers
    // throughout.
    RUN_RECORD runA = Run(true, 0x500), runB = Run(true, 0x500);
    ASSERT_EQ(setup->StartRun(runA), STORE_OK);
    ASSERT_EQ(setup->StartRun(runB), STORE_OK);
    auto other = OpenStore("bench-2");
    constexpr int kPerThread = 15;
    // Sized before the threads start. Each thread appends only to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<uint64_t>> taken(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // The two tests pair the threads crosswise: 0 uses setup with run A, 1 other with A, 2
            // setup with B, 3 other with B. So each store is shared by two threads and each run is
            // fed over two connections.
            IRecordStore& store = t % 2 == 0 ? *setup : *other;
            const int64_t run = t < 2 ? runA.qwRunId : runB.qwRunId;
            for (int i = 0; i < kPerThread; ++i) {
                BOARD_RECORD b = Board("t" + std::to_string(t));
                // A failed call is not reported from the thread; it leaves the total short of 60,
                // which the count check below catches.
                if (store.BeginBoard(run, true, b) == STORE_OK)
                    taken[size_t(t)].push_back(b.qwSerial);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::set<uint64_t> all;
    size_t count = 0;
    for (const auto& v : taken) {
        count += v.size();
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(count, size_t(4 * kPerThread));
    EXPECT_EQ(all.size(), count);
    EXPECT_EQ(*all.begin(), 0x500u);
    // Sixty distinct serials with the lowest at 0x500 and the highest at 0x500 + 59 = 0x53B leave
    // no room for gaps, so contention must not waste numbers either.
    EXPECT_EQ(*all.rbegin(), 0x500u + 4 * kPerThread - 1);
}

// A process that takes serials and is killed -9 at random moments (in the middle of a
// transaction, between the serial and the board's end, while idle): every serial it
// reported as taken is recorded as spent, and no serial is ever reported twice.
TEST_P(RecordStoreContract, KilledProcessesNeverGiveASerialTwice)
{
    // Makes the schema first, so the kills fall on serial taking and not on the making of the
    // record.
    OpenStore();
    // A fixed seed gives the same delays on every run of the test; where in the helper's work a
    // kill lands still varies.
    std::mt19937 random(4620);
    std::vector<uint64_t> reported;
    const char* const kModes[] = {"loop", "die-after-begin", "die-after-finish"};
    for (int round = 0; round < 9; ++round) {
        CChildProcess child;
        ASSERT_TRUE(child.Start({VTQ_STORE_HELPER, m_pBackend->Location(), "100", kModes[round % 3]}));
        std::string line;
        // The helper's first line says it is ready; a self-killing helper may print more first.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + random() % 60);
        bool alive = true;
        // The deadline lies 5 to 64 ms ahead and is checked between lines, so a slow ReadLine can
        // overrun it.
        while (alive && std::chrono::steady_clock::now() < until) {
            // No further line came, as when a helper in one of the die modes has ended itself. The
            // kill below is then skipped.
            if (!child.ReadLine(line, 2000)) {
                alive = false;
                break;
            }
            // Searching backwards from position 0 makes this a test for the prefix. The seven
            // characters of "serial " are cut off and the rest is read as hexadecimal, so "serial
            // 00000000002A" gives 0x2A.
            if (line.rfind("serial ", 0) == 0)
                reported.push_back(std::stoull(line.substr(7), nullptr, 16));
        }
        if (alive)
            child.Kill(VTQ_TEST::kKillSignal);
        // Lines written before the kill may still wait in the pipe. Those serials were reported
        // too, and leaving them out would hide a number given twice.
        while (child.ReadLine(line, 2000))
            if (line.rfind("serial ", 0) == 0)
                reported.push_back(std::stoull(line.substr(7), nullptr, 16));
        const int code = child.Wait();
        // The signal must be what ended the helper, in all three modes; with signal 9 the code is
        // 137. A normal exit would mean that the round tested no kill.
        ASSERT_EQ(code, 128 + VTQ_TEST::kKillSignal) << "round " << round;
    }
    auto store = OpenStore();
    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(store->ListBoards(0, boards), STORE_OK);
    std::set<uint64_t> recorded;
    for (const auto& b : boards) {
        ASSERT_TRUE(b.bSerialFromCounter);
        EXPECT_TRUE(recorded.insert(b.qwSerial).second) << "serial recorded twice: " << std::hex << b.qwSerial;
    }
    // The comparison goes one way only. A process can die after its serial is stored and before it
    // prints it, so recorded may hold more than reported, never less.
    const std::set<uint64_t> distinct(reported.begin(), reported.end());
    EXPECT_EQ(distinct.size(), reported.size()) << "a serial was handed out twice";
    for (uint64_t s : reported)
        EXPECT_TRUE(recorded.count(s)) << "handed out but not recorded: " << std::hex << s;
    // Without this the checks above would pass on no data at all.
    EXPECT_FALSE(reported.empty());
    // The killed processes left boards unfinished, and those keep their serials.
    EXPECT_TRUE(std::any_of(boards.begin(), boards.end(), [](const auto& b) { return b.nResult == BOARD_UNFINISHED; }));
}

// BackendName supplies the last part of each test's name, which gtest requires to be unique within
// the suite.
INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreContract, testing::ValuesIn(StoreBackends()), BackendName);

}  // namespace

}  // namespace VTQ_TEST
