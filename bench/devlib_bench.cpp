// Cost of the device library on the simulated chip with no wire latency: per
// report, per EEPROM byte, and the present-device search over many USB devices.
// The figures include the simulated backend's own work, so they bound the library's
// cost from above.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "common/Clock.h"
#include "devlib/UsbHidMgr.h"
#include "sim/SimHidBackend.h"

namespace {

using USBHID_MGR::CUsbHidMgr;
using USBHID_MGR::HidHandle;
using VTQ_SIM::CSimHidBackend;
using VTQ_SIM::SIM_DEVICE_CONFIG;
using VTQ_SIM::SIM_IF_KIND;
using VTQ_SIM::SIM_INTERFACE;

// The simulated chip is configured with these IDs and CHIP_RIG opens it by the same ones, so the
// two uses must stay in step.
constexpr uint16_t kChipVid = 0x3A70;
constexpr uint16_t kChipPid = 0x4620;
constexpr uint8_t kReportId = 1;

SIM_DEVICE_CONFIG ChipConfig(uint8_t reportType, uint32_t eepromSize)
{
    SIM_DEVICE_CONFIG cfg;
    cfg.wVID = kChipVid;
    cfg.wPID = kChipPid;
    cfg.Chip.dwEepromSize = eepromSize;
    cfg.Chip.dwWriteCycleUs = 0;  // the pause is not what is measured here
    SIM_INTERFACE itf;
    itf.btReportType = reportType;
    itf.btReportId = kReportId;
    // Replaces whatever interfaces the config starts with, so the device has exactly this one.
    cfg.vInterfaces = {itf};
    return cfg;
}

// One simulated chip, its transport and an open handle for the whole run.
struct CHIP_RIG {
    // Members are built in this order and destroyed in reverse: the backend refers to the clock,
    // and the manager holds pointers to both. The destructor body runs before any member goes, so
    // the handle is closed while the manager still exists.
    VTQ_COMMON::CFakeClock Clock;
    CSimHidBackend Backend{Clock};
    CUsbHidMgr Mgr{&Backend, &Clock};
    HidHandle hHandle = USBHID_MGR::kInvalidHidHandle;
    uint8_t btReportType;

    explicit CHIP_RIG(uint8_t reportType, uint32_t eepromSize = VTQ_SIM::kEeprom24C02Size) : btReportType(reportType)
    {
        // The device has to be in the backend before the open, which looks it up by its IDs and
        // report type.
        Backend.AddDevice(ChipConfig(reportType, eepromSize));
        Backend.SetRecording(false);
        hHandle = Mgr.OpenHidDevice(kChipVid, kChipPid, reportType);
    }
    ~CHIP_RIG() { Mgr.CloseHidDevice(hHandle); }

