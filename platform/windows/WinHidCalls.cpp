/*
 * Fills the table of Windows calls with the system's own functions and hands out one shared copy
 * of it.
 */
#include "platform/windows/WinHidCalls.h"

namespace VTQ_PLATFORM {

const WIN_HID_CALLS& SystemHidCalls()
{
    // Filled by position, so the order must be that of the struct: HidD_SetOutputReport and
    // HidD_GetInputReport share a signature, and the compiler would not notice them swapped.
    static const WIN_HID_CALLS calls = {
        &::HidD_GetHidGuid,
        &::SetupDiGetClassDevsW,
        &::SetupDiEnumDeviceInterfaces,
        &::SetupDiGetDeviceInterfaceDetailW,
        &::SetupDiDestroyDeviceInfoList,
        &::CM_Get_Parent,
        &::CM_Get_Device_IDW,
        &::CM_Get_DevNode_Registry_PropertyW,
        &::CreateFileW,
        &::CloseHandle,
        &::HidD_GetAttributes,
        &::HidD_GetPreparsedData,
        &::HidP_GetCaps,
        &::HidD_FreePreparsedData,
        &::HidD_SetOutputReport,
        &::HidD_GetInputReport,
        &::QueryDosDeviceW,
        &::GetLastError,
    };
    return calls;
}

}  // namespace VTQ_PLATFORM
