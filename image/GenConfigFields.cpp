/*
 * Describes each member of GEN_CONFIG by a constant row and moves values between the record, the
 * row and the 256-byte block. For a number, Decode gathers its bits from the block and Set stores
 * the result in the record; Get and Encode go the other way. Byte arrays and texts are reached
 * through Bytes and Text, and their copying is left to the caller. The rows hold byte offsets into
 * GEN_CONFIG, so the record has to stay a plain standard-layout type. Lookups and the record-order
 * list hand out pointers into the one table, which live as long as the program.
 */
#include "image/GenConfigFields.h"

#include <algorithm>
#include <cstring>

namespace VTQ_IMAGE {
namespace {

// The casts are needed because braces refuse to narrow a size_t parameter to 16 bits. GEN_CONFIG
// is far smaller than 65536 bytes, so no offset or size is cut.
constexpr RECORD_MEMBER MemberAt(const char* name, size_t at, size_t size)
{
    return {name, static_cast<uint16_t>(at), static_cast<uint16_t>(size)};
}

// A row names its member once: the name, place and size all come from the member.
#define VTQ_GEN_MEMBER(member) MemberAt(#member, offsetof(GEN_CONFIG, member), sizeof(GEN_CONFIG::member))

constexpr uint8_t kHpfRStoredInverted = 0x01;
// Lies within the field's six bits, so the stored form stays in 0..63: value 53 (0x35) is stored
// as 0x38, and the same exclusive-or brings it back.
constexpr uint8_t kMaxPowerXor = 0x0D;

// Several rows share a block byte: 0x0E holds the upper four bits of the play volume and the lower
// four of the record volume. Rows may therefore be encoded in any order only as long as their bits
// do not overlap. btOptions does overlap the three enable flags and is read-only for that reason;
// its copy in the record does not follow when a flag is changed there. The number of rows must
// equal kGenFieldCount, since a spare element would have a null name, which FindGenField cannot
// compare.
constexpr std::array<GEN_FIELD, kGenFieldCount> kGenFields = {{
    {.Record = VTQ_GEN_MEMBER(btSignature), .Bits = {{0x00, 0, 8}}, .bReadOnly = true},
    // Byte 0x01 as loaded; its string enable bits are written from their own fields.
    {.Record = VTQ_GEN_MEMBER(btOptions), .Bits = {{0x01, 0, 8}}, .bReadOnly = true},
    {.Record = VTQ_GEN_MEMBER(wVID),
     .nStorage = STORE_WORD,
     .Bits = {{0x18, 0, 8}, {0x19, 0, 8}},
     .nValue = VALUE_HEX_ID,
     .szLabel = "VID:",
     .szKeys = {"vid"},
     .Options = {{"--vid", "USB vendor ID, hexadecimal"}}},
    {.Record = VTQ_GEN_MEMBER(wPID),
     .nStorage = STORE_WORD,
     .Bits = {{0x1A, 0, 8}, {0x1B, 0, 8}},
     .nValue = VALUE_HEX_ID,
     .szLabel = "PID:",
     .szKeys = {"pid"},
     .Options = {{"--pid", "USB product ID, hexadecimal"}}},
    {.Record = VTQ_GEN_MEMBER(btSerial),
     .nStorage = STORE_BYTES,
     .btBlockAt = 0x1C,
     .btBlockBytes = 6,
     .nValue = VALUE_SERIAL,
     .szLabel = "Serial number:",
     .szKeys = {"serial"},
     .szEnable = "btSerialEnable",
     .Options = {{"--serial", "Serial number, up to 12 hex digits (right-aligned)"}}},
    {.Record = VTQ_GEN_MEMBER(szProduct),
     .nStorage = STORE_TEXT,
     .nValue = VALUE_TEXT,
     .szLabel = "Product string:",
     .szKeys = {"product"},
     .szEnable = "btProductEnable",
     .Options = {{"--product", "Product string (printable ASCII)"}}},
    {.Record = VTQ_GEN_MEMBER(szManufacturer),
     .nStorage = STORE_TEXT,
     .nValue = VALUE_TEXT,
     .szLabel = "Manufacturer string:",
     .szKeys = {"manufacturer"},
     .szEnable = "btManufacturerEnable",
     .Options = {{"--manufacturer", "Manufacturer string (printable ASCII)"}}},
    {.Record = VTQ_GEN_MEMBER(btProductEnable),
     .Bits = {{0x01, 0, 1}},
     .nValue = VALUE_FLAG,
     .szKeys = {"product_enabled"},
     .Options = {{"--product-enable", "Product string in use (0/1)"}}},
    {.Record = VTQ_GEN_MEMBER(btSerialEnable),
     .Bits = {{0x01, 1, 1}},
     .nValue = VALUE_FLAG,
     .szKeys = {"serial_enabled"},
     .Options = {{"--serial-enable", "Serial number in use (0/1)"}}},
    {.Record = VTQ_GEN_MEMBER(btManufacturerEnable),
     .Bits = {{0x01, 2, 1}},
     .nValue = VALUE_FLAG,
     .szKeys = {"manufacturer_enabled"},
     .Options = {{"--manufacturer-enable", "Manufacturer string in use (0/1)"}}},
    {.Record = VTQ_GEN_MEMBER(btPlayVolume),
     .Bits = {{0x0D, 6, 2}, {0x0E, 0, 4}},
     .nValue = VALUE_VOLUME_DB,
     .szLabel = "Play volume:",
     .szKeys = {"play_volume_db"},
     .Options = {{"--play-volume", "Play volume in dB: 0, -0.75, ... -47.25"},
                 {"--play-volume-code", "Play volume code"}}},
    {.Record = VTQ_GEN_MEMBER(btRecordVolume),
     .Bits = {{0x0E, 4, 4}, {0x0F, 0, 2}},
     .nValue = VALUE_RECORD_VOLUME_DB,
     .szLabel = "Record volume:",
     .szKeys = {"record_volume_db"},
     .Options = {{"--record-volume", "Record volume in dB: 21.00, 20.25, ... -4.50"},
                 {"--record-volume-code", "Record volume code (also codes without a list item)"}}},
    {.Record = VTQ_GEN_MEMBER(btMixerVolume),
     .Bits = {{0x0F, 2, 6}},
     .nValue = VALUE_VOLUME_DB,
     .szLabel = "Monitor volume:",
     .szKeys = {"monitor_volume_db"},
     .Options = {{"--monitor-volume", "Monitor (mixer) volume in dB: 0, -0.75, ... -47.25"}}},
    {.Record = VTQ_GEN_MEMBER(btMaxPowerGain),
     .Bits = {{0xC9, 0, 6}},
     .btStoredXor = kMaxPowerXor,
     .nValue = VALUE_HEADPHONE_POWER,
     .szLabel = "Headphone power:",
     .szKeys = {"headphone_power_db"},
     .Options = {{"--headphone-power",
                  "Headphone power: Mute, -62.4 dB ... 0 dB ... 12.0 dB, or the item index 0..63"}}},
    {.Record = VTQ_GEN_MEMBER(btMonitorMute),
     .Bits = {{0x02, 6, 1}},
     .nValue = VALUE_FLAG,
     .szLabel = "Monitor mute:",
     .szKeys = {"monitor_mute"},
     .Options = {{"--monitor-mute", "Monitor muted by default (0/1)"}}},
    {.Record = VTQ_GEN_MEMBER(btMicBoostControl),
     .Bits = {{0x02, 4, 1}},
     .nValue = VALUE_FLAG,
     .szLabel = "MIC boost control:",
     .szKeys = {"mic_boost_control"},
     .Options = {{"--mic-boost-control", "MIC boost control (0/1)"}}},
    {.Record = VTQ_GEN_MEMBER(btMicBoostDefault),
     .Bits = {{0x02, 5, 1}},
     .nValue = VALUE_FLAG,
     .szLabel = "MIC boost default:",
     .szKeys = {"mic_boost_default"},
     .Options = {{"--mic-boost-default", "MIC boost on by default (0/1)"}}},
    // 1 means the filter is on; the chip's bit is 0 then.
    {.Record = VTQ_GEN_MEMBER(btHpfR),
     .Bits = {{0xB5, 5, 1}},
     .btStoredXor = kHpfRStoredInverted,
     .nValue = VALUE_FLAG,
     .szLabel = "MIC high-pass filter R:",
     .szKeys = {"hpf_r"},
     .Options = {{"--hpf-r", "MIC high-pass filter R on (0/1)"}}},
    {.Record = VTQ_GEN_MEMBER(btHpfL),
     .Bits = {{0xB5, 4, 1}},
     .nValue = VALUE_FLAG,
     .szLabel = "MIC high-pass filter L:",
     .szKeys = {"hpf_l"},
     .Options = {{"--hpf-l", "MIC high-pass filter L on (0/1)"}}},
    // The terminal types: the high byte (type) carries the pair, the low byte follows it.
    {.Record = VTQ_GEN_MEMBER(btPlayTermType),
     .Bits = {{0x91, 0, 4}},
     .nValue = VALUE_PLAY_DEVICE,
     .szLabel = "Play device:",
     .szKeys = {"play_device", "play_terminal"},
     .Options = {{"--play-device", "Play terminal: speaker, headset or headphone"}}},
    {.Record = VTQ_GEN_MEMBER(btPlayTermSubType), .Bits = {{0x04, 4, 4}}},
    {.Record = VTQ_GEN_MEMBER(btRecTermType),
     .Bits = {{0x90, 0, 4}},
     .nValue = VALUE_RECORD_DEVICE,
     .szLabel = "Record device:",
     .szKeys = {"record_device", "record_terminal"},
     .Options = {{"--record-device", "Record terminal: mic, headset (sets the second input too) or mic-array"}}},
    {.Record = VTQ_GEN_MEMBER(btRecTermSubType), .Bits = {{0x04, 0, 4}}},
    {.Record = VTQ_GEN_MEMBER(btRec2TermType),
     .Bits = {{0x90, 4, 4}},
     .nValue = VALUE_SECOND_INPUT,
     .szLabel = "Second input:",
     .szKeys = {"second_input_terminal"}},
    {.Record = VTQ_GEN_MEMBER(btRec2TermSubType), .Bits = {{0x03, 4, 4}}},
    // The three gain stage codes: stage A carries the step they make together.
    {.Record = VTQ_GEN_MEMBER(btGainA),
     .Bits = {{0xB5, 6, 2}},
     .nValue = VALUE_RECORD_GAIN,
     .szLabel = "Record gain:",
     .szKeys = {"record_gain_db", "record_gain_step"},
     .Options = {{"--record-gain", "Record gain step in dB, e.g. 0.0 or -2.8 (13.5 ... -26.9)"},
                 {"--record-gain-index", "Record gain step index, 0 (13.5 dB) .. 85 (-26.9 dB)"}}},
    {.Record = VTQ_GEN_MEMBER(btGainB), .Bits = {{0xB3, 4, 3}}},
    {.Record = VTQ_GEN_MEMBER(btGainC), .Bits = {{0xB7, 4, 3}}},
    // String length plus one; they follow the texts.
    {.Record = VTQ_GEN_MEMBER(btProductLen), .Bits = {{0x08, 2, 6}}},
    {.Record = VTQ_GEN_MEMBER(btManufacturerLen), .Bits = {{0x07, 2, 6}}},
    // The record's copy of the area; the encoder writes the area from the two texts.
    {.Record = VTQ_GEN_MEMBER(szStrings),
     .nStorage = STORE_AREA,
     .btBlockAt = kStringAreaOffset,
     .btBlockBytes = kStringAreaSize,
     .bReadOnly = true},
}};

#undef VTQ_GEN_MEMBER

// Gives the sort rank of a storage kind. Texts rank before byte arrays, so szProduct and
// szManufacturer are listed ahead of szStrings although szStrings comes first in GEN_CONFIG.
int StorageGroup(GEN_STORAGE storage)
{
    switch (storage) {
    case STORE_CODE:
    case STORE_WORD:
        return 0;
    case STORE_TEXT:
        return 1;
    case STORE_BYTES:
    case STORE_AREA:
        break;
    }
    return 2;
}

}  // namespace

// Bound to a compile-time constant, so the table can already be used by static initialisers in
// other units.
const std::array<GEN_FIELD, kGenFieldCount>& g_GenFields = kGenFields;

unsigned GEN_FIELD::Max() const
{
    unsigned nBits = 0;
    // An unused piece has a count of 0 and adds nothing. The play volume has 2 + 4 bits and gives
    // 63, a USB ID has 8 + 8 and gives 65535, and a row without bits gives 0.
    for (const BLOCK_BITS& piece : Bits)
        nBits += piece.btCount;
    return (1u << nBits) - 1u;
}

// Meant for rows where IsNumber() holds; for any other row it would return just the first byte of
// the array.
unsigned GEN_FIELD::Get(const GEN_CONFIG& rec) const
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec) + Record.wAt;
    if (nStorage == STORE_WORD) {
        uint16_t w = 0;
        // Copied bytewise, since the address is computed from a byte offset and reading it through
        // a uint16_t pointer would rest on alignment and aliasing. The order of the bytes in the
        // block does not matter here: Decode and Encode deal with it.
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    return *p;
}

