// A stand-in for the Windows HID, device-setup and config-manager calls: a table of
// calls (WIN_HID_CALLS) over a list of fake interfaces, each of which can fail at
// the step a test names, and a record of the reports the backend sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/WinHidCalls.h"

namespace VTQ_WIN_TEST {

struct FAKE_INTERFACE {
    std::wstring strPath = L"\\\\?\\hid#vid_3a70&pid_4620#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    uint16_t wVID = 0x3A70;
    uint16_t wPID = 0x4620;
    uint16_t wInputLength = 8;
    uint16_t wOutputLength = 8;
    std::wstring strParentId = L"USB\\VID_3A70&PID_4620\\5&2c5f1a7&0&3";
    std::wstring strLocation = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";
    bool bDetailFails = false;     // the interface's detail record cannot be read
    bool bGoneAtOpen = false;      // unplugged between the listing and the open
    bool bAttributesFail = false;  // HidD_GetAttributes refuses
    bool bCapsFail = false;        // no preparsed data
    bool bOutputRefused = false;   // HidD_SetOutputReport refuses
    bool bInputRefused = false;    // HidD_GetInputReport refuses
    uint8_t btAnswer = 0x5A;       // the register value an input report carries
};

struct FAKE_REPORT {
    bool bOutput = true;
    std::vector<uint8_t> vBytes;
};

struct FAKE_HID_SYSTEM {
    bool bNoList = false;      // SetupDiGetClassDevsW fails
    bool bNoDosNames = false;  // QueryDosDeviceW fails
    std::vector<std::wstring> vDosNames;
    std::vector<FAKE_INTERFACE> vInterfaces;
    std::vector<FAKE_REPORT> vReports;
    unsigned nOpenHandles = 0;
};

// The one fake system the calls below serve (tests run one at a time per process).
FAKE_HID_SYSTEM& FakeSystem();
const VTQ_PLATFORM::WIN_HID_CALLS& FakeHidCalls();

}  // namespace VTQ_WIN_TEST
