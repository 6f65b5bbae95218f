// CSimBoardReplug: the restart of a bench chip for `--confirm`. A power cycle takes
// the chip file out of the bench (an unplug) and puts it back under the identity
// the chip starts with from its EEPROM (the image's IDs when the EEPROM holds a valid
// image, else the built-in ones); the EEPROM's content stays as it was. The identity
// it enumerates with is its file's IDs and the strings its EEPROM gives it.
#pragma once

#include <string>

#include "devlib/IBoardReplug.h"

namespace VTQ_SIM {

class CSimBoardReplug : public USBHID_MGR::IBoardReplug {
public:
    explicit CSimBoardReplug(std::string benchDir);

    bool CanPowerCycle(const std::string& place, std::string& why) override;
    int PowerCycle(const std::string& place, uint32_t dwOffMs, std::string& why) override;
    int ReadIdentity(const std::string& place, VTQ_COMMON::USB_IDENTITY& out) override;

private:
    std::string m_strDir;
};

}  // namespace VTQ_SIM
