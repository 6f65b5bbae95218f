// The value lists of the configuration editor as data: volume, headphone power
// and record volume items, and the two device lists' terminal types.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace VTQ_IMAGE {

constexpr int kVolumeItemCount = 64;    // play and mixer volume lists: item i = code 63 - i
constexpr int kMaxPowerItemCount = 64;  // headphone power list: item i = index i
constexpr int kRecordVolumeItemCount = 35;

struct RECORD_VOLUME_ITEM {
    double dB;
    uint8_t btCode;
};
extern const std::array<RECORD_VOLUME_ITEM, kRecordVolumeItemCount> g_RecordVolumeTable;

// "0 dB", "-0.75 dB", ... "-47.25 dB"
std::string VolumeItemText(int item);
// "Mute", "-62.4 dB", ..., "0 dB" (item 53), ..., "12.0 dB"
std::string MaxPowerItemText(int item);
// "%2.2lf dB" of the record volume table
std::string RecordVolumeItemText(int item);
// Item of the record volume table with `code`, or -1 when the code has no item.
int FindRecordVolumeItem(uint8_t code);

// Terminal type pairs (high, low) offered by the device lists, with the English name of
// the list item.
struct TERM_TYPE {
    uint8_t btType;
    uint8_t btSubType;
    const char* szName;  // "Mic array"
};
// Play list items: 0 Speaker (3,1), 1 Headset (4,2), 2 Headphone (3,2).
extern const std::array<TERM_TYPE, 3> g_PlayTermTypes;
// Record list items: 0 Mic (2,1), 1 Headset (4,2), 2 Mic array (2,5).
extern const std::array<TERM_TYPE, 3> g_RecTermTypes;

// Item of the play or record list offering the pair (type, subtype); -1 when neither
// item does (the editor then shows its fallback item).
int FindPlayTermItem(uint8_t type, uint8_t subType);
int FindRecTermItem(uint8_t type, uint8_t subType);
// An item's name as one lower-case word, as scripts give and read it: "mic-array".
std::string TermTypeWord(const TERM_TYPE& t);

}  // namespace VTQ_IMAGE
