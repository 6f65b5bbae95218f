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

}  // namespace
