/*
 * Fixes the text, JSON and difference forms in which a configuration record is reported. Each test
 * starts from the record parsed out of the built-in default image; OddRecord then moves selected
 * fields to values that print in special ways, and the result goes to PrintImageText, ImageToJson
 * or DiffFields. Much of the expected output is written out in full, so a changed label, blank,
 * key or order in the report code fails here. A change to OddRecord has to be carried into the
 * expectations of all three tests.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/ImageDiff.h"
#include "cli/ImageReport.h"
#include "image/RecordEdits.h"
#include "image/RomDataMgr.h"

using namespace VTQ_CLI;

namespace {

VTQ_IMAGE::GEN_CONFIG DefaultRecord()
{
    VTQ_IMAGE::CGenConfigMgr mgr;
    mgr.ParseGenConfig(VTQ_IMAGE::GetDefaultImage());
    // Starts zeroed, so a field that GetGenConfig might leave alone would still compare the same
    // on each run.
    VTQ_IMAGE::GEN_CONFIG rec{};
    mgr.GetGenConfig(rec);
    return rec;
}

// Values off the lists, so that every way of writing a line shows.
VTQ_IMAGE::GEN_CONFIG OddRecord()
{
    VTQ_IMAGE::GEN_CONFIG rec = DefaultRecord();
    // The leading zero shows that IDs print with four hex digits: 0x01A3, not 0x1A3.
    rec.wVID = 0x01A3;
    VTQ_IMAGE::SetRecordSerial(rec, 0xABCDEF012345);
    rec.btSerialEnable = 1;
    // The backslash has to appear as \x5C inside the quotes, and the empty text as "". The length
    // fields become 9 and 1, one more than the 8 and 0 characters.
    VTQ_IMAGE::SetRecordStrings(rec, "Desk\\Mic", "");
    // Code 61 has no dB value on the list, so the text report shows the bare code and the JSON
    // gives null.
    rec.btRecordVolume = 61;
    rec.btMaxPowerGain = 0;
    // Type and subtype print as the high and low byte of one word: 4 and 2 give 0x0402, 2 and 5
    // give 0x0205, 3 and 3 give 0x0303.
    rec.btPlayTermType = 4;
    rec.btPlayTermSubType = 2;
    rec.btRecTermType = 2;
    rec.btRecTermSubType = 5;
    rec.btRec2TermType = 3;
    rec.btRec2TermSubType = 3;
    rec.btGainA = rec.btGainB = rec.btGainC = 0;
    return rec;
}

// The keys of an object in their order, one blank between them.
std::string Keys(const nlohmann::ordered_json& object)
{
    std::string keys;
    // An ordered_json walks its members in the order they were inserted, so the joined text checks
    // order as well as presence.
    for (const auto& item : object.items())
        keys += (keys.empty() ? "" : " ") + item.key();
    return keys;
}

}  // namespace

// Scripts read these lines: their labels, order and forms stay as they are.
TEST(ImageReport, ShowWritesEveryFieldOnItsLineInTheEditorsOrder)
{
    IMAGE_SUMMARY s;
    s.rec = OddRecord();
    // A size that fits no EEPROM type, so the line has to say that instead of naming one.
    s.dwImageSize = 300;
    s.bSignatureValid = true;
    std::ostringstream out;
    PrintImageText(s, out);
    EXPECT_EQ(out.str(), R"(Image size:             300 bytes (no EEPROM type)
Signature:              valid
VID:                    0x01A3
PID:                    0x4620
Serial number:          ABCDEF012345 (enabled)
Product string:         "Desk\x5CMic" (enabled)
Manufacturer string:    "" (disabled)
Play volume:            -7.5 dB (code 53)
Record volume:          code 61 (no list item)
Monitor volume:         -46.5 dB (code 1)
Headphone power:        Mute (index 0)
Monitor mute:           on
MIC boost control:      off
MIC boost default:      on
MIC high-pass filter R: off
MIC high-pass filter L: on
Play device:            Headset (0x0402)
Record device:          Mic array (0x0205)
Second input:           0x0303
Record gain:            none (codes A=0 B=0 C=0 give no positive gain)
Record volume range:    max Mute, min Mute (the span the host may set the record volume in, given the record gain and MIC boost)
Banks:
  I2C initial:          none
  AGC/IR:               none
  EQ extern:            none
)");
}

TEST(ImageReport, ShowJsonKeepsItsKeysInTheirOrder)
{
    IMAGE_SUMMARY s;
    s.rec = OddRecord();
    const nlohmann::ordered_json j = ImageToJson(s);
    EXPECT_EQ(Keys(j["record"]),
              "btSignature btOptions wVID wPID btPlayVolume btRecordVolume btMixerVolume btMaxPowerGain btMonitorMute "
              "btPlayTermType btPlayTermSubType btRecTermType btRecTermSubType btRec2TermType btRec2TermSubType "
              "btHpfR btHpfL btProductLen btManufacturerLen btProductEnable btSerialEnable btManufacturerEnable "
              "btMicBoostControl btMicBoostDefault btGainA btGainB btGainC szProduct szManufacturer szStrings "
              "btSerial");
    EXPECT_EQ(j["record"]["szStrings"].size(), 64u);
    // The serial number is held with its highest byte first: 0xABCDEF012345 starts with 0xAB.
    EXPECT_EQ(j["record"]["btSerial"], (std::vector<int>{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}));
    EXPECT_EQ(Keys(j["values"]),
              "vid pid serial serial_enabled product product_enabled manufacturer manufacturer_enabled "
              "play_volume_db record_volume_db monitor_volume_db headphone_power_db monitor_mute mic_boost_control "
              "mic_boost_default hpf_r hpf_l play_device play_terminal record_device record_terminal "
              "second_input_terminal record_gain_db record_gain_step record_volume_max_db record_volume_min_db");
    EXPECT_EQ(j["values"]["serial"], "ABCDEF012345");
    EXPECT_EQ(j["values"]["play_device"], "headset");
    EXPECT_EQ(j["values"]["record_device"], "mic-array");
    EXPECT_TRUE(j["values"]["record_volume_db"].is_null());
    // With the three gain codes at 0 there is no positive gain and so no step to name.
    EXPECT_TRUE(j["values"]["record_gain_step"].is_null());
}

// diff: the record's order, each value as a person reads it; the string area is left to
// the byte ranges.
TEST(ImageReport, DiffNamesTheFieldsThatDifferInTheRecordsOrder)
{
    VTQ_IMAGE::GEN_CONFIG a = DefaultRecord();
    a.wVID = 0x1111;
    std::vector<std::string> lines;
    for (const FIELD_DIFF& d : DiffFields(a, OddRecord()))
        lines.push_back(d.strName + ": " + d.strA + " -> " + d.strB);
    // Fields that OddRecord writes with the value they already had do not appear: btRecTermType is
    // 2 on both sides.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "wVID: 0x1111 -> 0x01A3",
                         "btRecordVolume: 40 -> 61",
                         "btMaxPowerGain: 53 -> 0",
                         "btPlayTermType: 3 -> 4",
                         "btPlayTermSubType: 1 -> 2",
                         "btRecTermSubType: 1 -> 5",
                         "btRec2TermType: 2 -> 3",
                         "btRec2TermSubType: 1 -> 3",
                         "btProductLen: 29 -> 9",
                         "btManufacturerLen: 29 -> 1",
                         "btSerialEnable: 0 -> 1",
                         "btGainA: 1 -> 0",
                         "btGainB: 4 -> 0",
                         "btGainC: 2 -> 0",
                         "szProduct: \"USB PnP Audio Device(EEPROM)\" -> \"Desk\\x5CMic\"",
                         "szManufacturer: \"Vantor Quell Audio Co.,Ltd.\" -> \"\"",
                         "btSerial: 000000000000 -> ABCDEF012345",
                     }));
    EXPECT_TRUE(DiffFields(a, a).empty());
}
