// The USB identity a board enumerates with: its vendor and product ID and the
// strings it presents. Shared by the image (what an image asks of a board) and the
// device side (what a board came back as).
#pragma once

#include <cstdint>
#include <string>

namespace VTQ_COMMON {

struct USB_IDENTITY {
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    // A string the board does not present (its index is 0) is absent, not empty.
    bool bHasProduct = false;
    std::string strProduct;
    bool bHasManufacturer = false;
    std::string strManufacturer;
    bool bHasSerial = false;
    std::string strSerial;  // the 48-bit serial as 12 upper-case hexadecimal digits
};

}  // namespace VTQ_COMMON
