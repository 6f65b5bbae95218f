/*
 * Checks the parsers for command-line values and the byte-range diff by calling them directly,
 * without running the tool. Each parser returns whether it took the text and hands back the value
 * and a reason through reference arguments. Texts built by the image tables go back through the
 * parsers, so a change of wording on one side alone fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ImageDiff.h"
#include "cli/ValueParsers.h"
#include "image/EditorTables.h"
#include "image/GainSteps.h"

using namespace VTQ_CLI;

TEST(CliValues, VolumeListValuesMapToTheirCodes)
{
    struct CASE {
        const char* pszText;
        int nCode;  // -1: refused
    };
    // The accepted values step by 0.75 dB down from code 63: -3 is four steps, so 59, and -47.25
    // is 63 steps, so 0. A value between steps, such as -0.7, is refused, not rounded.
    const CASE cases[] = {
        {"0", 63},    {"0 dB", 63}, {"-0.75", 62}, {"-0.75dB", 62}, {"-1.5", 61}, {"-3", 59},       {"-47.25", 0},
        {"-0.7", -1}, {"0.75", -1}, {"-48", -1},   {"", -1},        {"abc", -1},  {"-1.5 dBx", -1}, {"nan", -1},
    };
    for (const CASE& c : cases) {
        // 0xEE lies outside the codes 0 to 63, so a parser that returns true without storing a
        // code fails the compare.
        uint8_t code = 0xEE;
        std::string why;
        const bool bOk = ParseVolumeDb(c.pszText, code, why);
        EXPECT_EQ(bOk, c.nCode >= 0) << c.pszText;
        if (bOk)
            EXPECT_EQ(code, c.nCode) << c.pszText;
        else
            EXPECT_FALSE(why.empty()) << c.pszText;
    }
    // Every list text names the code of its item.
    for (int item = 0; item < VTQ_IMAGE::kVolumeItemCount; ++item) {
        uint8_t code = 0;
        std::string why;
        ASSERT_TRUE(ParseVolumeDb(VTQ_IMAGE::VolumeItemText(item), code, why)) << item;
        EXPECT_EQ(code, 63 - item);
    }
}

TEST(CliValues, RecordVolumeHeadphonePowerAndGainTakeEveryListText)
{
    std::string why;
    for (int item = 0; item < VTQ_IMAGE::kRecordVolumeItemCount; ++item) {
        uint8_t code = 0;
        ASSERT_TRUE(ParseRecordVolumeDb(VTQ_IMAGE::RecordVolumeItemText(item), code, why)) << item;
        // The expected code comes from the table entry, so no fixed step between items is assumed
        // here.
        EXPECT_EQ(code, VTQ_IMAGE::g_RecordVolumeTable[static_cast<size_t>(item)].btCode);
    }
    for (int item = 0; item < VTQ_IMAGE::kMaxPowerItemCount; ++item) {
        uint8_t index = 0xEE;
        ASSERT_TRUE(ParseHeadphonePower(VTQ_IMAGE::MaxPowerItemText(item), index, why)) << item;
        EXPECT_EQ(index, item);
    }
    for (int i = 0; i < VTQ_IMAGE::kRecGainStepCount; ++i) {
        char szText[32];
        VTQ_IMAGE::FormatGainStep(i, szText, sizeof szText);
        // Set back to -1 on each pass, so an index left from the step before cannot pass for this
        // one.
        int index = -1;
        ASSERT_TRUE(ParseRecordGainDb(szText, index, why)) << szText;
        EXPECT_EQ(index, i) << szText;
    }
    int index = -1;
    EXPECT_TRUE(ParseRecordGainDb("-2.77", index, why));  // two decimals name the step too
    EXPECT_EQ(index, 70);
    uint8_t power = 0;
    EXPECT_TRUE(ParseHeadphonePower("0", power, why));  // a plain number is an index
    EXPECT_EQ(power, 0);
    EXPECT_TRUE(ParseHeadphonePower("63", power, why));
    EXPECT_EQ(power, 63);
    // 63 is the last plain index taken. The next two texts are numbers that match no list entry,
    // and are refused.
    EXPECT_FALSE(ParseHeadphonePower("64", power, why));
    EXPECT_FALSE(ParseHeadphonePower("13.2 dB", power, why));
    EXPECT_FALSE(ParseRecordGainDb("13.6", index, why));
}

TEST(CliValues, HexIdentifiersAndSerials)
{
    uint16_t w = 0;
    std::string why, digits;
    EXPECT_TRUE(ParseHexId("0x1A3", w, why));
    EXPECT_EQ(w, 0x01A3);
    EXPECT_TRUE(ParseHexId("ffff", w, why));
    EXPECT_FALSE(ParseHexId("", w, why));
    EXPECT_FALSE(ParseHexId("0x", w, why));
    // 0x10000 needs 17 bits and would not fit the uint16_t result.
    EXPECT_FALSE(ParseHexId("10000", w, why));
    // Unlike an identifier, a serial may be empty. Twelve characters are taken, thirteen refused.
    EXPECT_TRUE(ParseSerialDigits("", digits, why));
    EXPECT_TRUE(ParseSerialDigits("0123456789ab", digits, why));
    EXPECT_FALSE(ParseSerialDigits("0123456789abc", digits, why));
    EXPECT_FALSE(ParseSerialDigits("-1", digits, why));
}

TEST(CliDiff, ByteRangesAreMergedAndLengthsCount)
{
    std::vector<uint8_t> a(0x80, 0x00), b(0x80, 0x00);
    for (size_t i = 0x40; i < 0x60; ++i)
        b[i] = 1;
    b[0x10] = 1;
    // The two added bytes are zero like the rest of a, so only the difference in length can report
    // them.
    b.resize(0x82, 0);
    const std::vector<BYTE_RANGE> vRanges = DiffBytes(a.data(), a.size(), b.data(), b.size());
    ASSERT_EQ(vRanges.size(), 3u);
    EXPECT_EQ(FormatRange(vRanges[0]), "0x010 (1 byte)");
    EXPECT_EQ(FormatRange(vRanges[1]), "0x040-0x05F (32 bytes)");
    EXPECT_EQ(FormatRange(vRanges[2]), "0x080-0x081 (2 bytes)");  // only in b
    // 1 + 32 + 2 bytes from the three ranges.
    EXPECT_EQ(CountBytes(vRanges), 35u);
    EXPECT_TRUE(DiffBytes(a.data(), a.size(), a.data(), a.size()).empty());
}
