// The pieces every test folder shares: the temporary directory (where it lives, that
// it goes with all it holds, that one that cannot be made fails the test) and the
// bench rig (a chip file's content through the facade, under the bench's own lock).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/SimBenchRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSystem.h"

namespace VTQ_TEST {
namespace {

namespace fs = std::filesystem;

// TMPDIR set to `value` for one scope.
class CTmpdirScope {
public:
    explicit CTmpdirScope(const std::string& value)
    {
        // Copied before the change, since setting the variable may invalidate the pointer getenv
        // gave.
        if (const char* old = std::getenv("TMPDIR"))
            m_Old = old;
        VTQ_TEST::SetEnv("TMPDIR", value);
    }
    ~CTmpdirScope()
    {
        if (m_Old)
            VTQ_TEST::SetEnv("TMPDIR", *m_Old);
        else
            VTQ_TEST::UnsetEnv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set at all, so that the destructor unsets it again rather than
    // leaving it as an empty string.
    std::optional<std::string> m_Old;
};

TEST(TempDir, LivesUnderTmpdirWithItsPrefixAndGoesWithEverythingInIt)
{
    // The outer directory is made before TMPDIR changes and outlives the scope below, so the probe
    // can be looked for after it is gone.
    CTempDir base("vtq-support");
    std::string path;
    {
        // Declared before the probe, so the probe is removed first, while TMPDIR still names the
        // base.
        CTmpdirScope scope(base.Path());
        CTempDir dir("vtq-probe");
        path = dir.Path();
        EXPECT_EQ(fs::path(path).parent_path().string(), base.Path());
        // rfind from position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(fs::path(path).filename().string().rfind("vtq-probe-", 0), 0u) << path;
        if (VTQ_TEST::kHasFileModes) {
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        }
        // A nested folder with a file in it: the removal has to be recursive for the last check to
        // hold.
        fs::create_directories(dir.File("a/b"));
        WriteBytes(dir.File("a/b/c.bin"), {1, 2, 3});
        EXPECT_EQ(ReadBytes(dir.File("a/b/c.bin")), (std::vector<uint8_t>{1, 2, 3}));
        // Only the top level is listed: "a" appears, "a/b" does not.
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"a"});
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, OneThatCannotBeMadeFailsTheTestInsteadOfGivingAnEmptyPath)
{
    CTempDir base("vtq-support");
    // "missing" is never created, so making a directory below it has to fail.
    CTmpdirScope scope(base.File("missing"));
    // The constructor has to do two things: throw, which the inner macro checks, and record one
    // non-fatal failure with this text, which the outer macro catches so that it does not fail
    // this test.
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(CTempDir dir("vtq-probe"), std::runtime_error),
                            "cannot make a temporary directory");
}

TEST(SimBenchRig, TheFacadeReadsTheChipFileUnderTheBenchsOwnLock)
{
    for (const uint8_t reportType : {VTQ_SIM::kReportType0, VTQ_SIM::kReportType1, VTQ_SIM::kReportType2}) {
        SCOPED_TRACE(static_cast<int>(reportType));
        // Built inside the loop, so each report type starts with its own chip and facade.
        CSimBenchRig rig;
        RIG_CHIP chip;
        chip.wPID = 0x4604;
        chip.btReportType = reportType;
        chip.dwEepromSize = 512;
        chip.vContent = {0x12, 0x34, 0x56};
        const VTQ_SIM::SimDeviceId device = rig.AddChip(chip);
        ASSERT_NE(device, VTQ_SIM::kNoSimDevice);
        // The file is named by the chip's two ids in hex. The test sets only wPID, so 3A70 is the
        // wVID a RIG_CHIP starts with.
        EXPECT_TRUE(fs::is_regular_file(rig.BenchDir() + "/chip-3A70-4604.chip"));
        EXPECT_EQ(rig.Eeprom(device).Size(), 512u);

        const VTQ_TRANSFER::TRANSFER_SETTINGS settings = CSimBenchRig::SettingsFor(chip);
        EXPECT_EQ(settings.wSelVID, chip.wVID);
        EXPECT_EQ(settings.wSelPID, chip.wPID);
        // Report type 0 goes with report id 0, the other two with id 1.
        EXPECT_EQ(settings.btReportId, reportType == VTQ_SIM::kReportType0 ? 0 : 1);
        // As a transfer's preparation selects the chip.
        ASSERT_EQ(rig.Facade().SetCheckDeviceId(0), 0);
        ASSERT_EQ(rig.Facade().SetActiveDevice(chip.wVID, chip.wPID), 0);
        EXPECT_EQ(rig.Facade().GetReportType(), reportType);
        std::vector<uint8_t> back(4);
        ASSERT_EQ(rig.Facade().ReadI2C(chip.wVID, chip.wPID, 1, 0, back.data(), 4, 0xFFFFFFFF, nullptr, 0,
                                       settings.btReportId),
                  0);
        // The content has three bytes and four are read: the fourth lies past the content and
        // comes back as 0xFF.
        EXPECT_EQ(back, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF}));

        std::vector<std::string> locks;
        // The iterator throws when the locks folder is missing, which fails the test as well.
        for (const auto& entry : fs::directory_iterator(rig.BenchDir() + "/locks"))
            locks.push_back(entry.path().filename().string());
        EXPECT_TRUE(std::any_of(locks.begin(), locks.end(), [](const std::string& name) {
            return name.find("HidMutex") != std::string::npos;
        })) << "no chip lock inside the bench";
    }
}

}  // namespace
}  // namespace VTQ_TEST
