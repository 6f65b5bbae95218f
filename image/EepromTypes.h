// The EEPROM types the chip boots from, as one table: every size check, type name,
// size list, file-name code and "(24C02, 24C04, 24C08 or 24C16)" text reads it, so
// a new type is a new row here (and an item in the forms' size lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VTQ_IMAGE {

struct EEPROM_TYPE {
    const char* szName;     // "24C02"
    uint32_t dwSize;        // bytes
    uint32_t dwBlockCount;  // 256-byte blocks, picked by the low slave-address bits
};

constexpr uint32_t kEepromBlockBytes = 256;

// Smallest first; the forms' size lists hold the same types in the same order.
inline constexpr EEPROM_TYPE kEepromTypes[] = {
    {"24C02", 256, 1},
    {"24C04", 512, 2},
    {"24C08", 1024, 4},
    {"24C16", 2048, 8},
};
constexpr int kEepromTypeCount = static_cast<int>(sizeof kEepromTypes / sizeof kEepromTypes[0]);
constexpr uint32_t kSmallestEepromSize = kEepromTypes[0].dwSize;
constexpr uint32_t kLargestEepromSize = kEepromTypes[kEepromTypeCount - 1].dwSize;

// The row of a size; nullptr when no type has that size.
const EEPROM_TYPE* FindEepromType(uint32_t size);
// The row of a name (case-blind); nullptr for any other text.
const EEPROM_TYPE* FindEepromTypeByName(const std::string& name);
// The row at a list index (0 = smallest); nullptr outside 0..kEepromTypeCount-1.
const EEPROM_TYPE* EepromTypeAt(int index);
// The list index of a size; -1 when no type has that size.
int EepromTypeIndex(uint32_t size);
// True when a type has exactly this size.
bool IsEepromSize(uint32_t size);
// The size of the smallest type holding bytes bytes; 0 when even the largest is too small.
uint32_t SmallestEepromFor(uint32_t bytes);
// The names for messages: "24C02, 24C04, 24C08 or 24C16".
std::string EepromTypeListText();
// The names as an option's value list: "24C02|24C04|24C08|24C16".
std::string EepromTypeChoices();

}  // namespace VTQ_IMAGE
