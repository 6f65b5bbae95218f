// Preparing the chip before a transfer: selecting it and setting the I2C master's
// enable and speed registers. Every failure shows its own box and the next step runs,
// so an engineer at the bench sees each step that did not answer.
#include <string>

#include "common/MsgTable.h"
#include "common/Trace.h"
#include "transfer/TextFormat.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

CTransferMgr::CTransferMgr(USB46XX_MGR::CUsb46xxMgr& device, CLogManager& log, ITransferUi& ui)
    : m_Device(device), m_Log(log), m_Ui(ui), m_btWriteBuf{}
{
}

int CTransferMgr::PrepareActiveDevice(const TRANSFER_SETTINGS& settings)
{
    int ret = m_Device.SetCheckDeviceId(0);
    if (ret == 0)
        ret = m_Device.SetActiveDevice(settings.wSelVID, settings.wSelPID);
    if (ret == 0) {
        uint32_t length = 0;
        ret = m_Device.GetInputReportLength(settings.wSelVID, settings.wSelPID, length);
    }
    if (ret != 0)
        m_Ui.ShowTableMessage(settings.nLanguage, VTQ_COMMON::MSG_PLUG_AGAIN);
    return ret;
}

namespace {

// The report-ID flag for the register calls: the chip's own answer, or the window's
// flag when the chip could not be asked (the calls then fail at the device anyway).
uint8_t QueryChipReportId(USB46XX_MGR::CUsb46xxMgr& device, ITransferUi& ui, const TRANSFER_SETTINGS& settings)
{
    uint16_t chipId = 0;
    uint8_t reportIdFlag = 0;
    uint32_t outputLength = 0;
    if (device.GetChipInformation(settings.wSelVID, settings.wSelPID, chipId, reportIdFlag, outputLength) != 0) {
        VTQ_COMMON::Trace("%s", kTextChipInfoFail);
        ui.ShowTextMessage(kTextChipInfoFail);
        return settings.btReportId;
    }
    VTQ_COMMON::Trace("GetChipInformation ok!");
    return reportIdFlag;
}

// A register step's outcome: the success text to the trace only, the failure text to
// the trace and a box.
void ReportStep(ITransferUi& ui, bool ok, const std::string& okText, const std::string& failText)
{
    if (ok) {
        VTQ_COMMON::Trace("%s", okText.c_str());
        return;
    }
    VTQ_COMMON::Trace("%s", failText.c_str());
    ui.ShowTextMessage(failText);
}

}  // namespace

int CTransferMgr::SetI2CRegisters(const TRANSFER_SETTINGS& settings, uint8_t value1, uint8_t value2)
{
    const uint8_t reportId = QueryChipReportId(m_Device, m_Ui, settings);

    uint8_t data1[1] = {value1};
    const bool ok1 =
        m_Device.SetRegisterData(settings.wSelVID, settings.wSelPID, kRegI2CEnable, data1, 1, reportId) == 0;
    ReportStep(m_Ui, ok1, FormatText("SetRegisterData(Address1=%04X,btData1[0]=%02X) OK!", kRegI2CEnable, value1),
               FormatText("SetRegisterData(Address1=%04X,btData1[0]=%02X) Fail!", kRegI2CEnable, value1));

    uint8_t data2[1] = {value2};
    const bool ok2 =
        m_Device.SetRegisterData(settings.wSelVID, settings.wSelPID, kRegI2CSpeed, data2, 1, reportId) == 0;
    ReportStep(m_Ui, ok2, FormatText("SetRegisterData(Address2=%04X,btData2[0]=0x%02X) OK!", kRegI2CSpeed, value2),
               FormatText("SetRegisterData(Address2=%04X,btData2[0]=0x%02X) Fail!", kRegI2CSpeed, value2));
    return 0;
}

int CTransferMgr::GetI2CRegisters(const TRANSFER_SETTINGS& settings)
{
    const uint8_t reportId = QueryChipReportId(m_Device, m_Ui, settings);

    uint8_t enable[1] = {0};
    const bool ok1 =
        m_Device.GetRegisterData(settings.wSelVID, settings.wSelPID, kRegI2CEnable, enable, 1, reportId) == 0;
    ReportStep(m_Ui, ok1, FormatText("GetRegisterData(Address1=%04X,Enable=%02X) OK!", kRegI2CEnable, enable[0]),
               FormatText("GetRegisterData(Address1=%04X,Enable=%02X) Fail!", kRegI2CEnable, enable[0]));

    uint8_t speed[1] = {0};
    const bool ok2 =
        m_Device.GetRegisterData(settings.wSelVID, settings.wSelPID, kRegI2CSpeed, speed, 1, reportId) == 0;
    ReportStep(m_Ui, ok2, FormatText("GetRegisterData(Address2=%04X,Speed=%02X) OK!", kRegI2CSpeed, speed[0]),
               FormatText("GetRegisterData(Address2=%04X,Speed=%02X) Fail!", kRegI2CSpeed, speed[0]));
    return 0;
}

void CTransferMgr::ApplySpeed(TRANSFER_SETTINGS& settings)
{
    // Without the override every transfer runs at the default speed, whatever the
    // edit or the hot keys set meanwhile.
    if (!settings.bI2CSpeedOverride)
        settings.dwI2CSpeed = kDefaultI2CSpeed;
    SetI2CRegisters(settings, kI2CEnableValue, static_cast<uint8_t>(settings.dwI2CSpeed & 0xFF));
    GetI2CRegisters(settings);
}

std::string LockFailureText(const USB46XX_MGR::LOCK_ERROR& error)
{
    return "The chip was not reached: the device lock " + error.strLockFile + " cannot be taken (" + error.strReason +
           "). Nothing was sent to the chip.";
}

}  // namespace VTQ_TRANSFER
