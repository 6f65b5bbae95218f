// The chaos runs kept as regression cases: every seed here once broke the promise.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/chaos/ChaosRun.h"

namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

// A tool that claims what it did not do is caught: /bin/true ends 0 for every run.
TEST(ChaosRunner, CatchesASuccessTheBoardDoesNotHold)
{
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        const VTQ_CHAOS::CHAOS_PLAN plan = VTQ_CHAOS::MakePlan(seed);
        const VTQ_CHAOS::CHAOS_RESULT r =
            VTQ_CHAOS::RunPlan(plan, "/bin/true", std::filesystem::temp_directory_path().string());
        EXPECT_FALSE(r.vViolations.empty()) << "seed " << seed << ": " << VTQ_CHAOS::DescribePlan(plan);
    }
}

std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The CLI's exit code for args, run in dir with stdout and stderr into out.txt; while it
// runs, meddle() is called once after delayMs.
int RunCli(const std::filesystem::path& dir, std::vector<std::string> args, int delayMs,
           const std::function<void()>& meddle)
{
    args.insert(args.begin(), VTQ4620_CLI);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir / "out.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    meddle();
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `: > c.chip` and `cp other.chip c.chip` while a read runs: exit 4, "the chip is
// gone", nothing saved; never a signal, never a file of bytes no chip held.
TEST(ChaosBench, AChipFileChangedInPlaceUnderAReadIsAChipThatHasGone)
{
    namespace fs = std::filesystem;
    for (const bool bCopy : {false, true}) {
        SCOPED_TRACE(bCopy ? "cp other.chip c.chip" : ": > c.chip");
        const fs::path dir = fs::temp_directory_path() / ("vtq-chaos-inplace-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string bench = "--simulate=" + (dir / "bench").string();
        // A 24C16 at 100 us a report: a read of some seconds.
        for (const char* name : {"c", "other"})
            ASSERT_EQ(RunCli(dir,
                             {bench, "sim", "add", "--name", name, "--pid", name[0] == 'c' ? "4620" : "4621",
                              "--eeprom", "24C16", "--latency-us", "100"},
                             0, [] {}),
                      0)
                << Slurp(dir / "out.txt");
        const fs::path chip = dir / "bench/c.chip";
        const int code =
            RunCli(dir, {bench, "--chip", "3A70:4620", "read", "--size", "24C16", "-o", (dir / "read.bin").string()},
                   700, [&] {
                       if (bCopy)
                           fs::copy_file(dir / "bench/other.chip", chip, fs::copy_options::overwrite_existing);
                       else
                           std::ofstream(chip, std::ios::binary | std::ios::trunc);
                   });
        const std::string out = Slurp(dir / "out.txt");
        EXPECT_EQ(code, 4) << out;
        EXPECT_NE(out.find("FAILED"), std::string::npos) << out;
        EXPECT_NE(out.find("the chip is gone"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(dir / "read.bin"));
        fs::remove_all(dir);
    }
}

// Seeds whose runs broke the promise before the fault was mended, with what they broke.
// MakePlan must keep making the same run of each seed: these are its fixed points.
constexpr struct {
    uint64_t qwSeed;
    const char* szBroke;
} kRegressions[] = {
    {134, "write: an answer garbled in the backup read saved a backup the chip never held"},
    {139, "write: the same, on a 24C08"},
    {197, "program: the first board's backup was not the chip before the run"},
    {844, "program: a probe's answer not fetched left the board for no board, and the runner missed the note"},
    {113189, "program: a garbled answer of the slave register was written back, and both backup passes read 0xFF"},
};

TEST(ChaosRegressions, KeptSeedsKeepThePromise)
{
    for (const auto& c : kRegressions) {
        const VTQ_CHAOS::CHAOS_PLAN plan = VTQ_CHAOS::MakePlan(c.qwSeed);
        const VTQ_CHAOS::CHAOS_RESULT r =
            VTQ_CHAOS::RunPlan(plan, VTQ4620_CLI, std::filesystem::temp_directory_path().string());
        EXPECT_TRUE(r.vViolations.empty())
            << "seed " << c.qwSeed << " (" << c.szBroke << "): " << VTQ_CHAOS::DescribePlan(plan) << "\n"
            << Joined(r.vViolations) << r.strOut << r.strErr;
    }
}

}  // namespace
