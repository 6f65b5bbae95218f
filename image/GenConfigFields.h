// The fields of the general configuration block as one table: where each sits in the
// block and in GEN_CONFIG, how it is stored, and how a person reads and sets it. The
// block's codec, `show`, `show --json`, `set` and `diff` all read it, so a field is
// named here once; a new field is a new row (and a case where its reading is new).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/GenConfig.h"

namespace VTQ_IMAGE {

// How a field is kept in the block.
enum GEN_STORAGE {
    STORE_CODE,   // a number of 1 to 8 bits in one or two pieces; a byte of the record
    STORE_WORD,   // a 16-bit number in two whole bytes, low byte first; a word of the record
    STORE_BYTES,  // bytes copied as they are (the serial number)
    STORE_AREA,   // the string area: read whole into the record, written through the two texts
    STORE_TEXT,   // a string cut from the area by its length byte, and written back into it
};

// How a person reads a field, and what its `set` option takes. A pair or triple of
// fields is read as one: the row of its first field carries it, the others are raw.
enum GEN_VALUE {
    VALUE_RAW,               // the number as it is: no line and no option of its own
    VALUE_HEX_ID,            // 0x3A70; 1 to 4 hexadecimal digits
    VALUE_SERIAL,            // 12 hexadecimal digits
    VALUE_TEXT,              // a string of printable ASCII
    VALUE_FLAG,              // on or off, 0 or 1
    VALUE_VOLUME_DB,         // the play and mixer volume list: 0 dB ... -47.25 dB
    VALUE_RECORD_VOLUME_DB,  // the record volume table: 21.00 dB ... -4.50 dB
    VALUE_HEADPHONE_POWER,   // the headphone power list: Mute, -62.4 dB ... 12.0 dB
    VALUE_PLAY_DEVICE,       // the play list's item of the play terminal pair
    VALUE_RECORD_DEVICE,     // the record list's item of the record terminal pair
    VALUE_SECOND_INPUT,      // the second input terminal pair, 0x0201
    VALUE_RECORD_GAIN,       // the record gain step of the three gain codes
};

// The field's member of GEN_CONFIG.
struct RECORD_MEMBER {
    const char* szName;  // the member's own name: the "record" key of show --json, diff's name
    uint16_t wAt;        // offset in GEN_CONFIG
    uint16_t wSize;
};

// Some bits of one byte of the block.
struct BLOCK_BITS {
    uint8_t btOffset;
    uint8_t btLowBit;
    uint8_t btCount;  // 0: no piece
};

// A `set` option.
struct GEN_OPTION {
    const char* szName;  // "--play-volume"; nullptr: none
    const char* szHelp;
};

// A row. Its columns default to nothing, so that a row names only what it has.
struct GEN_FIELD {
    RECORD_MEMBER Record{};
    GEN_STORAGE nStorage = STORE_CODE;
    // In the block: a number's bits, the value's low bits in the first piece; or the
    // first byte and the byte count of bytes and the area. A text has no place of its
    // own: it is cut from the area.
    BLOCK_BITS Bits[2]{};
    uint8_t btBlockAt = 0;
    uint8_t btBlockBytes = 0;
    uint8_t btStoredXor = 0;  // a number is stored exclusive-or this
    bool bReadOnly = false;   // decoded, never encoded
    GEN_VALUE nValue = VALUE_RAW;
    const char* szLabel = nullptr;   // show's line ("Play volume:"); nullptr: no line of its own
    const char* szKeys[2]{};         // its keys in show --json "values"
    const char* szEnable = nullptr;  // the flag shown on its line and after its keys ("btSerialEnable")
    // `set`: the value as the editor offers it, and its raw code (0..Max(), for the record
    // gain its step index), which excludes the first.
    GEN_OPTION Options[2]{};

    bool IsNumber() const { return nStorage == STORE_CODE || nStorage == STORE_WORD; }
    // The largest value of a number: all its bits set.
    unsigned Max() const;
    // A number in the record and in the block (the stored form undone and applied).
    unsigned Get(const GEN_CONFIG& rec) const;
    void Set(GEN_CONFIG& rec, unsigned value) const;
    unsigned Decode(const uint8_t* block) const;
    // Writes the value's low bits; every other bit of the block is kept.
    void Encode(uint8_t* block, unsigned value) const;
    // The record's bytes of a byte array, the area or a text.
    const uint8_t* Bytes(const GEN_CONFIG& rec) const;
    uint8_t* Bytes(GEN_CONFIG& rec) const;
    // A text up to its terminator.
    std::string_view Text(const GEN_CONFIG& rec) const;
};

constexpr size_t kGenFieldCount = 31;

// In the order the editor shows them, which show, show --json "values" and set follow.
extern const std::array<GEN_FIELD, kGenFieldCount>& g_GenFields;

// The row of a record member's name; nullptr for any other name.
const GEN_FIELD* FindGenField(std::string_view name);
// The rows in the record's own order, as show --json "record" and diff list them: the
// numbers, then the texts, then the byte arrays, each in GEN_CONFIG's member order.
const std::vector<const GEN_FIELD*>& GenFieldsInRecordOrder();

}  // namespace VTQ_IMAGE
