/*
 * Derives the record gain table by trying every triple of stage codes, keeping one step per
 * distinct positive sum and sorting from the highest gain to the lowest. The table is built on the
 * first call of Steps() and shared by the lookups and the text formatters. FindGainIndex turns
 * codes into an index for the other functions, which handle kRecGainStepCount as no step.
 */
#include "image/GainSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace VTQ_IMAGE {
namespace {

constexpr int kCodesA = 4;
constexpr int kCodesB = 8;
constexpr int kCodesC = 8;

// Linear contributions of the three stages, indexed by code.
constexpr float kStageA[kCodesA] = {0.0f, 1.0f, 2.0f, 4.0f};
constexpr float kStageB[kCodesB] = {0.0f, 1.0f, 2.0f, 0.5f, 0.25f, -1.0f, -0.25f, -0.5f};
constexpr float kStageC[kCodesC] = {0.0f, 0.25f, 0.125f, 0.0625f, 0.5f, -0.25f, -0.125f, -0.0625f};

constexpr float kUnityGain = 1.375f;  // 0.00 dB
// The unity step keeps the default image's codes rather than the first triple (1, 3, 6).
constexpr int kUnityCodes[3] = {1, 4, 2};

// Every contribution is a multiple of 1/16, which a float holds exactly, so equal gains can be
// matched with == below. A stage value such as 0.1 would break that.
float StageSum(int a, int b, int c) { return kStageA[a] + kStageB[b] + kStageC[c]; }

std::array<REC_GAIN_STEP, kRecGainStepCount> BuildSteps()
{
    std::vector<REC_GAIN_STEP> vSteps;
    for (int a = 0; a < kCodesA; ++a)
        for (int b = 0; b < kCodesB; ++b)
            for (int c = 0; c < kCodesC; ++c) {
                const float fSum = StageSum(a, b, c);
                // A gain of zero or less has no dB value: codes (0, 5, 0) sum to -1.0 and make no
                // step.
                if (fSum <= 0.0f)
                    continue;
                const bool bKnown = std::any_of(vSteps.begin(), vSteps.end(),
                                                [fSum](const REC_GAIN_STEP& s) { return s.fPercent == fSum; });
                if (!bKnown)
                    vSteps.push_back({fSum, 0.0f, a, b, c});
            }
    // Stable, so each step keeps the codes of the first triple giving its sum.
    std::stable_sort(vSteps.begin(), vSteps.end(),
                     [](const REC_GAIN_STEP& l, const REC_GAIN_STEP& r) { return l.fPercent > r.fPercent; });

    std::array<REC_GAIN_STEP, kRecGainStepCount> steps{};
    const size_t nSteps = std::min(vSteps.size(), steps.size());
    for (size_t i = 0; i < nSteps; ++i) {
        REC_GAIN_STEP s = vSteps[i];
        const double dDb = 20.0 * std::log10(static_cast<double>(s.fPercent) / static_cast<double>(kUnityGain));
        s.fdbValue = static_cast<float>(std::round(dDb * 100.0) / 100.0);
        // Both (1, 3, 6) = 1 + 0.5 - 0.125 and (1, 4, 2) = 1 + 0.25 + 0.125 give 1.375.
        if (s.fPercent == kUnityGain) {
            s.nGainA = kUnityCodes[0];
            s.nGainB = kUnityCodes[1];
            s.nGainC = kUnityCodes[2];
        }
        steps[i] = s;
    }
    return steps;
}

const std::array<REC_GAIN_STEP, kRecGainStepCount>& Steps()
{
    // Built on first use, so a call made during another unit's static initialisation still gets
    // the full table.
    static const std::array<REC_GAIN_STEP, kRecGainStepCount> s_Steps = BuildSteps();
    return s_Steps;
}

}  // namespace

const std::array<REC_GAIN_STEP, kRecGainStepCount>& g_RecGainSteps = Steps();

int FindGainIndex(int a, int b, int c)
{
    if (a < 0 || a >= kCodesA || b < 0 || b >= kCodesB || c < 0 || c >= kCodesC)
        return kRecGainStepCount;
    // Matching the sum and not the codes lets any triple of equal gain find its step: (1, 3, 6)
    // gives index 64, for which GetGainCodes returns (1, 4, 2).
    const float fSum = StageSum(a, b, c);
    const auto& steps = Steps();
    for (int i = 0; i < kRecGainStepCount; ++i)
        if (steps[i].fPercent == fSum)
            return i;
    return kRecGainStepCount;
}

bool GetGainCodes(int index, int& a, int& b, int& c)
{
    if (index < 0 || index >= kRecGainStepCount)
        return false;
    const REC_GAIN_STEP& s = Steps()[index];
    a = s.nGainA;
    b = s.nGainB;
    c = s.nGainC;
    return true;
}

void FormatGainStep(int index, char* out, unsigned size)
{
    if (out == nullptr || size == 0)
        return;
    if (index < 0 || index >= kRecGainStepCount) {
        out[0] = '\0';
        return;
    }
    std::snprintf(out, size, "%2.1lf dB", static_cast<double>(Steps()[index].fdbValue));
}

void FormatRecordVolumeRange(int index, bool micBoostDefault, std::string& max, std::string& min)
{
    constexpr double kRangeTop = 21.0;
    constexpr double kRangeBottom = -4.5;
    constexpr double kBoost = 21.0;
    if (index < 0 || index >= kRecGainStepCount) {
        max = "Mute";
        min = "Mute";
        return;
    }
    // Index 0 is 13.49 dB, so with the boost the maximum is 13.49 + 21 + 21 = "55.5 dB" and the
    // minimum 13.49 - 4.5 + 21 = "30.0 dB".
    const double dBoost = micBoostDefault ? kBoost : 0.0;
    const double d = static_cast<double>(Steps()[index].fdbValue);
    char szText[32];
    std::snprintf(szText, sizeof szText, "%2.1f dB", d + kRangeTop + dBoost);
    max = szText;
    std::snprintf(szText, sizeof szText, "%2.1f dB", d + kRangeBottom + dBoost);
    min = szText;
}

}  // namespace VTQ_IMAGE
