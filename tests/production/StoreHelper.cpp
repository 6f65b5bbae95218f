// A second process for the record store tests: takes serial numbers from a store
// (any --db value) as fast as it can and prints each once BeginBoard has returned,
// so that the test can kill it -9 at any moment and compare what it was told.
//   vtq_store_helper LOCATION START_HEX MODE
// MODE: loop (until killed), die-after-begin or die-after-finish (kills itself -9
// right after the Nth board's BeginBoard or FinishBoard, N from the process id), or
// once@MS: waits until the Unix time MS (milliseconds), so that many helpers open the
// store at the same moment, then records one passed board and exits 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "production/RecordStores.h"
#include "production/RecordTime.h"
#include "tests/support/TestSystem.h"

using namespace VTQ_PRODUCTION;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vtq_store_helper LOCATION START_HEX MODE\n");
        return 2;
    }
    const std::string mode = argv[3];
    const bool once = mode.rfind("once@", 0) == 0;
    if (once) {
        const int64_t at = std::strtoll(mode.c_str() + 5, nullptr, 10);
        while (NowUnixMs() < at)
            usleep(200);
    }
    auto store = MakeRecordStore(argv[1], once ? "once" : "killed");
    if (store->Open() != STORE_OK) {
        std::fprintf(stderr, "%s\n", store->LastError().c_str());
        return 5;
    }
    RUN_RECORD run;
    run.szImagePath = "helper.bin";
    run.szEepromType = "24C02";
    run.bSerialFromCounter = true;
    run.qwSerialStart = std::strtoull(argv[2], nullptr, 16);
    if (store->StartRun(run) != STORE_OK) {
        std::fprintf(stderr, "%s\n", store->LastError().c_str());
        return 5;
    }
    const int dieAt = 1 + static_cast<int>(getpid() % 7);
    for (int n = 1; n < 100000; ++n) {
        BOARD_RECORD board;
        board.szPlace = "helper";
        board.szEepromType = "24C02";
        if (store->BeginBoard(run.qwRunId, true, board) != STORE_OK) {
            std::fprintf(stderr, "%s\n", store->LastError().c_str());
            return 5;
        }
        if (mode == "die-after-begin" && n == dieAt)
            VTQ_TEST::DieAtOnce();
        std::printf("serial %012llX\n", static_cast<unsigned long long>(board.qwSerial));
        std::fflush(stdout);
        board.nResult = BOARD_PASSED;
        if (store->FinishBoard(board) != STORE_OK) {
            std::fprintf(stderr, "%s\n", store->LastError().c_str());
            return 5;
        }
        if (mode == "die-after-finish" && n == dieAt)
            VTQ_TEST::DieAtOnce();
        if (once)
            return 0;
    }
    return 0;
}
