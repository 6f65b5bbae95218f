// Wall time of production programming on the simulated bench, every report taking the
// wire latency (default 1 ms): a 24C16 write+verify as the window does it (every byte,
// 5 ms pauses after each byte written and read) against `program`'s path (backup read
// without pauses, only the bytes that differ, full read-back), on a blank board and on
// one that already holds the image, with and without lean transfers; then 1, 2, 4 and
// 8 boards programmed at once against 8 boards one after another.
//
// Usage: vtq_bench_production [--latency-us N]   (also VTQ_BENCH_LATENCY_US)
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

constexpr uint32_t kSize = 2048;  // 24C16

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
    void BoardDone(const BOARD_RECORD& b) override {
        if (b.nResult != BOARD_PASSED) std::fprintf(stderr, "board %s failed: %s\n", b.szPlace.c_str(), b.szError.c_str());
    }
    void Note(const std::string&) override {}
};

// A bench of `boards` blank 24C16 chips at the given wire latency.
std::unique_ptr<VTQ_SIM::CSimHidBackend> MakeBench(int boards, uint32_t latencyUs) {
    auto sim = std::make_unique<VTQ_SIM::CSimHidBackend>(VTQ_COMMON::CSystemClock::Instance());
    sim->SetRecording(false);
    sim->SetLatencyUs(latencyUs);
    for (int i = 0; i < boards; ++i) {
        VTQ_SIM::SIM_DEVICE_CONFIG config;
        config.wVID = 0x3A70;
        config.wPID = 0x4620;
        config.strSerial = "B" + std::to_string(i + 1);
        config.Chip.dwEepromSize = kSize;
        config.bAnnounce = false;
        sim->AddDevice(config);
    }
    return sim;
}

// The default image, erased up to the 24C16's size, as `write --size 24C16` sends it.
std::vector<uint8_t> BenchImage() {
    auto state = std::make_unique<VTQ_IMAGE::CImageState>();
    state->LoadDefaultImage();
    std::vector<uint8_t> image(state->m_btLoadBuf, state->m_btLoadBuf + state->m_dwImageSize);
    image.resize(kSize, 0xFF);
    return image;
}

double Seconds(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// The window's write+verify: every byte, the 5 ms pauses, then the read-back.
double Described(uint32_t latencyUs, const std::vector<uint8_t>& image) {
    auto sim = MakeBench(1, latencyUs);
    USB46XX_MGR::USB46XX_DEPS deps;
    deps.pBackend = sim.get();
    USB46XX_MGR::CUsb46xxMgr device(deps);
    device.SetCheckDeviceId(0);
    VTQ_TRANSFER::CLogManager log;
    CQuietUi ui;
    VTQ_TRANSFER::CTransferMgr transfer(device, log, ui);
    VTQ_TRANSFER::TRANSFER_SETTINGS settings;
    settings.wSelVID = 0x3A70;
    settings.wSelPID = 0x4620;
    settings.btReportId = 1;
    auto state = std::make_unique<VTQ_IMAGE::CImageState>();
    state->m_dwImageSize = kSize;
    std::vector<uint8_t> full(VTQ_IMAGE::kRomBufferSize, 0xFF);
    std::copy(image.begin(), image.end(), full.begin());
    const auto t0 = Steady::now();
    const int r = transfer.WriteDataToEEPROM(settings, full.data(), static_cast<uint32_t>(full.size()), *state);
    if (r != 0) std::fprintf(stderr, "described write+verify failed: %d\n", r);
    return Seconds(t0);
}

// `program` over `boards` boards, `parallel` at once; with `twice` the first run
// fills the boards and the second (timed) finds the image there already.
double Program(uint32_t latencyUs, const std::vector<uint8_t>& image, int boards, int parallel, bool lean,
               bool twice, const std::string& dir) {
    auto sim = MakeBench(boards, latencyUs);
    USBHID_MGR::CUsbHidMgr hid(sim.get(), nullptr);
    hid.SetLean(lean);
    std::filesystem::remove(dir + "/bench.db");
    CSqliteRecordStore store(dir + "/bench.db", "bench");
    if (store.Open() != STORE_OK) {
        std::fprintf(stderr, "%s\n", store.LastError().c_str());
        return 0;
    }
    CQuietOutput output;
    PROGRAM_SETTINGS settings;
    settings.vImage = image;
    settings.dwSize = kSize;
    settings.szEepromType = "24C16";
    settings.nCount = boards;
    settings.nParallel = parallel;
    settings.szBackupDir = dir + "/backups";
    settings.dwPollMs = 5;
    std::atomic<bool> stop{false};
    double seconds = 0;
    for (int pass = twice ? 0 : 1; pass < 2; ++pass) {
        CProgramMgr mgr(hid, *sim, nullptr, store, output);
        RUN_RECORD run;
        store.StartRun(run);
        PROGRAM_SUMMARY summary;
        const auto t0 = Steady::now();
        mgr.Run(settings, run, stop, summary);
        seconds = Seconds(t0);
        if (summary.nPassed != boards) std::fprintf(stderr, "only %d of %d boards passed\n", summary.nPassed, boards);
    }
    return seconds;
}

void Line(const char* name, double seconds, double reference, const char* of, double goal) {
    std::printf("%-44s %8.2f s  %6.1f %% of %s", name, seconds, 100.0 * seconds / reference, of);
    if (goal > 0) std::printf("  (goal <= %.0f %%: %s)", goal, 100.0 * seconds / reference <= goal ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t latencyUs = 1000;
    if (const char* env = std::getenv("VTQ_BENCH_LATENCY_US")) latencyUs = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
    if (argc == 3 && std::string(argv[1]) == "--latency-us") latencyUs = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    std::string error;
    const std::string dir = VTQ_TEST::MakeTempTree("vtq-bench-production", error);
    if (dir.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> image = BenchImage();
    std::printf("24C16, %u us per report; the image: the default image erased to 2048 bytes\n", latencyUs);

    const double described = Described(latencyUs, image);
    std::printf("%-44s %8.2f s\n", "write+verify as described (every byte, 5 ms)", described);
    const double blank = Program(latencyUs, image, 1, 1, false, false, dir);
    Line("program, blank board", blank, described, "described", 65);
    Line("program, board holds the image", Program(latencyUs, image, 1, 1, false, true, dir), described, "described", 0);
    Line("program --lean, blank board", Program(latencyUs, image, 1, 1, true, false, dir), described, "described", 42);
    Line("program --lean, board holds the image", Program(latencyUs, image, 1, 1, true, true, dir), described,
         "described", 0);
    for (int n : {2, 4, 8}) {
        const std::string name = "program, " + std::to_string(n) + " blank boards at once";
        Line(name.c_str(), Program(latencyUs, image, n, n, false, false, dir), blank, "one board", n == 8 ? 130 : 0);
    }
    const double sequential = Program(latencyUs, image, 8, 1, false, false, dir);
    Line("program, 8 blank boards one after another", sequential, blank, "one board", 0);
    VTQ_TEST::RemoveTempTree(dir, error);
    return 0;
}
