// The USB identity of a board: the vendor and product ID and the strings it
// enumerates with. What an image asks of a board that starts from it, and what a
// chip presents after starting from its EEPROM (the image's identity when the
// image has a valid signature, else the chip's built-in one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/UsbIdentity.h"

namespace VTQ_IMAGE {

using VTQ_COMMON::USB_IDENTITY;

// The built-in identity of a chip whose EEPROM holds no valid image.
constexpr uint16_t kBuiltInPid = 0x4620;
constexpr const char* kBuiltInProduct = "USB Audio Device";
USB_IDENTITY BuiltInIdentity();

// The identity the general configuration block at `image` (256 bytes at least)
// gives a board: its IDs and the strings and serial it enables. The signature is
// not looked at.
USB_IDENTITY ImageIdentity(const uint8_t* image);
// What a chip presents after starting from an EEPROM holding `image`.
USB_IDENTITY BootIdentity(const uint8_t* image);

// The fields in which `seen` falls short of `wanted`, one text each ("PID 4621, not
// 4620", "serial absent, not 00000000002A"); empty when it enumerates as wanted.
// Strings the image leaves switched off are not compared.
std::vector<std::string> IdentityDifferences(const USB_IDENTITY& wanted, const USB_IDENTITY& seen);
// "3A70:4620 product \"...\" serial 00000000002A", the strings that are present.
std::string DescribeIdentity(const USB_IDENTITY& identity);

}  // namespace VTQ_IMAGE
