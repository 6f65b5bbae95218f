// The window program's own small pieces: its command line and the file filters.
#include <gtest/gtest.h>

#include "ScriptedDialogs.h"
#include "app/AppOptions.h"
#include "app/FileFilters.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::APP_OPTIONS;
using VTQ_APP::ParseAppOptions;

// Each parse starts from a fresh options value, since one object serves all four calls and a field
// set by an earlier call would otherwise hide one that the parser failed to set.
TEST(AppOptions, ReadsTheSimulateAndScreenshotOptions)
{
    APP_OPTIONS options;
    QString error;
    ASSERT_EQ(ParseAppOptions({}, options, error), VTQ_APP::APP_OPTIONS_OK);
    EXPECT_FALSE(options.bSimulate);

    options = {};
    ASSERT_EQ(ParseAppOptions({QStringLiteral("--simulate")}, options, error), VTQ_APP::APP_OPTIONS_OK);
    EXPECT_TRUE(options.bSimulate);
    EXPECT_TRUE(options.strSimDir.isEmpty());

    options = {};
    // Both ways to give a value are covered: joined with an equals sign for the directory, and as
    // the next argument for the screenshot and the file to load.
    ASSERT_EQ(
        ParseAppOptions({QStringLiteral("--simulate=/bench"), QStringLiteral("--screenshot"), QStringLiteral("out.png"),
                         QStringLiteral("--chinese"), QStringLiteral("--load"), QStringLiteral("a.bin")},
                        options, error),
        VTQ_APP::APP_OPTIONS_OK)
        << error.toStdString();
    EXPECT_EQ(options.strSimDir, QStringLiteral("/bench"));
    EXPECT_EQ(options.strScreenshot, QStringLiteral("out.png"));
    EXPECT_TRUE(options.bChinese);
    EXPECT_EQ(options.strLoadFile, QStringLiteral("a.bin"));

    options = {};
    // The directory may also follow as a separate word. In the second parse nothing follows
    // --simulate, so strSimDir stays empty and that still counts as OK.
    ASSERT_EQ(ParseAppOptions({QStringLiteral("--simulate"), QStringLiteral("/bench"), QStringLiteral("--trace")},
                              options, error),
              VTQ_APP::APP_OPTIONS_OK);
    EXPECT_EQ(options.strSimDir, QStringLiteral("/bench"));
    EXPECT_TRUE(options.bTrace);
}

TEST(AppOptions, RefusesWhatItDoesNotKnow)
{
    // These are less obvious than an unknown name. An equals sign with nothing behind it is
    // refused although a bare --simulate is fine, --screenshot does not take the next option as
    // its file name, and --chinese is refused alone although the test above accepts it beside
    // other options.
    const QStringList bad[] = {
        {QStringLiteral("--bogus")},      {QStringLiteral("--simulate=")},
        {QStringLiteral("--screenshot")}, {QStringLiteral("--screenshot"), QStringLiteral("--chinese")},
        {QStringLiteral("--chinese")},    {QStringLiteral("file.bin")},
    };
    for (const QStringList& args : bad) {
        APP_OPTIONS options;
        QString error;
        EXPECT_EQ(ParseAppOptions(args, options, error), VTQ_APP::APP_OPTIONS_BAD) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(FileFilters, BecomeQtNameFiltersAndTheirIndex)
{
    // The input is pairs of description and pattern split by bars. A description that already
    // shows its pattern is kept as it is, while "Images" gets " (*.bin;*.hex)" added. "Dangling"
    // has no pattern, so it yields no filter.
    const QStringList load =
        VTQ_APP::TranslateFileFilter(QStringLiteral("BIN file(*.bin)|*.bin|HEX file(*.hex)|*.hex"));
    EXPECT_EQ(load, (QStringList{QStringLiteral("BIN file(*.bin)"), QStringLiteral("HEX file(*.hex)")}));
    const QStringList plain = VTQ_APP::TranslateFileFilter(QStringLiteral("Images|*.bin;*.hex|All|*"));
    EXPECT_EQ(plain, (QStringList{QStringLiteral("Images (*.bin;*.hex)"), QStringLiteral("All (*)")}));
    EXPECT_EQ(VTQ_APP::TranslateFileFilter(QStringLiteral("Dangling")), QStringList{});

    // The index counts from 1, and a filter that is not in the list falls back to 1.
    EXPECT_EQ(VTQ_APP::FileFilterIndex(load, QStringLiteral("BIN file(*.bin)")), 1);
    EXPECT_EQ(VTQ_APP::FileFilterIndex(load, QStringLiteral("HEX file(*.hex)")), 2);
    EXPECT_EQ(VTQ_APP::FileFilterIndex(load, QStringLiteral("other")), 1);
}

}  // namespace
}  // namespace VTQ_TEST
