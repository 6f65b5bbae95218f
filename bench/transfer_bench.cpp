// Wall time of a 24C16 read and write+verify on the simulated chip, next to the
// floor the protocol sets: every report costs the wire latency and every byte its
// pause. What lies above the floor is the tool's own cost (and the sleeps' overshoot,
// measured separately so that it can be told apart).
//
// Usage: vtq_bench_transfer [--latency-us N] [--report-type 0|1|2] [--size 24C02..24C16]
// The latency also comes from VTQ_BENCH_LATENCY_US; default 1000 us per report.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "devlib/Usb46xxMgr.h"
#include "image/ImageState.h"
#include "sim/SimHidBackend.h"
#include "transfer/TransferMgr.h"

namespace {

using Steady = std::chrono::steady_clock;

// Counts the reports that cross the wire; everything else passes through.
class CCountingBackend final : public USBHID_MGR::IHidBackend {
public:
    explicit CCountingBackend(USBHID_MGR::IHidBackend& inner) : m_Inner(inner) {}
    bool EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out) override {
        return m_Inner.EnumerateHidInterfaces(out);
    }
    USBHID_MGR::HidHandle Open(const std::string& path) override { return m_Inner.Open(path); }
    void Close(USBHID_MGR::HidHandle h) override { m_Inner.Close(h); }
    bool GetAttributes(USBHID_MGR::HidHandle h, uint16_t& vid, uint16_t& pid) override {
        return m_Inner.GetAttributes(h, vid, pid);
    }
    bool HasReportParser(USBHID_MGR::HidHandle h) override { return m_Inner.HasReportParser(h); }
    bool GetReportLengths(USBHID_MGR::HidHandle h, uint32_t& in, uint32_t& out) override {
        return m_Inner.GetReportLengths(h, in, out);
    }
    bool SetOutputReport(USBHID_MGR::HidHandle h, const uint8_t* data, size_t length) override {
        ++m_qwReports;
        return m_Inner.SetOutputReport(h, data, length);
    }
    bool GetInputReport(USBHID_MGR::HidHandle h, uint8_t* data, size_t length) override {
        ++m_qwReports;
        return m_Inner.GetInputReport(h, data, length);
    }
    bool ListUsbDeviceNames(std::vector<std::string>& out) override { return m_Inner.ListUsbDeviceNames(out); }
    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink) override {
        m_Inner.SetNoticeSink(std::move(sink));
    }
    int NotifyFd() override { return m_Inner.NotifyFd(); }
    void DispatchNotices() override { m_Inner.DispatchNotices(); }

    uint64_t m_qwReports = 0;

private:
    USBHID_MGR::IHidBackend& m_Inner;
};

// The system clock, summing the sleeps the device library asks for (the pauses).
class CCountingClock final : public VTQ_COMMON::IClock {
public:
    uint64_t NowMs() override { return m_Inner.NowMs(); }
    uint64_t NowUs() override { return m_Inner.NowUs(); }
    void SleepMs(uint32_t ms) override {
        m_qwSleptUs += uint64_t(ms) * 1000;
        if (ms != 0) ++m_qwSleeps;
        m_Inner.SleepMs(ms);
    }
    void SleepUs(uint32_t us) override {
        m_qwSleptUs += us;
        if (us != 0) ++m_qwSleeps;
        m_Inner.SleepUs(us);
    }
    uint64_t m_qwSleptUs = 0;
    uint64_t m_qwSleeps = 0;

private:
    VTQ_COMMON::CSystemClock m_Inner;
};

class CQuietUi final : public VTQ_TRANSFER::ITransferUi {
public:
    void ShowTableMessage(int, int) override {}
    void ShowTextMessage(const std::string& text) override { m_strLast = text; }
    void ShowReadProgress(int, const std::string&) override {}
    void ShowWriteProgress(int, const std::string&) override {}
    void ProcessPendingMessages() override {}
    std::string m_strLast;
};

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Mean time a sleep of `us` overshoots on this machine.
double SleepOvershootUs(uint32_t us, int samples) {
    VTQ_COMMON::CSystemClock clock;
    const auto start = Steady::now();
    for (int i = 0; i < samples; ++i) clock.SleepUs(us);
    const double total = std::chrono::duration<double, std::micro>(Steady::now() - start).count();
    return total / samples - us;
}

struct RESULT {
    double dWallMs;
    double dFloorMs;
    double dOvershootMs;
    double dCpuMs;
    uint64_t qwReports;
    uint64_t qwPauseMs;
};

