// Serial numbers handed out per second by the PostgreSQL record when 1, 4 and 16
// stations ask at once. Each station is a connection of its own with a run of its own,
// all counting from the same start, as a line's stations do; every serial is one
// transaction under the shared row lock. The server is a fresh local one with its
// durable settings (fsync on), started by the test harness.
//   vtq_bench_pg_serials [--seconds S]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "production/PgConnection.h"
#include "production/PgRecordStore.h"
#include "tests/pg/PgTestServer.h"

using namespace VTQ_PRODUCTION;

namespace {

struct ROUND {
    int nStations = 0;
    long nSerials = 0;
    double dSeconds = 0;
    // Stays false until a round has run to its end, so a round that returns early during setup
    // also makes RunServer stop.
    bool bUnique = false;
};

// Opens all stores and starts all runs before the first thread exists, so connection setup stays
// out of the timed span.
ROUND RunRound(const VTQ_TEST::CPgTestServer& server, const std::string& db, int nStations, double dSeconds)
{
    ROUND round;
    round.nStations = nStations;
    std::vector<std::unique_ptr<CPgRecordStore>> stores;
    std::vector<RUN_RECORD> runs(static_cast<size_t>(nStations));
    for (int s = 0; s < nStations; ++s) {
        PG_STORE_OPTIONS o;
        o.szConnString = server.ConnInfo(db);
        o.szStation = "bench-" + std::to_string(s);
        // Each station needs a journal file of its own, as the stores work at the same time.
        o.szJournalPath = server.Directory() + "/journal-" + std::to_string(s) + ".db";
        stores.push_back(std::make_unique<CPgRecordStore>(o));
        if (stores.back()->Open() != STORE_OK) {
            std::fprintf(stderr, "%s\n", stores.back()->LastError().c_str());
            return round;
        }
        runs[size_t(s)].bSerialFromCounter = true;
        runs[size_t(s)].qwSerialStart = 0x100000;
        runs[size_t(s)].szEepromType = "24C02";
        if (stores.back()->StartRun(runs[size_t(s)]) != STORE_OK)
            return round;
    }
    // The threads wait on bGo until all of them have been created; otherwise the first stations
    // would hand out serials before the clock starts.
    std::atomic<bool> bGo{false}, bStop{false};
    // Sized once and not resized afterwards: each thread appends only to its own inner vector, so
    // no lock is needed, and the totals are read after the joins.
    std::vector<std::vector<uint64_t>> taken(static_cast<size_t>(nStations));
    std::vector<std::thread> threads;
    for (int s = 0; s < nStations; ++s) {
        // The index is captured by value because the loop changes s while the threads are running;
        // everything else is shared by reference.
        threads.emplace_back([&, s] {
            while (!bGo)
                std::this_thread::yield();
            while (!bStop) {
                BOARD_RECORD b;
                b.szPlace = "bench";
                b.szEepromType = "24C02";
                // A station that gets an error ends its loop and keeps the serials it has taken so
                // far; the others carry on.
                if (stores[size_t(s)]->BeginBoard(runs[size_t(s)].qwRunId, true, b) != STORE_OK)
                    return;
                taken[size_t(s)].push_back(b.qwSerial);
            }
        });
    }
    const auto tStart = std::chrono::steady_clock::now();
    bGo = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
    bStop = true;
    for (auto& t : threads)
        t.join();
    // Read after the joins: a station finishes the board it is on when bStop is set, and that
    // serial counts, so its time has to count too.
    round.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    std::set<uint64_t> all;
    for (const auto& v : taken) {
        round.nSerials += static_cast<long>(v.size());
        all.insert(v.begin(), v.end());
    }
    // The set drops repeats. If the stations took 900 serials in total and the set holds 899, one
    // was given twice.
    round.bUnique = static_cast<long>(all.size()) == round.nSerials;
    return round;
}

// One server, three rounds; false when a serial was given twice.
bool RunServer(bool bDurable, double dSeconds)
{
    VTQ_TEST::CPgTestServer server;
    VTQ_TEST::CPgTestServer::OPTIONS options;
    options.bDurable = bDurable;
    std::string why;
    // Being unable to start a server is a skip and not a failure, so the program still exits with
    // 0 on a machine without PostgreSQL.
    if (!server.Start(options, why)) {
        std::printf("PostgreSQL serial benchmark skipped: no server could be started: %s\n", why.c_str());
        return true;
    }
    std::printf("PostgreSQL record, local server with fsync %s: serial numbers handed out per second (%.0f s each)\n",
                bDurable ? "on (as a line runs it)" : "off (the tool's and the protocol's own cost)", dSeconds);
    int nRound = 0;
    for (int nStations : {1, 4, 16}) {
        // Each round gets a new database (bench1, bench2, bench3), so no round continues the
        // serial counter of the one before.
        const std::string db = "bench" + std::to_string(++nRound);
        if (!server.CreateDatabase(db, why)) {
            std::printf("cannot create the database: %s\n", why.c_str());
            return false;
        }
        const ROUND r = RunRound(server, db, nStations, dSeconds);
        // The division is guarded because a round that returned early has a time of zero.
        std::printf("  %2d station(s): %7ld serials in %.2f s = %8.1f serials/s%s\n", r.nStations, r.nSerials,
                    r.dSeconds, r.dSeconds > 0 ? double(r.nSerials) / r.dSeconds : 0.0,
                    r.bUnique ? ", all unique" : ", SERIAL GIVEN TWICE");
        if (!r.bUnique)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    double dSeconds = 3;
    // Stops one short of the end so that argv[i + 1] is always an argument; a trailing --seconds
    // without a value is ignored, and the last one given wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            dSeconds = std::atof(argv[i + 1]);
    // The run with fsync off starts only if the durable one succeeded or was skipped.
    const bool bOk = RunServer(true, dSeconds) && RunServer(false, dSeconds);
    return bOk ? 0 : 1;
}
