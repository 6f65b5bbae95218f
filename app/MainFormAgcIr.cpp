// The AGC/IR bank's three controls: the bank switch with its room check, the IR
// enable bit and the NEC IR GPO number.
#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_APP {
namespace {

constexpr int kHexBase = 16;
constexpr uint8_t kNibbleMask = 0x0F;

}  // namespace

void TMainForm::AGCIRBankCheckBoxClick()
{
    VTQ_IMAGE::CAgcIrMgr& bank = m_Image.m_AgcIr;
    if (!m_Ui.AGCIRBankCheckBox->isChecked()) {
        bank.SetExist(false);
        bank.ClearAgcIr();
        m_Image.m_bReadAGCFromOutSide = false;
        return;
    }

    bank.SetExist(true);
    // Filling after a load or read: the image itself carried this bank. Its room
    // question may grow the size, but declining it never drops what the image held.
    const bool bFromImage = m_Image.m_bFilling && m_Image.m_bReadAGCFromOutSide;
    uint32_t newSize = 0;
    switch (m_Image.CheckAgcRoom(newSize)) {
    case VTQ_IMAGE::AGC_ROOM_FITS:
        break;
    case VTQ_IMAGE::AGC_ROOM_ASK_GROW:
        if (MsgBoxOKCancel(m_nLanguage, VTQ_COMMON::MSG_AGC_NEED_MORE_SIZE) != MSGBOX_OK) {
            // A new bank the image has no room for is dropped, never announced beyond
            // its end. The image's own bank stays: the size as it is cannot hold it,
            // so a save or write refuses to cut it, and nothing of it is lost.
            if (bFromImage) {
                VTQ_COMMON::Trace("[AGCIRBank] the image's bank kept at %u bytes", m_Image.m_dwImageSize);
                return;
            }
            m_Ui.AGCIRBankCheckBox->setChecked(false);
            return;
        }
        m_Image.m_dwReadRomSize = newSize;
        m_Image.m_dwImageSize = newSize;
        if (m_Image.m_nImageSource == 1)
            ShowFileSize(newSize);
        else
            ShowRomSize(newSize);
        break;
    case VTQ_IMAGE::AGC_ROOM_NONE:
        // A 24C16 is the largest EEPROM: there is nothing to grow to. The image's own
        // bank is kept as it came.
        if (bFromImage)
            return;
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_AGC_NO_ROOM);
        m_Ui.AGCIRBankCheckBox->setChecked(false);
        return;
    }
    if (!m_Image.m_bReadAGCFromOutSide)
        bank.LoadAgcIrDefault();
}

void TMainForm::IREnableCheckBoxClick() { m_Image.m_AgcIr.SetIrEnable(m_Ui.IREnableCheckBox->isChecked() ? 1 : 0); }

void TMainForm::OnNECIRGPONUMChange()
{
    if (m_Image.m_bFilling)
        return;
    bool ok = false;
    const uint value = m_Ui.NECIRGPONUMEdit->text().toUInt(&ok, kHexBase);
    m_Image.m_AgcIr.SetNecIrGpoNum(ok ? uint8_t(value & kNibbleMask) : uint8_t(0));
}

void TMainForm::FillAgcIrControls()
{
    VTQ_IMAGE::CAgcIrMgr& bank = m_Image.m_AgcIr;
    if (bank.GetIrEnable() == 1)
        m_Ui.IREnableCheckBox->setChecked(true);
    if (!m_Image.m_I2CInit.Banks().empty())
        m_Ui.AGCIRBankCheckBox->setEnabled(false);
    m_Ui.NECIRGPONUMEdit->setText(QString::asprintf("%.1X", unsigned(bank.GetNecIrGpoNum())));
    // The switch's handler keeps the bank's own bytes, since it came with the image.
    if (bank.GetExist())
        m_Ui.AGCIRBankCheckBox->setChecked(true);
}

}  // namespace VTQ_APP
