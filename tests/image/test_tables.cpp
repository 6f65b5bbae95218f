/*
 * Holds the gain-step table, the editor text lists and the EEPROM type table against literal
 * values and against each other. Rows, their texts and the searches that lead back to a row must
 * agree, so one changed row can fail several checks. The gain tests also rebuild the table by
 * adding up the weights of every code triple, which fixes its size and its choice among triples of
 * equal gain. Lookups are tried as well with input they must turn down, answered for instance by
 * an empty text, -1, a null pointer or the step count.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "image/EditorTables.h"
#include "image/EepromTypes.h"
#include "image/GenConfig.h"
#include "image/GainSteps.h"

using namespace VTQ_IMAGE;

namespace {

// Returns a string so that the tests compare contents, not pointers. The buffer starts
// uninitialised, so FormatGainStep has to terminate it even for an index outside the table, as
// StepText(86) shows.
std::string StepText(int index)
{
    char szText[32];
    FormatGainStep(index, szText, sizeof szText);
    return szText;
}

}  // namespace

TEST(GainSteps, TellingRowsOfTheTable)
{
    struct ROW {
        int nIndex;
        float fPercent;
        float fdb;
        int a, b, c;
        const char* pszText;
    };
    // The dB column is 20 * log10(percent / 1.375) rounded to two decimals, and the text is
    // rounded again from that. For 6.25 the exact value is 13.1515; the table keeps 13.15, whose
    // float lies just below it, so the text is 13.1 and not 13.2.
    const ROW rows[] = {
        {0, 6.5f, 13.49f, 3, 2, 4, "13.5 dB"},      {1, 6.25f, 13.15f, 3, 2, 1, "13.1 dB"},
        {4, 6.0f, 12.80f, 3, 2, 0, "12.8 dB"},      {12, 5.0f, 11.21f, 3, 1, 0, "11.2 dB"},
        {18, 4.5f, 10.30f, 2, 2, 4, "10.3 dB"},     {40, 3.0f, 6.78f, 1, 2, 0, "6.8 dB"},
        {62, 1.5f, 0.76f, 0, 1, 4, "0.8 dB"},       {64, 1.375f, 0.00f, 1, 4, 2, "0.0 dB"},
        {70, 1.0f, -2.77f, 0, 1, 0, "-2.8 dB"},     {78, 0.5f, -8.79f, 0, 0, 4, "-8.8 dB"},
        {84, 0.125f, -20.83f, 0, 0, 2, "-20.8 dB"}, {85, 0.0625f, -26.85f, 0, 0, 3, "-26.9 dB"},
    };
    for (const ROW& r : rows) {
        const REC_GAIN_STEP& s = g_RecGainSteps[static_cast<size_t>(r.nIndex)];
        EXPECT_EQ(s.fPercent, r.fPercent) << r.nIndex;
        EXPECT_EQ(s.fdbValue, r.fdb) << r.nIndex;
        EXPECT_EQ(s.nGainA, r.a) << r.nIndex;
        EXPECT_EQ(s.nGainB, r.b) << r.nIndex;
        EXPECT_EQ(s.nGainC, r.c) << r.nIndex;
        EXPECT_EQ(StepText(r.nIndex), r.pszText);
    }
}

TEST(GainSteps, TableIsStrictlyDescendingAndEveryStepFindsItself)
{
    for (int i = 0; i < kRecGainStepCount; ++i) {
        const REC_GAIN_STEP& s = g_RecGainSteps[static_cast<size_t>(i)];
        EXPECT_GT(s.fPercent, 0.0f);
        // Strictly falling also means that no gain occurs twice, so a search by gain has one
        // possible answer.
        if (i > 0) {
            EXPECT_LT(s.fPercent, g_RecGainSteps[static_cast<size_t>(i - 1)].fPercent) << i;
        }
        // -1 is no valid code, so an output that GetGainCodes left unset would make the search
        // below fail.
        int a = -1, b = -1, c = -1;
        ASSERT_TRUE(GetGainCodes(i, a, b, c));
        EXPECT_EQ(FindGainIndex(a, b, c), i);
    }
    // All 256 triples: positive sums land on the step of that gain, the rest on 86.
    const float A[4] = {0, 1, 2, 4};
    const float B[8] = {0, 1, 2, 0.5f, 0.25f, -1, -0.25f, -0.5f};
    const float C[8] = {0, 0.25f, 0.125f, 0.0625f, 0.5f, -0.25f, -0.125f, -0.0625f};
    // The weights are multiples of 1/16, so the float sums are exact and can serve as keys and be
    // compared without a tolerance.
    std::set<float> sums;
    std::map<float, std::array<int, 3>> first;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 8; ++c) {
                const float fSum = A[a] + B[b] + C[c];
                const int n = FindGainIndex(a, b, c);
                if (fSum <= 0.0f) {
                    EXPECT_EQ(n, kRecGainStepCount) << a << b << c;
                    continue;
                }
                sums.insert(fSum);
                first.emplace(fSum, std::array<int, 3>{a, b, c});  // keeps the first triple
                // Ends the test on failure, because the next line indexes the table with n.
                ASSERT_LT(n, kRecGainStepCount) << a << b << c;
                EXPECT_EQ(g_RecGainSteps[static_cast<size_t>(n)].fPercent, fSum) << a << b << c;
            }
    // Every positive sum has found its own row above, so equal counts mean that no row is out of
    // reach of the codes.
    EXPECT_EQ(sums.size(), static_cast<size_t>(kRecGainStepCount));
    // Several triples can share a gain. The table holds the first one in the order of a, then b,
    // then c, with step 64 as the exception.
    for (int i = 0; i < kRecGainStepCount; ++i) {
        const REC_GAIN_STEP& s = g_RecGainSteps[static_cast<size_t>(i)];
        const std::array<int, 3> codes{s.nGainA, s.nGainB, s.nGainC};
        if (i == 64)
            EXPECT_EQ(codes, (std::array<int, 3>{1, 4, 2}));  // the default image's, not 1, 3, 6
        else
            EXPECT_EQ(codes, first[s.fPercent]) << i;
    }
}

TEST(GainSteps, LookupsAndTheirEdges)
{
    EXPECT_EQ(FindGainIndex(1, 4, 2), 64);
    EXPECT_EQ(FindGainIndex(1, 3, 6), 64);
    // 4 + 0.5 + 0.5 is 5.0, so this triple finds step 12 although the table stores 3, 1, 0 there.
    EXPECT_EQ(FindGainIndex(3, 3, 4), 12);
    // This sum is -1 and the next one is 0; neither is a gain, so both land past the last step.
    EXPECT_EQ(FindGainIndex(0, 5, 0), kRecGainStepCount);
    EXPECT_EQ(FindGainIndex(0, 0, 0), kRecGainStepCount);
    EXPECT_EQ(FindGainIndex(4, 0, 0), kRecGainStepCount);  // out of the 2-bit range
    EXPECT_EQ(FindGainIndex(0, -1, 0), kRecGainStepCount);
    // The 9 is a marker: a refused index must leave the caller's value as it was.
    int a = 9, b = 9, c = 9;
    EXPECT_FALSE(GetGainCodes(86, a, b, c));
    EXPECT_FALSE(GetGainCodes(-1, a, b, c));
    EXPECT_EQ(a, 9);
    EXPECT_EQ(StepText(86), "");
    EXPECT_EQ(StepText(54), "3.2 dB");  // 3.25 exactly; printf rounds the half to even
}

TEST(GainSteps, RecordVolumeRangeFollowsTheStepAndMicBoost)
{
    // The range is the step's dB plus 21 at the top and minus 4.5 at the bottom, and the boost
    // adds 21 to both ends. Step 64 is 0 dB; step 0 gives 13.49 - 4.5 = 8.99, shown as 9.0.
    std::string max, min;
    FormatRecordVolumeRange(64, false, max, min);
    EXPECT_EQ(max, "21.0 dB");
    EXPECT_EQ(min, "-4.5 dB");
    FormatRecordVolumeRange(64, true, max, min);
    EXPECT_EQ(max, "42.0 dB");
    EXPECT_EQ(min, "16.5 dB");
    FormatRecordVolumeRange(0, false, max, min);
    EXPECT_EQ(max, "34.5 dB");  // 13.49 + 21
    EXPECT_EQ(min, "9.0 dB");
    // The index past the table has no gain to add to, so both ends read Mute even with the boost
    // on.
    FormatRecordVolumeRange(86, true, max, min);
    EXPECT_EQ(max, "Mute");
    EXPECT_EQ(min, "Mute");
}

TEST(EditorTables, VolumeAndHeadphonePowerLists)
{
    EXPECT_EQ(VolumeItemText(0), "0 dB");
    EXPECT_EQ(VolumeItemText(1), "-0.75 dB");
    EXPECT_EQ(VolumeItemText(2), "-1.5 dB");
    EXPECT_EQ(VolumeItemText(3), "-2.25 dB");
    EXPECT_EQ(VolumeItemText(4), "-3 dB");
    // 63 steps of 0.75 dB make 47.25, which puts the last item at index 63.
    EXPECT_EQ(VolumeItemText(kVolumeItemCount - 1), "-47.25 dB");
    EXPECT_EQ(VolumeItemText(kVolumeItemCount), "");
    EXPECT_EQ(VolumeItemText(-1), "");

    // Item 0 stands outside the scale. From item 1 on the value is 1.2 * (i - 53): 1 gives -62.4,
    // 53 gives 0 and 63 gives 12.0.
    EXPECT_EQ(MaxPowerItemText(0), "Mute");
    EXPECT_EQ(MaxPowerItemText(1), "-62.4 dB");
    EXPECT_EQ(MaxPowerItemText(2), "-61.2 dB");
    EXPECT_EQ(MaxPowerItemText(52), "-1.2 dB");
    EXPECT_EQ(MaxPowerItemText(53), "0 dB");
    EXPECT_EQ(MaxPowerItemText(54), "1.2 dB");
    EXPECT_EQ(MaxPowerItemText(kMaxPowerItemCount - 1), "12.0 dB");
    EXPECT_EQ(MaxPowerItemText(kMaxPowerItemCount), "");
    // A set drops duplicates, so a full count shows that no two items read the same.
    std::set<std::string> texts;
    for (int i = 0; i < kMaxPowerItemCount; ++i)
        texts.insert(MaxPowerItemText(i));
    EXPECT_EQ(texts.size(), static_cast<size_t>(kMaxPowerItemCount));
}

TEST(EditorTables, RecordVolumeTable)
{
    ASSERT_EQ(g_RecordVolumeTable.size(), 35u);
    EXPECT_EQ(RecordVolumeItemText(0), "21.00 dB");
    EXPECT_EQ(RecordVolumeItemText(11), "12.75 dB");
    EXPECT_EQ(RecordVolumeItemText(28), "0.00 dB");
    EXPECT_EQ(RecordVolumeItemText(34), "-4.50 dB");
    EXPECT_EQ(RecordVolumeItemText(35), "");
    for (size_t i = 0; i < g_RecordVolumeTable.size(); ++i) {
        // 0.75 dB apart, and codes falling with the dB value, inside 0..63.
        EXPECT_DOUBLE_EQ(g_RecordVolumeTable[i].dB, 21.0 - 0.75 * static_cast<double>(i)) << i;
        EXPECT_LE(g_RecordVolumeTable[i].btCode, 63);
        if (i > 0) {
            EXPECT_LT(g_RecordVolumeTable[i].btCode, g_RecordVolumeTable[i - 1].btCode) << i;
        }
    }
    EXPECT_EQ(g_RecordVolumeTable.front().btCode, 62);
    EXPECT_EQ(g_RecordVolumeTable.back().btCode, 0);
    EXPECT_EQ(FindRecordVolumeItem(40), 11);
    EXPECT_EQ(FindRecordVolumeItem(7), 28);
    // The 35 codes leave gaps between 62 and 0, so a code within the range can still have no row:
    // 61 falls between the first two rows, while 63 lies above the first.
    EXPECT_EQ(FindRecordVolumeItem(61), -1);
    EXPECT_EQ(FindRecordVolumeItem(63), -1);
}

TEST(EditorTables, TerminalTypePairs)
{
    EXPECT_EQ(FindPlayTermItem(3, 1), 0);
    EXPECT_EQ(FindPlayTermItem(4, 2), 1);
    // Both numbers of a pair count: 3, 1 and 3, 2 are different items.
    EXPECT_EQ(FindPlayTermItem(3, 2), 2);
    // Playback and recording have separate lists. The pair 2, 1 is unknown here but is item 0 for
    // recording, and 3, 1 is the reverse.
    EXPECT_EQ(FindPlayTermItem(2, 1), -1);
    EXPECT_EQ(FindRecTermItem(2, 1), 0);
    EXPECT_EQ(FindRecTermItem(4, 2), 1);
    EXPECT_EQ(FindRecTermItem(2, 5), 2);
    EXPECT_EQ(FindRecTermItem(3, 1), -1);
}

namespace VTQ_TEST_EEPROM {

using namespace VTQ_IMAGE;

TEST(EepromTypes, TheTableAndItsLookups)
{
    // The family as the chip knows it; the forms' lists are checked against the same rows.
    ASSERT_EQ(kEepromTypeCount, 4);
    // A block is 256 bytes, so 2048 bytes make 8. The loop below runs to kEepromTypeCount, which
    // is why the count is asserted first: it keeps the index within these four rows.
    const struct {
        const char* szName;
        uint32_t dwSize;
        uint32_t dwBlocks;
    } want[] = {{"24C02", 256, 1}, {"24C04", 512, 2}, {"24C08", 1024, 4}, {"24C16", 2048, 8}};
    for (int i = 0; i < kEepromTypeCount; ++i) {
        EXPECT_STREQ(kEepromTypes[i].szName, want[i].szName);
        EXPECT_EQ(kEepromTypes[i].dwSize, want[i].dwSize);
        EXPECT_EQ(kEepromTypes[i].dwBlockCount, want[i].dwBlocks);
        EXPECT_EQ(EepromTypeIndex(want[i].dwSize), i);
        // Compares addresses: the lookups hand out the table's own row, not a copy.
        EXPECT_EQ(EepromTypeAt(i), &kEepromTypes[i]);
        // Builds the name with a small c, such as 24c02, to show that the search ignores case.
        EXPECT_EQ(FindEepromTypeByName("24c" + std::string(want[i].szName + 3)), &kEepromTypes[i]);
    }
    EXPECT_EQ(kMaxImageSize, 2048u);
    // A size has to match a row exactly; 255 and 257 are not taken for 256. Rounding up is left to
    // SmallestEepromFor, checked below.
    for (uint32_t odd : {0u, 255u, 257u, 300u, 4096u}) {
        EXPECT_FALSE(IsEepromSize(odd)) << odd;
        EXPECT_EQ(EepromTypeIndex(odd), -1) << odd;
    }
    EXPECT_EQ(EepromTypeAt(-1), nullptr);
    EXPECT_EQ(EepromTypeAt(4), nullptr);
    EXPECT_EQ(FindEepromTypeByName("24C32"), nullptr);
    EXPECT_EQ(FindEepromTypeByName(""), nullptr);
    EXPECT_EQ(SmallestEepromFor(1), 256u);
    EXPECT_EQ(SmallestEepromFor(257), 512u);
    EXPECT_EQ(SmallestEepromFor(2048), 2048u);
    // No type holds 2049 bytes, and 0 says so.
    EXPECT_EQ(SmallestEepromFor(2049), 0u);
    EXPECT_EQ(EepromTypeListText(), "24C02, 24C04, 24C08 or 24C16");
    EXPECT_EQ(EepromTypeChoices(), "24C02|24C04|24C08|24C16");
}

}  // namespace VTQ_TEST_EEPROM