void Print(const char* name, const RESULT& r, int code) {
    const double over = r.dWallMs - r.dFloorMs;
    const double own = over - r.dOvershootMs;
    std::printf("%-22s result %-3d reports %-7llu pauses %6llu ms  floor %9.1f ms  wall %9.1f ms  above floor %6.1f ms "
                "(%5.2f%%)  of which sleep overshoot %6.1f ms  -> tool %6.1f ms (%5.2f%%)  cpu %7.1f ms\n",
                name, code, static_cast<unsigned long long>(r.qwReports), static_cast<unsigned long long>(r.qwPauseMs),
                r.dFloorMs, r.dWallMs, over, 100.0 * over / r.dFloorMs, r.dOvershootMs, own, 100.0 * own / r.dFloorMs,
                r.dCpuMs);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t latencyUs = 1000;
    if (const char* env = std::getenv("VTQ_BENCH_LATENCY_US")) latencyUs = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
    uint8_t reportType = VTQ_SIM::kReportType2;
    uint32_t size = VTQ_SIM::kEeprom24C16Size;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--latency-us") {
            latencyUs = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (opt == "--report-type") {
            reportType = static_cast<uint8_t>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (opt == "--size") {
            size = VTQ_SIM::EepromSizeFromName(argv[i + 1]);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (reportType > VTQ_SIM::kReportType2 || size == 0) {
        std::fprintf(stderr, "report type 0..2 and size 24C02..24C16\n");
        return 2;
    }
    // The kernel's default timer slack (50 us) would add itself to every simulated
    // report; the bench measures the tool, not the scheduler.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    VTQ_COMMON::CSystemClock simClock;
    VTQ_SIM::CSimHidBackend sim(simClock);
    sim.SetRecording(false);
    VTQ_SIM::SIM_DEVICE_CONFIG config;
    config.wVID = 0x3A70;
    config.wPID = 0x4620;
    config.Chip.dwEepromSize = size;
    config.vInterfaces[0].btReportType = reportType;
    config.vInterfaces[0].btReportId = reportType == VTQ_SIM::kReportType0 ? 0 : 1;
    sim.AddDevice(config);

    CCountingBackend backend(sim);
    CCountingClock clock;
    USB46XX_MGR::USB46XX_DEPS deps;
    deps.pBackend = &backend;
    deps.pClock = &clock;
    USB46XX_MGR::CUsb46xxMgr device(deps);
    VTQ_TRANSFER::CLogManager log;
    CQuietUi ui;
    VTQ_TRANSFER::CTransferMgr transfer(device, log, ui);

    VTQ_TRANSFER::TRANSFER_SETTINGS settings;
    settings.wSelVID = config.wVID;
    settings.wSelPID = config.wPID;
    settings.btReportId = config.vInterfaces[0].btReportId;
    VTQ_IMAGE::CImageState state;
    state.m_dwImageSize = size;

    const double overshootLatency = latencyUs ? SleepOvershootUs(latencyUs, 500) : 0.0;
    const double overshootPause = SleepOvershootUs(VTQ_TRANSFER::kDefaultContinueSleepMs * 1000, 100);
    sim.SetLatencyUs(latencyUs);
    std::printf("latency %u us per report, pause %d ms per byte, report type %u, %u bytes; "
                "mean sleep overshoot %.1f us (latency), %.1f us (pause)\n",
                latencyUs, VTQ_TRANSFER::kDefaultContinueSleepMs, reportType, size, overshootLatency, overshootPause);

    auto run = [&](const char* name, auto&& body) {
        backend.m_qwReports = 0;
        clock.m_qwSleptUs = 0;
        clock.m_qwSleeps = 0;
        const double cpu0 = CpuSeconds();
        const auto t0 = Steady::now();
        const int code = body();
        RESULT r{};
        r.dWallMs = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        r.dCpuMs = (CpuSeconds() - cpu0) * 1000.0;
        r.qwReports = backend.m_qwReports;
        r.qwPauseMs = clock.m_qwSleptUs / 1000;
        r.dFloorMs = double(r.qwReports) * latencyUs / 1000.0 + double(clock.m_qwSleptUs) / 1000.0;
        r.dOvershootMs = (double(r.qwReports) * overshootLatency + double(clock.m_qwSleeps) * overshootPause) / 1000.0;
        Print(name, r, code);
        return code;
    };

    std::vector<uint8_t> image(VTQ_IMAGE::kRomBufferSize, 0xFF);
    for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);

    const int readCode = run("read", [&] { return transfer.LoadDataFromEEPROM(settings, state); });
    const int writeCode = run("write+verify", [&] {
        return transfer.WriteDataToEEPROM(settings, image.data(), static_cast<uint32_t>(image.size()), state);
    });
    if (readCode != 0 || writeCode != 0) {
        std::fprintf(stderr, "transfer failed: %s\n", ui.m_strLast.c_str());
        return 1;
    }
    return 0;
}