// Cuts the value to the member's width but not to the field's bits, so the record can hold more
// than Max(). Encode drops the excess later: a stage A code of 5 stays 5 in the record and is
// written as 5 & 3 = 1.
void GEN_FIELD::Set(GEN_CONFIG& rec, unsigned value) const
{
    uint8_t* p = reinterpret_cast<uint8_t*>(&rec) + Record.wAt;
    if (nStorage == STORE_WORD) {
        const auto w = static_cast<uint16_t>(value);
        std::memcpy(p, &w, sizeof w);
        return;
    }
    *p = static_cast<uint8_t>(value);
}

unsigned GEN_FIELD::Decode(const uint8_t* block) const
{
    unsigned value = 0;
    unsigned nAt = 0;
    // The first piece supplies the lowest bits and nAt counts how many are already filled. With
    // 0xC0 at 0x0D and 0x0E at 0x0E, the play volume is 3 from the first piece plus 14 << 2 from
    // the second, which makes 59. An unused piece reads byte 0 of the block and masks it to
    // nothing.
    for (const BLOCK_BITS& piece : Bits) {
        const unsigned mask = (1u << piece.btCount) - 1u;
        value |= ((static_cast<unsigned>(block[piece.btOffset]) >> piece.btLowBit) & mask) << nAt;
        nAt += piece.btCount;
    }
    // Applied to the assembled value, not to each piece, so the constant is written in the value's
    // own bit positions. For the right high-pass filter a stored 0 becomes 1.
    return value ^ btStoredXor;
}

