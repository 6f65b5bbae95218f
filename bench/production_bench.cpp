// Wall time of writing on the simulated bench, every report taking the wire latency
// (default 1 ms): a 24C16 write+verify as the window does it (every byte, 5 ms pauses
// after each byte written and read) against the fast path of `write` and of `program`
// (backup read without pauses, only the bytes that differ, full read-back), on a blank
// board and on one that already holds the image, with and without lean transfers;
// then 1, 2, 4 and 8 boards programmed at once against 8 boards one after another.
//
// Usage: vtq_bench_production [--latency-us N] [--many]   (also VTQ_BENCH_LATENCY_US; --many:
// only the many boards at once)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "devlib/Usb46xxMgr.h"
#include "image/ImageState.h"
#include "production/ProgramMgr.h"
#include "production/SqliteRecordStore.h"
#include "sim/SimHidBackend.h"
#include "tests/support/TempTree.h"
#include "transfer/TransferMgr.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace VTQ_PRODUCTION;

constexpr uint32_t kSize = VTQ_SIM::kEeprom24C16Size;

class CQuietUi final : public VTQ_TRANSFER::ITransferUi {
public:
    void ShowTableMessage(int, int) override {}
    void ShowTextMessage(const std::string&) override {}
    void ShowReadProgress(int, const std::string&) override {}
    void ShowWriteProgress(int, const std::string&) override {}
    void ProcessPendingMessages() override {}
};

class CQuietOutput final : public IProgramOutput {
public:
    void BoardDone(const BOARD_RECORD& b) override
    {
        if (b.nResult != BOARD_PASSED)
            std::fprintf(stderr, "board %s failed: %s\n", b.szPlace.c_str(), b.szError.c_str());
    }
    void Note(const std::string&) override {}
};

VTQ_COMMON::IClock& System() { return VTQ_COMMON::CSystemClock::Instance(); }

// What one measured run spent: the reports on the simulated wire and the tool's pauses.
std::atomic<uint64_t> g_nReports{0};
std::atomic<uint64_t> g_nPauseMs{0};

void ResetCounts()
{
    g_nReports = 0;
    g_nPauseMs = 0;
}

// The simulated wire's clock: a report takes its latency and no more. A plain sleep
// wakes up 10 to 25 % late at 1 ms on a loaded machine, which would charge every report
// more than the wire time the figures are about; this one sleeps to shortly before the
// end and waits out the rest. The sim sleeps on it once per report: it counts them.
// Many boards at once would spin a core each: their runs sleep the whole latency
// (g_dwSpinUs 0), and are compared with one board on the same clock.
std::atomic<uint32_t> g_dwSpinUs{300};

class CWireClock final : public VTQ_COMMON::IClock {
public:
    uint64_t NowMs() override { return System().NowMs(); }
    uint64_t NowUs() override { return System().NowUs(); }
    void SleepMs(uint32_t ms) override { System().SleepMs(ms); }
    void SleepUs(uint32_t us) override
    {
        ++g_nReports;
        const uint32_t spinUs = g_dwSpinUs;
        const uint64_t end = NowUs() + us;
        if (us > spinUs)
            System().SleepUs(us - spinUs);
        while (NowUs() < end) {}
    }
};

// The tool's clock: the system's, adding up the pauses it sleeps.
class CPauseClock final : public VTQ_COMMON::IClock {
public:
    uint64_t NowMs() override { return System().NowMs(); }
    uint64_t NowUs() override { return System().NowUs(); }
    void SleepMs(uint32_t ms) override
    {
        g_nPauseMs += ms;
        System().SleepMs(ms);
    }
    void SleepUs(uint32_t us) override { System().SleepUs(us); }
};

CWireClock g_WireClock;
CPauseClock g_PauseClock;

// The floor of the last measured run: its reports at `latencyUs` each plus its pauses.
double FloorSeconds(uint32_t latencyUs)
{
    return (double(g_nReports.load()) * latencyUs / 1000.0 + double(g_nPauseMs.load())) / 1000.0;
}

