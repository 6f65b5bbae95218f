// Wall time of a 24C16 read and write+verify on the simulated chip, next to the
// floor the protocol sets: every report costs the wire latency and every byte its
// pause. What lies above the floor is the tool's own cost (and the simulated chip's).
//
// Usage: vtq_bench_transfer [--latency-us N] [--report-type 0|1|2] [--size 24C02..24C16]
// The latency also comes from VTQ_BENCH_LATENCY_US; default 1000 us per report.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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
    bool EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out) override
    {
        return m_Inner.EnumerateHidInterfaces(out);
    }
    USBHID_MGR::HidHandle Open(const std::string& path) override { return m_Inner.Open(path); }
    void Close(USBHID_MGR::HidHandle h) override { m_Inner.Close(h); }
    bool GetAttributes(USBHID_MGR::HidHandle h, uint16_t& vid, uint16_t& pid) override
    {
        return m_Inner.GetAttributes(h, vid, pid);
    }
    bool HasReportParser(USBHID_MGR::HidHandle h) override { return m_Inner.HasReportParser(h); }
    bool GetReportLengths(USBHID_MGR::HidHandle h, uint32_t& in, uint32_t& out) override
    {
        return m_Inner.GetReportLengths(h, in, out);
    }
    bool SetOutputReport(USBHID_MGR::HidHandle h, const uint8_t* data, size_t length) override
    {
        ++m_qwReports;
        return m_Inner.SetOutputReport(h, data, length);
    }
    bool GetInputReport(USBHID_MGR::HidHandle h, uint8_t* data, size_t length) override
    {
        ++m_qwReports;
        return m_Inner.GetInputReport(h, data, length);
    }
    bool ListUsbDeviceNames(std::vector<std::string>& out) override { return m_Inner.ListUsbDeviceNames(out); }
    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink) override
    {
        m_Inner.SetNoticeSink(std::move(sink));
    }
    int NotifyFd() override { return m_Inner.NotifyFd(); }
    void DispatchNotices() override { m_Inner.DispatchNotices(); }

    uint64_t m_qwReports = 0;

private:
    USBHID_MGR::IHidBackend& m_Inner;
};

// Sleeps that end on time: the kernel's wake-up lag (tens to hundreds of microseconds
// on a loaded machine) would otherwise add itself to every simulated report and pause,
// and the bench is to measure the tool, not the scheduler. Sleeps all but the last
// millisecond, then spins to the deadline (so a 1 ms wire report is spun whole).
class CPreciseClock : public VTQ_COMMON::IClock {
public:
    uint64_t NowMs() override { return NowUs() / 1000; }
    uint64_t NowUs() override
    {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch()).count());
    }
    void SleepMs(uint32_t ms) override { SleepUs(ms * 1000); }
    void SleepUs(uint32_t us) override
    {
        if (us == 0)
            return;
        const auto deadline = Steady::now() + std::chrono::microseconds(us);
        if (us > kSpinUs)
            std::this_thread::sleep_for(std::chrono::microseconds(us - kSpinUs));
        while (Steady::now() < deadline) {}
    }

private:
    static constexpr uint32_t kSpinUs = 1000;
};

// The precise clock, summing the pauses the device library asks for.
class CCountingClock final : public CPreciseClock {
public:
    void SleepMs(uint32_t ms) override
    {
        m_qwSleptUs += uint64_t(ms) * 1000;
        CPreciseClock::SleepUs(ms * 1000);
    }
    void SleepUs(uint32_t us) override
    {
        m_qwSleptUs += us;
        CPreciseClock::SleepUs(us);
    }
    uint64_t m_qwSleptUs = 0;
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

struct RESULT {
    double dWallMs;
    double dFloorMs;
    uint64_t qwReports;
    uint64_t qwPauseMs;
};

void Print(const char* name, const RESULT& r, int code)
{
    const double over = r.dWallMs - r.dFloorMs;
    std::printf("%-26s result %d  reports %7llu  pauses %6llu ms  floor %9.1f ms  wall %9.1f ms  ", name, code,
                static_cast<unsigned long long>(r.qwReports), static_cast<unsigned long long>(r.qwPauseMs), r.dFloorMs,
                r.dWallMs);
    if (r.dFloorMs > 0)
        std::printf("above floor %7.1f ms (%5.2f%%)\n", over, 100.0 * over / r.dFloorMs);
    else
        std::printf("%.3f us per report\n", r.qwReports ? 1000.0 * r.dWallMs / double(r.qwReports) : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t latencyUs = 1000;
    if (const char* env = std::getenv("VTQ_BENCH_LATENCY_US"))
        latencyUs = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
    uint8_t reportType = VTQ_SIM::kReportType2;
    uint32_t size = VTQ_SIM::kEeprom24C16Size;
    for (int i = 1; i < argc; i += 2) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return 2;
        }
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

    CPreciseClock simClock;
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

    std::vector<uint8_t> image(VTQ_IMAGE::kRomBufferSize, 0xFF);
    for (uint32_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 31 + 7);

    auto run = [&](const char* name, uint32_t wireUs, auto&& body) {
        sim.SetLatencyUs(wireUs);
        backend.m_qwReports = 0;
        clock.m_qwSleptUs = 0;
        const auto t0 = Steady::now();
        const int code = body();
        RESULT r{};
        r.dWallMs = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        r.qwReports = backend.m_qwReports;
        r.qwPauseMs = clock.m_qwSleptUs / 1000;
        r.dFloorMs = double(r.qwReports) * wireUs / 1000.0 + double(clock.m_qwSleptUs) / 1000.0;
        Print(name, r, code);
        if (code != 0)
            std::fprintf(stderr, "%s failed: %s\n", name, ui.m_strLast.c_str());
        return code;
    };
    auto read = [&] { return transfer.LoadDataFromEEPROM(settings, state); };
    auto write = [&] {
        return transfer.WriteDataToEEPROM(settings, image.data(), static_cast<uint32_t>(image.size()), state);
    };

    std::printf("%u bytes, report type %u, %u us per report, default pauses (%d ms per byte)\n", size, reportType,
                latencyUs, VTQ_TRANSFER::kDefaultContinueSleepMs);
    int failures = 0;
    failures += run("read", latencyUs, read) != 0;
    failures += run("write+verify", latencyUs, write) != 0;

    // The same work with neither wire time nor pauses: what is left is the cost of the
    // tool and the simulated chip per report. The write cycle of the part needs time,
    // so the EEPROM is made instant for this run.
    sim.Chip(1)->Eeprom().SetWriteCycleUs(0);
    settings.bRWTimeOverride = true;
    settings.nReadContinueSleep = 0;
    settings.nWriteContinueSleep = 0;
    std::printf("no wire time, no pauses:\n");
    failures += run("read (cpu only)", 0, read) != 0;
    failures += run("write+verify (cpu only)", 0, write) != 0;
    return failures == 0 ? 0 : 1;
}
