// The 86 record gain steps built from the three gain stage codes, and the
// conversions between codes and steps.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace VTQ_IMAGE {

struct REC_GAIN_STEP {
    float fPercent;  // linear gain A + B + C
    float fdbValue;  // 20*log10(fPercent / 1.375), two decimals
    int nGainA;
    int nGainB;
    int nGainC;
};

constexpr int kRecGainStepCount = 86;

// Built once by the rule (not typed in).
extern const std::array<REC_GAIN_STEP, kRecGainStepCount>& g_RecGainSteps;

// Index 0..85 of the step whose gain the codes produce; 86 when none does.
int FindGainIndex(int a, int b, int c);
// The codes of step `index` (0..85); false for an index outside the table.
bool GetGainCodes(int index, int& a, int& b, int& c);
// The list text of a step, "%2.1lf dB".
void FormatGainStep(int index, char* out, unsigned size);

// The record volume range shown next to the gain list (MaxEdit, MinEdit): with d the dB
// value of step `index`, d + 21.0 and d - 4.5, each 21.0 higher when MIC boost is on by
// default, as "%2.1f dB"; both "Mute" when `index` is no step (86).
void FormatRecordVolumeRange(int index, bool micBoostDefault, std::string& max, std::string& min);

}  // namespace VTQ_IMAGE