// A bench of `boards` blank chips (24C16 unless told) at the given wire latency.
std::unique_ptr<VTQ_SIM::CSimHidBackend> MakeBench(int boards, uint32_t latencyUs, uint32_t size = kSize)
{
    auto sim = std::make_unique<VTQ_SIM::CSimHidBackend>(g_WireClock);
    sim->SetRecording(false);
    sim->SetLatencyUs(latencyUs);
    for (int i = 0; i < boards; ++i) {
        VTQ_SIM::SIM_DEVICE_CONFIG config;
        config.wVID = 0x3A70;
        config.wPID = 0x4620;
        config.strSerial = "B" + std::to_string(i + 1);
        config.Chip.dwEepromSize = size;
        config.bAnnounce = false;
        sim->AddDevice(config);
    }
    return sim;
}

// The default image, erased up to the 24C16's size, as `write --size 24C16` sends it.
std::vector<uint8_t> BenchImage()
{
    auto state = std::make_unique<VTQ_IMAGE::CImageState>();
    state->LoadDefaultImage();
    std::vector<uint8_t> image(state->m_btLoadBuf, state->m_btLoadBuf + state->m_dwImageSize);
    image.resize(kSize, 0xFF);
    return image;
}

double Seconds(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// One board through the transfer workflows, as the window and `write` run them.
struct WORKFLOW_RIG {
    std::unique_ptr<VTQ_SIM::CSimHidBackend> pSim;
    std::unique_ptr<USB46XX_MGR::CUsb46xxMgr> pDevice;
    VTQ_TRANSFER::CLogManager Log;
    CQuietUi Ui;
    std::unique_ptr<VTQ_TRANSFER::CTransferMgr> pTransfer;
    VTQ_TRANSFER::TRANSFER_SETTINGS Settings;
    std::unique_ptr<VTQ_IMAGE::CImageState> pState = std::make_unique<VTQ_IMAGE::CImageState>();
    std::vector<uint8_t> vFull = std::vector<uint8_t>(VTQ_IMAGE::kRomBufferSize, 0xFF);

    WORKFLOW_RIG(uint32_t latencyUs, const std::vector<uint8_t>& image) : pSim(MakeBench(1, latencyUs))
    {
        USB46XX_MGR::USB46XX_DEPS deps;
        deps.pBackend = pSim.get();
        deps.pClock = &g_PauseClock;
        pDevice = std::make_unique<USB46XX_MGR::CUsb46xxMgr>(deps);
        pDevice->SetCheckDeviceId(0);
        pTransfer = std::make_unique<VTQ_TRANSFER::CTransferMgr>(*pDevice, Log, Ui);
        Settings.wSelVID = 0x3A70;
        Settings.wSelPID = 0x4620;
        Settings.btReportId = 1;
        pState->m_dwImageSize = kSize;
        pState->m_dwReadRomSize = kSize;
        std::copy(image.begin(), image.end(), vFull.begin());
    }
    int Write()
    {
        pState->m_dwImageSize = kSize;
        return pTransfer->WriteDataToEEPROM(Settings, vFull.data(), static_cast<uint32_t>(vFull.size()), *pState);
    }
};

// The window's write+verify: every byte, the 5 ms pauses, then the read-back.
double Described(uint32_t latencyUs, const std::vector<uint8_t>& image)
{
    WORKFLOW_RIG rig(latencyUs, image);
    ResetCounts();
    const auto t0 = Steady::now();
    const int r = rig.Write();
    if (r != 0)
        std::fprintf(stderr, "described write+verify failed: %d\n", r);
    return Seconds(t0);
}

// `write` as the CLI runs it: the times the CLI sets (read pause 0, write pause 5 ms),
// the backup read, only the bytes that differ, the full read-back; with `twice` the
// board holds the image already.
double WriteCommand(uint32_t latencyUs, const std::vector<uint8_t>& image, bool lean, bool twice)
{
    WORKFLOW_RIG rig(latencyUs, image);
    rig.Settings.bRWTimeOverride = true;
    rig.Settings.nReadContinueSleep = 0;
    rig.Settings.nWriteContinueSleep = 5;
    rig.pDevice->SetLean(lean);
    if (twice && rig.Write() != 0)
        std::fprintf(stderr, "write: the first pass failed\n");
    ResetCounts();
    const auto t0 = Steady::now();
    VTQ_TRANSFER::WRITE_PLAN plan;
    plan.bChangedOnly = true;
    VTQ_TRANSFER::WRITE_OUTCOME outcome;
    rig.pState->m_dwImageSize = kSize;
    if (const int r = rig.pTransfer->WriteWithBackup(rig.Settings, rig.vFull.data(), *rig.pState, plan, outcome);
        r != 0)
        std::fprintf(stderr, "write failed: %d\n", r);
    return Seconds(t0);
}

// The window's Write EEPROM: the backup read without pauses, then the described
// write+verify of every byte with its 5 ms pauses.
double WindowWrite(uint32_t latencyUs, const std::vector<uint8_t>& image)
{
    WORKFLOW_RIG rig(latencyUs, image);
    ResetCounts();
    const auto t0 = Steady::now();
    VTQ_TRANSFER::WRITE_PLAN plan;
    plan.bQuietBackupRead = true;
    plan.bLogBackupRead = false;
    plan.bConfirmBackup = false;
    VTQ_TRANSFER::WRITE_OUTCOME outcome;
    rig.pState->m_dwImageSize = kSize;
    if (const int r = rig.pTransfer->WriteWithBackup(rig.Settings, rig.vFull.data(), *rig.pState, plan, outcome);
        r != 0)
        std::fprintf(stderr, "window write failed: %d\n", r);
    return Seconds(t0);
}

// `program` over `boards` boards, `parallel` at once; with `twice` the first run
// fills the boards and the second (timed) finds the image there already.
double Program(uint32_t latencyUs, const std::vector<uint8_t>& image, int boards, int parallel, bool lean, bool twice,
               const std::string& dir)
{
    const auto size = static_cast<uint32_t>(image.size());
    auto sim = MakeBench(boards, latencyUs, size);
    std::filesystem::remove(dir + "/bench.db");
    CSqliteRecordStore store(dir + "/bench.db", "bench");
    if (store.Open() != STORE_OK) {
        std::fprintf(stderr, "%s\n", store.LastError().c_str());
        return 0;
    }
    CQuietOutput output;
    PROGRAM_SETTINGS settings;
    settings.vImage = image;
    settings.dwSize = size;
    settings.szEepromType = size == kSize ? "24C16" : "24C02";
    settings.bLean = lean;
    // The times `program` takes from the CLI: no read pause, 5 ms after each byte written.
    settings.Transfer.bRWTimeOverride = true;
    settings.Transfer.nReadContinueSleep = 0;
    settings.Transfer.nWriteContinueSleep = 5;
    settings.nCount = boards;
    settings.nParallel = parallel;
    settings.szBackupDir = dir + "/backups";
    settings.dwPollMs = 5;
    std::atomic<bool> stop{false};
    double seconds = 0;
    for (int pass = twice ? 0 : 1; pass < 2; ++pass) {
        CProgramMgr mgr(*sim, &g_PauseClock, store, output);
        RUN_RECORD run;
        store.StartRun(run);
        PROGRAM_SUMMARY summary;
        ResetCounts();
        const auto t0 = Steady::now();
        mgr.Run(settings, run, stop, summary);
        seconds = Seconds(t0);
        if (summary.nPassed != boards)
            std::fprintf(stderr, "only %d of %d boards passed\n", summary.nPassed, boards);
    }
    return seconds;
}

// One figure against its reference; with `floor` (a single board against the described
// run), also the floor of both: reports times latency plus pauses, what the wire and
// the EEPROM cost without any cost of the tool's own.
void Line(const char* name, double seconds, double reference, const char* of, double goal, double floor = 0,
          double referenceFloor = 0)
{
    std::printf("%-44s %8.2f s  %6.1f %% of %s", name, seconds, 100.0 * seconds / reference, of);
    if (goal > 0)
        std::printf("  (goal <= %.0f %%: %s)", goal, 100.0 * seconds / reference <= goal ? "met" : "MISSED");
    if (floor > 0)
        std::printf("  [floor %.2f s, %.1f %% of the described floor]", floor, 100.0 * floor / referenceFloor);
    std::printf("\n");
    std::fflush(stdout);
}

// Many boards at once: 24C02 boards at half the latency, as a line of small boards, on
// a wire clock that sleeps the whole latency (one spinning core per board would measure
// the clock, not the tool), against one such board on the same clock.
int ManyBoards(uint32_t latencyUs, const std::vector<uint8_t>& image, const std::string& dir)
{
    g_dwSpinUs = 0;
    const uint32_t smallLatencyUs = latencyUs / 2;
    const std::vector<uint8_t> small(image.begin(), image.begin() + VTQ_SIM::kEeprom24C02Size);
    std::printf("24C02, %u us per report, sleeping wire clock\n", smallLatencyUs);
    const double one = Program(smallLatencyUs, small, 1, 1, false, false, dir);
    Line("program, one blank 24C02", one, one, "one board", 0);
    for (int n : {8, 32}) {
        const std::string name = "program, " + std::to_string(n) + " blank 24C02 at once";
        Line(name.c_str(), Program(smallLatencyUs, small, n, n, false, false, dir), one, "one board",
             n == 8 ? 110 : 120);
    }
    g_dwSpinUs = 300;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t latencyUs = 1000;
    if (const char* env = std::getenv("VTQ_BENCH_LATENCY_US"))
        latencyUs = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
    bool bManyOnly = false;  // --many: only the many boards at once
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--latency-us" && i + 1 < argc)
            latencyUs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (std::string(argv[i]) == "--many")
            bManyOnly = true;
    }
    std::string error;
    const std::string dir = VTQ_TEST::MakeTempTree("vtq-bench-production", error);
    if (dir.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> image = BenchImage();
    if (bManyOnly)
        return ManyBoards(latencyUs, image, dir);
    std::printf("24C16, %u us per report; the image: the default image erased to 2048 bytes\n", latencyUs);

    const double described = Described(latencyUs, image);
    const double describedFloor = FloorSeconds(latencyUs);
    std::printf("%-44s %8.2f s  [floor %.2f s: %llu reports, %llu ms of pauses]\n",
                "write+verify as described (every byte, 5 ms)", described, describedFloor,
                static_cast<unsigned long long>(g_nReports.load()), static_cast<unsigned long long>(g_nPauseMs.load()));
    struct SINGLE {
        const char* pszName;
        bool bProgram, bLean, bTwice;
        double dGoal;
    };
    const SINGLE singles[] = {
        {"write, blank board", false, false, false, 65},
        {"write, board holds the image", false, false, true, 0},
        {"write --lean, blank board", false, true, false, 42},
        {"write --lean, board holds the image", false, true, true, 0},
        {"program, blank board", true, false, false, 65},
        {"program, board holds the image", true, false, true, 0},
        {"program --lean, blank board", true, true, false, 42},
        {"program --lean, board holds the image", true, true, true, 0},
    };
    double blank = 0;
    for (const SINGLE& c : singles) {
        const double t = c.bProgram ? Program(latencyUs, image, 1, 1, c.bLean, c.bTwice, dir)
                                    : WriteCommand(latencyUs, image, c.bLean, c.bTwice);
        if (c.bProgram && !c.bLean && !c.bTwice)
            blank = t;
        Line(c.pszName, t, described, "described", c.dGoal, FloorSeconds(latencyUs), describedFloor);
    }
    const double window = WindowWrite(latencyUs, image);
    Line("the window's write with its backup", window, described, "described", 130, FloorSeconds(latencyUs),
         describedFloor);
    for (int n : {2, 4, 8}) {
        const std::string name = "program, " + std::to_string(n) + " blank boards at once";
        Line(name.c_str(), Program(latencyUs, image, n, n, false, false, dir), blank, "one board", n == 8 ? 110 : 0);
    }
    const double sequential = Program(latencyUs, image, 8, 1, false, false, dir);
    Line("program, 8 blank boards one after another", sequential, blank, "one board", 0);
    ManyBoards(latencyUs, image, dir);
    VTQ_TEST::RemoveTempTree(dir, error);
    return 0;
}