// Does not look at bReadOnly; BuildGenConfig skips those rows before it gets here.
void GEN_FIELD::Encode(uint8_t* block, unsigned value) const
{
    // The value is masked before the exclusive-or, so bits above the field can't reach the block.
    unsigned stored = (value & Max()) ^ btStoredXor;
    for (const BLOCK_BITS& piece : Bits) {
        const unsigned mask = ((1u << piece.btCount) - 1u) << piece.btLowBit;
        uint8_t& bt = block[piece.btOffset];
        // Clears and refills only this piece's bits, which keeps neighbouring fields in a shared
        // byte. For an unused piece the mask is 0 and byte 0 is written back as it was.
        bt = static_cast<uint8_t>((bt & ~mask) | ((stored << piece.btLowBit) & mask));
        // Drops the bits just written so that the next piece starts with its own: for 59 the first
        // piece takes 3 and leaves 14.
        stored >>= piece.btCount;
    }
}

// Returns a pointer into rec itself, not a copy. Callers copying btBlockBytes through it rely on
// that count not exceeding Record.wSize: 6 of 6 bytes for the serial number, 56 of 64 for the
// string area.
const uint8_t* GEN_FIELD::Bytes(const GEN_CONFIG& rec) const
{
    return reinterpret_cast<const uint8_t*>(&rec) + Record.wAt;
}

