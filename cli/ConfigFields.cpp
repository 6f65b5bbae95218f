/*
 * Defines the table that lets code go through the numeric fields of a GEN_CONFIG by name, using
 * member pointers, so one loop can read bytes and 16-bit words alike through CONFIG_FIELD::Get.
 */
#include "cli/ConfigFields.h"

namespace VTQ_CLI {

using VTQ_IMAGE::GEN_CONFIG;

// Each row sets exactly one of the two member pointers. Get tests the 16-bit one first and
// otherwise uses the byte one, so a row with both null must not exist. The array size is fixed:
// when adding a field, raise kConfigFieldCount as well. Too many rows do not compile, but too few
// leave a last entry with a null name and null pointers.
const std::array<CONFIG_FIELD, kConfigFieldCount> g_ConfigFields = {{
    {"btSignature", &GEN_CONFIG::btSignature, nullptr},
    {"btOptions", &GEN_CONFIG::btOptions, nullptr},
    {"wVID", nullptr, &GEN_CONFIG::wVID},
    {"wPID", nullptr, &GEN_CONFIG::wPID},
    {"btPlayVolume", &GEN_CONFIG::btPlayVolume, nullptr},
    {"btRecordVolume", &GEN_CONFIG::btRecordVolume, nullptr},
    {"btMixerVolume", &GEN_CONFIG::btMixerVolume, nullptr},
    {"btMaxPowerGain", &GEN_CONFIG::btMaxPowerGain, nullptr},
    {"btMonitorMute", &GEN_CONFIG::btMonitorMute, nullptr},
    {"btPlayTermType", &GEN_CONFIG::btPlayTermType, nullptr},
    {"btPlayTermSubType", &GEN_CONFIG::btPlayTermSubType, nullptr},
    {"btRecTermType", &GEN_CONFIG::btRecTermType, nullptr},
    {"btRecTermSubType", &GEN_CONFIG::btRecTermSubType, nullptr},
    {"btRec2TermType", &GEN_CONFIG::btRec2TermType, nullptr},
    {"btRec2TermSubType", &GEN_CONFIG::btRec2TermSubType, nullptr},
    {"btHpfR", &GEN_CONFIG::btHpfR, nullptr},
    {"btHpfL", &GEN_CONFIG::btHpfL, nullptr},
    {"btProductLen", &GEN_CONFIG::btProductLen, nullptr},
    {"btManufacturerLen", &GEN_CONFIG::btManufacturerLen, nullptr},
    {"btProductEnable", &GEN_CONFIG::btProductEnable, nullptr},
    {"btSerialEnable", &GEN_CONFIG::btSerialEnable, nullptr},
    {"btManufacturerEnable", &GEN_CONFIG::btManufacturerEnable, nullptr},
    {"btMicBoostControl", &GEN_CONFIG::btMicBoostControl, nullptr},
    {"btMicBoostDefault", &GEN_CONFIG::btMicBoostDefault, nullptr},
    {"btGainA", &GEN_CONFIG::btGainA, nullptr},
    {"btGainB", &GEN_CONFIG::btGainB, nullptr},
    {"btGainC", &GEN_CONFIG::btGainC, nullptr},
}};

}  // namespace VTQ_CLI