    // Reports one call of fn exchanges, counted from the simulated wire.
    template <typename Fn>
    double ReportsPerCall(Fn fn)
    {
        // Recording is on only for this one call, made outside the timed loop, so the loop does
        // not pay for storing records. The count stands for each later call, which holds as long
        // as every call exchanges the same number of reports.
        Backend.SetRecording(true);
        Backend.ClearRecords();
        fn();
        const double n = static_cast<double>(Backend.Records().size());
        Backend.SetRecording(false);
        Backend.ClearRecords();
        return n;
    }
};

// Turns the count of one call into a rate and its inverse. With 2 reports per iteration and
// 1,000,000 iterations in one second, reports shows 2M/s and per_report 500n.
void SetPerReport(benchmark::State& state, double reportsPerIteration)
{
    const double reports = reportsPerIteration * static_cast<double>(state.iterations());
    state.counters["reports"] = benchmark::Counter(reports, benchmark::Counter::kIsRate);
    // Seconds per report; printed with its prefix (n, u).
    state.counters["per_report"] =
        benchmark::Counter(reports, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RegisterWrite(benchmark::State& state)
{
    // The benchmark argument is the report type, which selects both the simulated interface and
    // the handle that is opened.
    CHIP_RIG rig(static_cast<uint8_t>(state.range(0)));
    uint8_t value = 0x5A;
    // The same lambda serves the counting call and the timed loop, so the report count belongs to
    // exactly the work that is timed.
    auto once = [&] { return rig.Mgr.WriteRegister(rig.hHandle, 0x0111, &value, 1, rig.btReportType, kReportId); };
    const double perCall = rig.ReportsPerCall(once);
    for (auto _ : state)
        benchmark::DoNotOptimize(once());
    SetPerReport(state, perCall);
}

void BM_RegisterRead(benchmark::State& state)
{
    CHIP_RIG rig(static_cast<uint8_t>(state.range(0)));
    uint8_t value = 0;
    auto once = [&] { return rig.Mgr.ReadRegister(rig.hHandle, 0x0111, &value, 1, rig.btReportType, kReportId); };
    const double perCall = rig.ReportsPerCall(once);
    for (auto _ : state) {
        benchmark::DoNotOptimize(once());
        // The byte read is an output as well as the return code; both are kept alive so the
        // compiler cannot drop the work that produces them.
        benchmark::DoNotOptimize(value);
    }
    SetPerReport(state, perCall);
}

// A 24C02, the rig's default size, holds 256 bytes, so one call covers the whole part.
constexpr uint16_t kEepromBytes = 256;

void SetPerByte(benchmark::State& state, double reportsPerRun)
{
    SetPerReport(state, reportsPerRun);
    // Every iteration moves the whole buffer: 1,000 iterations are 256,000 bytes, and if they take
    // 0.512 s, per_byte shows 2u.
    const double bytes = double(kEepromBytes) * static_cast<double>(state.iterations());
    state.counters["per_byte"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EepromRead(benchmark::State& state)
{
    CHIP_RIG rig(static_cast<uint8_t>(state.range(0)));
    std::vector<uint8_t> buf(kEepromBytes);
    int progressCalls = 0;
    // The callback only increments a counter, so the figure includes the library's calls to it but
    // next to no work inside it.
    USBHID_MGR::ProgressCallback progress = [&](uint16_t, uint16_t) { return ++progressCalls; };
    auto once = [&] {
        return rig.Mgr.ReadI2C(rig.hHandle, rig.btReportType, kReportId, USBHID_MGR::kDataModeByte, 0, buf.data(),
                               kEepromBytes, USBHID_MGR::kNoTimeLimit, progress, 0);
    };
    const double perRun = rig.ReportsPerCall(once);
    for (auto _ : state)
        benchmark::DoNotOptimize(once());
    SetPerByte(state, perRun);
}

void BM_EepromWrite(benchmark::State& state)
{
    CHIP_RIG rig(static_cast<uint8_t>(state.range(0)));
    // Each call sends the same pattern. The counting call sends it first, so the timed iterations
    // write over equal data.
    std::vector<uint8_t> buf(kEepromBytes, 0xA5);
    int progressCalls = 0;
    USBHID_MGR::ProgressCallback progress = [&](uint16_t, uint16_t) { return ++progressCalls; };
    auto once = [&] {
        return rig.Mgr.WriteI2C(rig.hHandle, rig.btReportType, kReportId, USBHID_MGR::kDataModeByte, 0, buf.data(),
                                kEepromBytes, USBHID_MGR::kNoTimeLimit, progress, 0);
    };
    const double perRun = rig.ReportsPerCall(once);
    for (auto _ : state)
        benchmark::DoNotOptimize(once());
    SetPerByte(state, perRun);
}

// range(0) USB devices with three HID interfaces each, one of them a chip in the
// middle of the list; range(1) whether the enumeration carries vendor and product IDs.
void BM_SearchByChipProbe(benchmark::State& state)
{
    const auto devices = static_cast<int>(state.range(0));
    VTQ_COMMON::CFakeClock clock;
    CSimHidBackend backend(clock);
    backend.SetEnumerationHasIds(state.range(1) != 0);
    for (int i = 0; i < devices; ++i) {
        SIM_DEVICE_CONFIG cfg;
        // With 16 devices the chip is number 8 counting from 0, so a search in list order passes
        // half of the other devices before it and the rest after.
        if (i == devices / 2) {
            cfg = ChipConfig(VTQ_SIM::kReportType2, VTQ_SIM::kEeprom24C02Size);
            SIM_INTERFACE keyboard;
            keyboard.nKind = SIM_IF_KIND::kKeyboard;
            // The braced list copies the chip's interface before the assignment replaces the
            // vector it is read from. The chip then sits between two keyboards, as the second of
            // three interfaces.
            cfg.vInterfaces = {keyboard, cfg.vInterfaces[0], keyboard};
        } else {
            cfg.wVID = 0x1000;
            // Each filler device gets a product ID of its own; with 128 devices they end at
            // 0x207F, and neither ID ever equals the chip's.
            cfg.wPID = static_cast<uint16_t>(0x2000 + i);
            SIM_INTERFACE keyboard;
            keyboard.nKind = SIM_IF_KIND::kKeyboard;
            cfg.vInterfaces = {keyboard, keyboard, keyboard};
        }
        backend.AddDevice(cfg);
    }
    backend.SetRecording(false);
    CUsbHidMgr mgr(&backend, &clock);
    USBHID_MGR::_DEVICE_LIST list{};
    // Reset after the setup, so that only opens made by the timed searches enter the average
    // below.
    backend.ResetOpenCount();
    for (auto _ : state) {
        // Cleared for each search, so Number tells what the last one found and not a sum over the
        // iterations.
        list = {};
        benchmark::DoNotOptimize(mgr.SearchByChipProbe(list));
    }
    // A search that misses the chip, or reports more than one, would give a meaningless time, so
    // the run is marked as failed.
    if (list.Number != 1)
        state.SkipWithError("the search did not find the one chip");
    state.counters["opens_per_search"] =
        static_cast<double>(backend.OpenCount()) / static_cast<double>(state.iterations());
}

}  // namespace

// The arguments 0 and 2 are report types, read by the benchmarks as range(0).
BENCHMARK(BM_RegisterWrite)->Arg(0)->Arg(2);
BENCHMARK(BM_RegisterRead)->Arg(0)->Arg(2);
BENCHMARK(BM_EepromRead)->Arg(0)->Arg(2);
BENCHMARK(BM_EepromWrite)->Arg(0)->Arg(2);
// The product gives six runs: each of the three device counts with IDs in the enumeration (1) and
// without (0).
BENCHMARK(BM_SearchByChipProbe)
    ->ArgsProduct({{16, 64, 128}, {1, 0}})
    ->ArgNames({"devices", "has_ids"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
