// Every fuzz target over its seed corpus and its kept crash inputs, in the normal
// suite: a fault a fuzzer once found stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTargets.h"

namespace {

namespace fs = std::filesystem;
using Body = int (*)(const uint8_t*, size_t);

// pszName does double duty: it is the folder name under corpus and regressions and the suffix of
// the test's name, so it may hold letters, digits and underscores alone.
struct TARGET {
    const char* pszName;
    Body body;
};

// A new target needs a row here and at least one file in its corpus folder; without the file its
// test stops at the seed assertion.
const TARGET kTargets[] = {
    {"image_intake", VTQ_FUZZ::FuzzImageIntake},
    {"deviceid_store", VTQ_FUZZ::FuzzDeviceIdStore},
    {"report_descriptor", VTQ_FUZZ::FuzzReportDescriptor},
    {"uevent_text", VTQ_FUZZ::FuzzUeventText},
    {"chip_answers", VTQ_FUZZ::FuzzChipAnswers},
    {"cli_arguments", VTQ_FUZZ::FuzzCliArguments},
    {"stdin_image", VTQ_FUZZ::FuzzStdinImage},
    {"collection_lengths", VTQ_FUZZ::FuzzCollectionLengths},
    {"record_report", VTQ_FUZZ::FuzzRecordReport},
    {"chip_file", VTQ_FUZZ::FuzzChipFile},
};

// Takes the regular files directly in the folder, in no fixed order. A missing folder gives an
// empty list, so a target without kept crashes needs no regressions folder.
std::vector<fs::path> InputsOf(const fs::path& dir)
{
    std::vector<fs::path> inputs;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<TARGET> {};

TEST_P(FuzzReplay, SeedsAndKeptCrashesPass)
{
    const fs::path root = fs::path(VTQ_SOURCE_DIR) / "tests/fuzz";
    const std::vector<fs::path> seeds = InputsOf(root / "corpus" / GetParam().pszName);
    // Checked before the kept inputs are added; otherwise a few old crashes would hide an empty
    // corpus.
    ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << GetParam().pszName;
    std::vector<fs::path> inputs = seeds;
    const std::vector<fs::path> kept = InputsOf(root / "regressions" / GetParam().pszName);
    inputs.insert(inputs.end(), kept.begin(), kept.end());
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream in(input, std::ios::binary);
        // An empty input file gives size 0, and data() may then be null, so a body has to go by
        // the size.
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A failed property aborts the process; reaching the end is the pass.
        EXPECT_EQ(GetParam().body(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TARGET>& param) {
                             return std::string(param.param.pszName);
                         });

}  // namespace
