/*
 * Turns item indexes into display texts and stored codes back into item indexes. Texts come from a
 * linear rule or a table, and an index out of range gives an empty string. Lookups search the
 * tables from the front and return -1 when nothing matches, so callers must test the result before
 * using it as an index.
 */
#include "image/EditorTables.h"

#include <cctype>
#include <cstdio>

namespace VTQ_IMAGE {
namespace {

// Steps are held as whole hundredths or tenths of a dB, so the arithmetic stays exact until the
// final division.
constexpr int kVolumeHundredthsPerItem = 75;  // -0.75 dB per item
constexpr int kMaxPowerZeroItem = 53;         // "0 dB"
constexpr int kMaxPowerTenthsPerItem = 12;    // 1.2 dB per item

template <size_t N>
int FindTermItem(const std::array<TERM_TYPE, N>& items, uint8_t type, uint8_t subType)
{
    // Both bytes must match: Speaker and Headphone share type 3, and Headset and Headphone share
    // subtype 2.
    for (size_t i = 0; i < N; ++i)
        if (items[i].btType == type && items[i].btSubType == subType)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

// Item i shows 21.00 - 0.75 i dB; the codes are the chip's and follow no single rule.
const std::array<RECORD_VOLUME_ITEM, kRecordVolumeItemCount> g_RecordVolumeTable = {{
    {21.00, 62}, {20.25, 60}, {19.50, 58}, {18.75, 56}, {18.00, 54}, {17.25, 52}, {16.50, 50}, {15.75, 48}, {15.00, 46},
    {14.25, 44}, {13.50, 42}, {12.75, 40}, {12.00, 38}, {11.25, 36}, {10.50, 35}, {9.75, 33},  {9.00, 31},  {8.25, 29},
    {7.50, 27},  {6.75, 25},  {6.00, 23},  {5.25, 21},  {4.50, 19},  {3.75, 17},  {3.00, 15},  {2.25, 13},  {1.50, 11},
    {0.75, 9},   {0.00, 7},   {-0.75, 5},  {-1.50, 4},  {-2.25, 3},  {-3.00, 2},  {-3.75, 1},  {-4.50, 0},
}};

// The position in the array is the item index that the Find functions return, so reordering
// entries changes those results.
const std::array<TERM_TYPE, 3> g_PlayTermTypes = {{{3, 1, "Speaker"}, {4, 2, "Headset"}, {3, 2, "Headphone"}}};
const std::array<TERM_TYPE, 3> g_RecTermTypes = {{{2, 1, "Mic"}, {4, 2, "Headset"}, {2, 5, "Mic array"}}};

std::string VolumeItemText(int item)
{
    if (item < 0 || item >= kVolumeItemCount)
        return {};
    if (item == 0)
        return "0 dB";  // not "-0 dB"
    // Shortest decimal form: -0.75, -1.5, -2.25, -3, ...
    char szText[32];
    // Item 2 gives 2 * 75 = 150 hundredths, printed as "-1.5 dB".
    std::snprintf(szText, sizeof szText, "%g dB", -static_cast<double>(item * kVolumeHundredthsPerItem) / 100.0);
    return szText;
}

std::string MaxPowerItemText(int item)
{
    if (item < 0 || item >= kMaxPowerItemCount)
        return {};
    if (item == 0)
        return "Mute";
    // The general format would print this item as "0.0 dB".
    if (item == kMaxPowerZeroItem)
        return "0 dB";
    char szText[32];
    // Items below 53 are negative: item 52 gives -12 tenths, "-1.2 dB", and item 1 gives -624,
    // "-62.4 dB".
    std::snprintf(szText, sizeof szText, "%.1f dB",
                  static_cast<double>((item - kMaxPowerZeroItem) * kMaxPowerTenthsPerItem) / 10.0);
    return szText;
}

std::string RecordVolumeItemText(int item)
{
    if (item < 0 || item >= kRecordVolumeItemCount)
        return {};
    char szText[32];
    std::snprintf(szText, sizeof szText, "%2.2lf dB", g_RecordVolumeTable[static_cast<size_t>(item)].dB);
    return szText;
}

int FindRecordVolumeItem(uint8_t code)
{
    // Codes have gaps, and no nearest match is tried: 7 finds item 28 (0.00 dB), while 34 gives
    // -1.
    for (size_t i = 0; i < g_RecordVolumeTable.size(); ++i)
        if (g_RecordVolumeTable[i].btCode == code)
            return static_cast<int>(i);
    return -1;
}

int FindPlayTermItem(uint8_t type, uint8_t subType) { return FindTermItem(g_PlayTermTypes, type, subType); }

int FindRecTermItem(uint8_t type, uint8_t subType) { return FindTermItem(g_RecTermTypes, type, subType); }

std::string TermTypeWord(const TERM_TYPE& t)
{
    std::string word = t.szName;
    // "Mic array" becomes "mic-array", a single word without blanks. The cast to unsigned char is
    // needed because tolower is undefined for negative values other than EOF.
    for (char& ch : word)
        ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return word;
}

}  // namespace VTQ_IMAGE
