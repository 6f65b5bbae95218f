// The file version on Windows: the version resource the build gives every program,
// read back by the system's own calls; files without one give the fixed text.
#include <gtest/gtest.h>

#include <string>

#include "platform/version/FileVersion.h"
#include "tests/support/TempDir.h"

namespace {

using VTQ_FILEVERSION::GetFileVersionText;

TEST(FileVersion, ReadsTheVersionResourceOfThisProgram)
{
    const std::string self = VTQ_FILEVERSION::RunningExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_NE(self.find("fileversion_tests"), std::string::npos) << self;
    EXPECT_EQ(GetFileVersionText(self), VTQ_EXPECTED_VERSION);
}

TEST(FileVersion, FilesWithoutAVersionResourceGiveTheFixedText)
{
    VTQ_TEST::CTempDir dir{"vtq-version"};
    VTQ_TEST::WriteBytes(dir.File("text.exe"), {'M', 'Z', 'h', 'e', 'l', 'l', 'o'});
    VTQ_TEST::WriteBytes(dir.File("empty.dll"), {});
    EXPECT_EQ(GetFileVersionText(""), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(dir.File("missing.exe")), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(dir.Path()), "0.0.0.0") << "a directory";
    EXPECT_EQ(GetFileVersionText(dir.File("text.exe")), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(dir.File("empty.dll")), "0.0.0.0");
}

TEST(FileVersion, TheFourPartsAreWrittenWithoutLeadingZeros)
{
    EXPECT_EQ(VTQ_FILEVERSION::FormatFileVersion({(1u << 16) | 2u, (300u << 16) | 4u}), "1.2.300.4");
    EXPECT_EQ(VTQ_FILEVERSION::FormatFileVersion({0xFFFFFFFFu, 0xFFFFFFFFu}), "65535.65535.65535.65535");
}

}  // namespace
