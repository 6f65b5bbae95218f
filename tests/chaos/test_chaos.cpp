// The chaos runs kept as regression cases: every seed here once broke the promise.
#include <gtest/gtest.h>

#include <filesystem>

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

// Seeds whose runs broke the promise before the fault was mended, with what they broke.
// MakePlan must keep making the same run of each seed: these are its fixed points.
constexpr struct {
    uint64_t qwSeed;
    const char* szBroke;
} kRegressions[] = {
    {134, "write: an answer garbled in the backup read saved a backup the chip never held"},
    {139, "write: the same, on a 24C04"},
    {197, "program: the first board's backup was not the chip before the run"},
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