uint8_t* GEN_FIELD::Bytes(GEN_CONFIG& rec) const { return reinterpret_cast<uint8_t*>(&rec) + Record.wAt; }

std::string_view GEN_FIELD::Text(const GEN_CONFIG& rec) const
{
    const auto* p = reinterpret_cast<const char*>(Bytes(rec));
    // The search stops at the end of the member, so an array without a zero byte gives all its 64
    // characters and is not overrun. The view points into rec and must not outlive it.
    return {p, static_cast<size_t>(std::find(p, p + Record.wSize, '\0') - p)};
}

// Compares the exact, case-sensitive member name, such as "btPlayVolume". IsValidSignature uses
// the results for "btSignature" and "btOptions" without a null check, so both rows have to stay in
// the table.
const GEN_FIELD* FindGenField(std::string_view name)
{
    for (const GEN_FIELD& f : kGenFields)
        if (name == f.Record.szName)
            return &f;
    return nullptr;
}

const std::vector<const GEN_FIELD*>& GenFieldsInRecordOrder()
{
    // Sorted once, on the first call. Only pointers are moved, so the table itself keeps the
    // editor's order.
    static const std::vector<const GEN_FIELD*> vOrder = [] {
        std::vector<const GEN_FIELD*> v;
        for (const GEN_FIELD& f : kGenFields)
            v.push_back(&f);
        std::sort(v.begin(), v.end(), [](const GEN_FIELD* a, const GEN_FIELD* b) {
            const int ga = StorageGroup(a->nStorage);
            const int gb = StorageGroup(b->nStorage);
            // No two rows have the same member offset, so this order is complete and the unstable
            // std::sort gives the same list every time.
            return ga != gb ? ga < gb : a->Record.wAt < b->Record.wAt;
        });
        return v;
    }();
    return vOrder;
}

}  // namespace VTQ_IMAGE
