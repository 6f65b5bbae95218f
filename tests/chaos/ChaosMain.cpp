// vtq_chaos RUNS SEED [--cli PATH] [--jobs N] [--work DIR] [--keep]: runs RUNS chaos
// runs with the seeds SEED, SEED+1, ..., as many at once as the process may use
// cores (or --jobs), and prints the runs, the faults injected by kind, the outcomes
// by command and exit code, and every violation with its seed. Exit 0 when there is
// none, 1 when there is one, 2 for bad arguments.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/chaos/ChaosRun.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: vtq_chaos RUNS SEED [--cli PATH] [--jobs N] [--work DIR] [--keep]\n");
    return 2;
}

// strtoull accepts a leading minus and wraps the number round, and it gives 0 for an empty text,
// so both are refused by hand. The whole text must be used up: for "12x" end stops at the x and
// the count is refused, though value already holds 12.
bool ParseCount(const char* text, uint64_t& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return text[0] != '\0' && text[0] != '-' && end != nullptr && *end == '\0';
}

// The affinity mask counts the cores this process may run on, not those of the machine: held to 4
// cores of 64, it answers 4. It answers 1 when the mask cannot be read.
int CoresToUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    uint64_t runs = 0, seed = 0, jobs = 0;
    if (!ParseCount(argv[1], runs) || !ParseCount(argv[2], seed))
        return Usage();
    std::string cli = VTQ4620_CLI;
    std::string work = std::filesystem::temp_directory_path().string();
    bool keep = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value matches only when an argument follows it. --jobs steps over
        // its value only once ParseCount has accepted it, so "--jobs x" falls through to the usage
        // text.
        if (a == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (a == "--jobs" && i + 1 < argc && ParseCount(argv[i + 1], jobs))
            ++i;
        else if (a == "--work" && i + 1 < argc)
            work = argv[++i];
        else if (a == "--keep")
            keep = true;
        else
            return Usage();
    }
    // Without workers no run would be claimed, so --jobs 0 means the same as no --jobs.
    if (jobs == 0)
        jobs = static_cast<uint64_t>(CoresToUse());

    // The counter is claimed without the lock; the totals declared after the mutex are changed by
    // the workers only while they hold it.
    std::atomic<uint64_t> next{0};
    std::mutex mutex;
    uint64_t faults[VTQ_SIM::kFaultKinds] = {};
    std::map<std::string, std::map<int, uint64_t>> outcomes;  // command -> exit -> runs
    std::map<std::string, double> busySeconds;                // command -> the runs' time
    std::vector<std::pair<uint64_t, std::string>> violations;
    uint64_t done = 0, withFaults = 0, failedRuns = 0;
    double slowest = 0;  // of the runs' time against their nominal
    uint64_t slowestSeed = 0;
    const auto start = std::chrono::steady_clock::now();
    auto worker = [&] {
        while (true) {
            // Each worker claims an index before it compares it, so no index is run twice. The
            // counter ends past runs by one for each worker: 14 for 10 runs on 4 workers.
            const uint64_t i = next++;
            if (i >= runs)
                return;
            const VTQ_CHAOS::CHAOS_PLAN plan = VTQ_CHAOS::MakePlan(seed + i);
            const VTQ_CHAOS::CHAOS_RESULT r = VTQ_CHAOS::RunPlan(plan, cli, work, keep);
            // Taken only after RunPlan has returned, so the runs overlap and only the adding up is
            // serial.
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            uint64_t met = 0;
            for (size_t k = 0; k < VTQ_SIM::kFaultKinds; ++k) {
                faults[k] += r.qwFaults[k];
                met += r.qwFaults[k];
            }
            withFaults += met != 0 ? 1 : 0;
            // The nominal time includes a fixed start time, so the divisor is above zero. A run of
            // 3 s against a nominal 1.5 s scores 2.00.
            if (r.dSeconds / r.dNominalSeconds > slowest) {
                slowest = r.dSeconds / r.dNominalSeconds;
                slowestSeed = plan.qwSeed;
            }
            // A signal is kept as a negative key, so that it shares the map with the exit codes:
            // signal 9 is stored as -9 and turned back when printed.
            ++outcomes[VTQ_CHAOS::CommandName(plan.nCommand)][r.nSignal != 0 ? -r.nSignal : r.nExit];
            busySeconds[VTQ_CHAOS::CommandName(plan.nCommand)] += r.dSeconds;
            failedRuns += r.vViolations.empty() ? 0 : 1;
            for (const auto& v : r.vViolations) {
                violations.emplace_back(plan.qwSeed, v);
                std::printf("VIOLATION seed %llu: %s\n  run: %s\n", static_cast<unsigned long long>(plan.qwSeed),
                            v.c_str(), VTQ_CHAOS::DescribePlan(plan).c_str());
                std::fflush(stdout);
            }
            // The test for 100 runs comes first and also keeps runs / 10 from being zero. With 250
            // runs a note follows every 25th.
            if (runs >= 100 && done % (runs / 10) == 0) {
                std::printf("... %llu of %llu runs\n", static_cast<unsigned long long>(done),
                            static_cast<unsigned long long>(runs));
                std::fflush(stdout);
            }
        }
    };
    std::vector<std::thread> threads;
    for (uint64_t j = 0; j < jobs; ++j)
        threads.emplace_back(worker);
    // The totals are read below without the lock, which holds only because every worker has ended
    // here.
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("chaos: %llu runs, seeds %llu to %llu, %llu at once, %.1f s\n", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed + runs - 1),
                static_cast<unsigned long long>(jobs), seconds);
    std::printf("faults injected (%llu runs met at least one):\n", static_cast<unsigned long long>(withFaults));
    for (size_t k = 0; k < VTQ_SIM::kFaultKinds; ++k)
        std::printf("  %-11s %llu\n", VTQ_SIM::FaultKindName(static_cast<VTQ_SIM::SIM_FAULT_KIND>(k)),
                    static_cast<unsigned long long>(faults[k]));
    std::printf("outcomes by exit code:\n");
    for (const auto& [command, codes] : outcomes) {
        // A command is in the map only after a run of it, so count is at least 1 when it divides.
        uint64_t count = 0;
        for (const auto& entry : codes)
            count += entry.second;
        std::printf("  %-8s %6.3f s a run ", command.c_str(), busySeconds[command] / double(count));
        for (const auto& [code, n] : codes)
            std::printf("  %s %d: %llu", code < 0 ? "signal" : "exit", code < 0 ? -code : code,
                        static_cast<unsigned long long>(n));
        std::printf("\n");
    }
    std::printf("slowest run: seed %llu, %.2f of its nominal time (a violation above 2)\n",
                static_cast<unsigned long long>(slowestSeed), slowest);
    std::printf("violations: %zu\n", violations.size());
    for (const auto& [s, v] : violations)
        std::printf("  seed %llu: %s\n", static_cast<unsigned long long>(s), v.c_str());
    // A run with three violations adds three lines to the list but counts once as failed.
    std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(done - failedRuns),
                static_cast<unsigned long long>(failedRuns));
    return violations.empty() ? 0 : 1;
}
