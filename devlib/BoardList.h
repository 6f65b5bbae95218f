// BOARD_INFO: one board found by the board search, told apart from other boards
// of the same vendor and product ID by its place.
#pragma once

#include <cstdint>
#include <string>

namespace USBHID_MGR {

struct BOARD_INFO {
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    std::string strPlace;        // as HID_INTERFACE_INFO::strPlace
    std::string strSerial;       // as HID_INTERFACE_INFO::strSerial
    std::string strNode;         // the interface that answered as the chip
    uint8_t btReportType = 0;    // 0, 1 or 2, from that interface's output report length
    uint32_t dwInputLength = 0;  // that interface's input report length; 0: not readable
    uint8_t btReportId = 0;      // the transfers' report-ID flag: 0 for 5-byte input reports, else 1
    // Another program was talking to it: listed from its report lengths, not asked.
    bool bBusy = false;
};

}  // namespace USBHID_MGR
