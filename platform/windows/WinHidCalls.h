// The Windows calls the HID backend makes, as a table: the real one calls the
// system, a test's table stands in for a device with the edge cases the system
// can show (no interface, an attribute read or a report that fails, a device gone
// between the listing and the open). Every entry has the system's own signature.
#pragma once

#include <windows.h>
// The device headers after windows.h; mingw's HID headers declare C functions
// without saying so to C++.
#include <cfgmgr32.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

namespace VTQ_PLATFORM {

struct WIN_HID_CALLS {
    decltype(&::HidD_GetHidGuid) pHidD_GetHidGuid;
    decltype(&::SetupDiGetClassDevsW) pSetupDiGetClassDevsW;
    decltype(&::SetupDiEnumDeviceInterfaces) pSetupDiEnumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailW) pSetupDiGetDeviceInterfaceDetailW;
    decltype(&::SetupDiDestroyDeviceInfoList) pSetupDiDestroyDeviceInfoList;
    decltype(&::CM_Get_Parent) pCM_Get_Parent;
    decltype(&::CM_Get_Device_IDW) pCM_Get_Device_IDW;
    decltype(&::CM_Get_DevNode_Registry_PropertyW) pCM_Get_DevNode_Registry_PropertyW;
    decltype(&::CreateFileW) pCreateFileW;
    decltype(&::CloseHandle) pCloseHandle;
    decltype(&::HidD_GetAttributes) pHidD_GetAttributes;
    decltype(&::HidD_GetPreparsedData) pHidD_GetPreparsedData;
    decltype(&::HidP_GetCaps) pHidP_GetCaps;
    decltype(&::HidD_FreePreparsedData) pHidD_FreePreparsedData;
    decltype(&::HidD_SetOutputReport) pHidD_SetOutputReport;
    decltype(&::HidD_GetInputReport) pHidD_GetInputReport;
    decltype(&::QueryDosDeviceW) pQueryDosDeviceW;
    decltype(&::GetLastError) pGetLastError;
};

// The system's own calls.
const WIN_HID_CALLS& SystemHidCalls();

}  // namespace VTQ_PLATFORM
