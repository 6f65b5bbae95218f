/*
 * Looks up EEPROM types by size, name or list index and builds texts of their names, all from the
 * constant table kEepromTypes. The compile-time checks hold the rows in ascending size, which the
 * smallest-fit search relies on. Returned pointers refer to rows of that table, so callers never
 * free them.
 */
#include "image/EepromTypes.h"

#include <strings.h>

namespace VTQ_IMAGE {

static_assert(kEepromTypeCount > 0);
static_assert(
    [] {
        for (int i = 0; i < kEepromTypeCount; ++i) {
            if (kEepromTypes[i].dwSize != kEepromTypes[i].dwBlockCount * kEepromBlockBytes)
                return false;
            // Strictly ascending, so two rows of equal size stop the build too; FindEepromType
            // could only ever reach the first of them.
            if (i > 0 && kEepromTypes[i].dwSize <= kEepromTypes[i - 1].dwSize)
                return false;
        }
        return true;
    }(),
    "the types are listed smallest first and their block counts match their sizes");

const EEPROM_TYPE* FindEepromType(uint32_t size)
{
    for (const EEPROM_TYPE& type : kEepromTypes)
        if (type.dwSize == size)
            return &type;
    return nullptr;
}

const EEPROM_TYPE* FindEepromTypeByName(const std::string& name)
{
    for (const EEPROM_TYPE& type : kEepromTypes)
        if (strcasecmp(name.c_str(), type.szName) == 0)
            return &type;
    return nullptr;
}

const EEPROM_TYPE* EepromTypeAt(int index)
{
    return index >= 0 && index < kEepromTypeCount ? &kEepromTypes[index] : nullptr;
}

int EepromTypeIndex(uint32_t size)
{
    const EEPROM_TYPE* type = FindEepromType(size);
    return type != nullptr ? static_cast<int>(type - kEepromTypes) : -1;
}

bool IsEepromSize(uint32_t size) { return FindEepromType(size) != nullptr; }

uint32_t SmallestEepromFor(uint32_t bytes)
{
    // The first row that fits is the smallest one because the sizes ascend: 300 bytes passes over
    // 256 and gives 512, 0 bytes gives 256, and 2049 fits nowhere.
    for (const EEPROM_TYPE& type : kEepromTypes)
        if (bytes <= type.dwSize)
            return type.dwSize;
    return 0;
}

std::string EepromTypeListText()
{
    std::string text;
    for (int i = 0; i < kEepromTypeCount; ++i) {
        if (i > 0)
            text += i + 1 == kEepromTypeCount ? " or " : ", ";
        text += kEepromTypes[i].szName;
    }
    return text;
}

std::string EepromTypeChoices()
{
    std::string text;
    for (int i = 0; i < kEepromTypeCount; ++i) {
        if (i > 0)
            text += '|';
        text += kEepromTypes[i].szName;
    }
    return text;
}

}  // namespace VTQ_IMAGE
