// The Read EEPROM and Write EEPROM buttons: the window's side of the transfer
// workflows (locking, the size prompt, the done word, taking in a read image) and
// the window as the workflows' display.
#include <QCoreApplication>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <algorithm>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "app/ReadEEPROMForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"
#include "image/ByteRanges.h"

namespace VTQ_APP {

namespace {

const QColor kDoneColor(0, 255, 0);
const QColor kFailedColor(255, 0, 0);

// For a pair that several boards share, a transfer addresses the picked board only.
class CPickedBoard {
public:
    CPickedBoard(USB46XX_MGR::CUsb46xxMgr& device, const std::string& place) : m_Device(device), m_bSet(!place.empty())
    {
        if (m_bSet)
            m_Device.SetPlace(place);
    }
    ~CPickedBoard()
    {
        if (m_bSet)
            m_Device.SetPlace(std::string());
    }
    CPickedBoard(const CPickedBoard&) = delete;
    CPickedBoard& operator=(const CPickedBoard&) = delete;

private:
    USB46XX_MGR::CUsb46xxMgr& m_Device;
    bool m_bSet;
};

void ClearPercentBox(QLineEdit* box)
{
    box->clear();
    box->setPalette(QPalette());
}

}  // namespace

void TMainForm::DisableTransferButtons()
{
    for (QWidget* button : {static_cast<QWidget*>(m_Ui.LoadFileBitBtn), static_cast<QWidget*>(m_Ui.ReadEEPROMBitBtn),
                            static_cast<QWidget*>(m_Ui.WriteEEPROMBitBtn), static_cast<QWidget*>(m_Ui.WriteFileBitBtn),
                            static_cast<QWidget*>(m_Ui.ResetBitBtn)})
        button->setEnabled(false);
}

void TMainForm::EnableTransferButtons()
{
    for (QWidget* button : {static_cast<QWidget*>(m_Ui.LoadFileBitBtn), static_cast<QWidget*>(m_Ui.ReadEEPROMBitBtn),
                            static_cast<QWidget*>(m_Ui.WriteEEPROMBitBtn), static_cast<QWidget*>(m_Ui.WriteFileBitBtn),
                            static_cast<QWidget*>(m_Ui.ResetBitBtn)})
        button->setEnabled(true);
}

void TMainForm::ShowDoneWord(QLineEdit* box, bool success)
{
    const char* text = VTQ_COMMON::GetMsgText(m_nLanguage, VTQ_COMMON::MSG_DONE);
    box->setText(text != nullptr ? QString::fromUtf8(text) : QString());
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, success ? kDoneColor : kFailedColor);
    box->setPalette(palette);
}

VTQ_TRANSFER::TRANSFER_SETTINGS TMainForm::TakeTransferSettings()
{
    m_Settings.btReportId = m_Ui.ReportIdCheckBox->isChecked() ? 1 : 0;
    m_Settings.wSelVID = m_wSelVID;
    m_Settings.wSelPID = m_wSelPID;
    m_Settings.nLanguage = m_nLanguage;
    return m_Settings;
}

void TMainForm::KeepTransferSettings(const VTQ_TRANSFER::TRANSFER_SETTINGS& settings)
{
    // Without the speed override the transfer forced the default speed; the edit
    // shows the speed now in use.
    m_Settings.dwI2CSpeed = settings.dwI2CSpeed;
    ShowI2CSpeed();
}

void TMainForm::FinishTransfer()
{
    m_bTransferRunning = false;
    if (!m_bDeviceChangePending)
        return;
    m_bDeviceChangePending = false;
    // Chips came or went during the transfer; the display keeps its result.
    SearchPresentDevice();
}

void TMainForm::OnReadEEPROMBitBtnClick()
{
    m_Image.m_nImageSource = 2;
    DumpReadFileSize();
    m_Image.m_bFilling = true;
    m_bTransferRunning = true;

    DisableTransferButtons();
    EnableConfigControls(false);
    ClearPercentBoxes();
    m_Ui.NECIRGPONUMEdit->setText(QString::asprintf("%.1X", 0u));
    m_Ui.Timer1->stop();
    ClearPercentBox(m_Ui.WriteEEPROMPercentEdit);

    if (m_pReadEEPROMForm == nullptr)
        m_pReadEEPROMForm = new TReadEEPROMForm(this);
    m_pReadEEPROMForm->SetLanguage(m_nLanguage);
    m_pReadEEPROMForm->SetSize(m_Image.m_dwImageSize);
    m_Dialogs.ShowModal(*m_pReadEEPROMForm);
    // The prompt hands back the entry it showed or the one picked, index and size
    // alike, so the list and the size box agree with the bytes the read moves.
    const int index = m_pReadEEPROMForm->GetIndex();
    m_Image.m_dwImageSize = m_pReadEEPROMForm->GetSize();
    m_Ui.ReadEEPROMRomSizeComboBox->setCurrentIndex(index);
    m_Ui.ReadEEPROMRomSizeComboBox->setEnabled(true);
    GetSelectedRomSize(m_Image.m_dwImageSize);
    ShowRomSize(m_Image.m_dwImageSize);

    VTQ_TRANSFER::TRANSFER_SETTINGS settings = TakeTransferSettings();
    int nResult = 0;
    {
        const CPickedBoard board(m_Usb46xxMgr, m_strSelPlace);
        nResult = m_TransferMgr.LoadDataFromEEPROM(settings, m_Image);
    }
    KeepTransferSettings(settings);

    ClearPercentBox(m_Ui.WriteEEPROMPercentEdit);
    ShowDoneWord(m_Ui.ReadEEPROMPercentEdit, nResult == 0);
    if (nResult == 0) {
        m_Ui.ReadWriteProgressBar->setValue(0);
        m_Image.ApplyLoadedImage(*this);
        m_szProductText = m_Ui.ProductStringEdit->text();
        m_szManufacturerText = m_Ui.ManufactureStringEdit->text();
    }

    EnableConfigControls(true);
    m_Ui.Timer1->start();
    EnableTransferButtons();
    m_Image.m_bFilling = false;
    m_Ui.ChangeStringBitBtn->setEnabled(false);
    DumpReadFileSize();
    FinishTransfer();
}

void TMainForm::OnWriteEEPROMBitBtnClick()
{
    m_bTransferRunning = true;
    DisableTransferButtons();
    EnableConfigControls(false);
    ClearPercentBoxes();

    uint8_t btWork[VTQ_IMAGE::kMaxImageSize];
    const int nCompose = m_Image.BuildOutputImage(btWork);
    if (nCompose != VTQ_IMAGE::COMPOSE_OK) {
        // Banks that do not fit: an image cut short would boot wrong, so nothing is written.
        VTQ_COMMON::Trace("BuildOutputImage fail. (%d)", nCompose);
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_WRITE_FAIL);
        EnableTransferButtons();
        EnableConfigControls(true);
        FinishTransfer();
        return;
    }
    std::copy(btWork, btWork + m_Image.m_dwImageSize, m_btWriteImage);
    m_Ui.Timer1->stop();

    VTQ_TRANSFER::TRANSFER_SETTINGS settings = TakeTransferSettings();
    // The write of every front end: the backup read (without a pause after each byte:
    // a read has no write cycle to wait for), the described write of every byte and
    // its read-back with their pauses, in one conversation with the board.
    VTQ_TRANSFER::WRITE_PLAN plan;
    plan.bBackup = true;
    plan.bChangedOnly = false;
    plan.dwBackupReadPauseMs = 0;
    plan.bQuietBackupRead = true;
    plan.bLogBackupRead = false;  // the write's log records the transfer, and where the backup went
    // The described write replaces every byte: confirming the backup would read the EEPROM
    // twice before it, a second time the write's own length. The window keeps one pass.
    plan.bConfirmBackup = false;
    plan.OnBackupRead = [this, &settings](const uint8_t* old, uint32_t size, uint8_t*) {
        return SaveWriteBackup(settings, old, size) ? 0 : 1;
    };
    VTQ_TRANSFER::WRITE_OUTCOME outcome;
    int nResult = 0;
    {
        const CPickedBoard board(m_Usb46xxMgr, m_strSelPlace);
        nResult = m_TransferMgr.WriteWithBackup(settings, m_btWriteImage, m_Image, plan, outcome);
    }
    if (outcome.nStage == VTQ_TRANSFER::STAGE_BACKUP_READ) {
        // Without a backup of what the board holds, nothing is written.
        m_Ui.ReadWriteProgressBar->setValue(0);
        m_Ui.ReadEEPROMPercentEdit->clear();
        ShowBackupFailure(QStringLiteral("the EEPROM could not be read (code %1)").arg(outcome.nDeviceCode));
    } else if (outcome.nStage == VTQ_TRANSFER::STAGE_LOCK) {
        // The lock's own box has said why; the status line keeps it.
        const USB46XX_MGR::LOCK_ERROR& error = m_Usb46xxMgr.LastLockError();
        ShowStatus(
            MessageText(VTQ_COMMON::MSG_BACKUP_FAILED)
                .arg(QStringLiteral("the device lock %1 cannot be taken (%2)")
                         .arg(QString::fromStdString(error.strLockFile), QString::fromStdString(error.strReason))));
    }
    KeepTransferSettings(settings);

    ClearPercentBox(m_Ui.ReadEEPROMPercentEdit);
    ShowDoneWord(m_Ui.WriteEEPROMPercentEdit, nResult == VTQ_TRANSFER::WRITE_EEPROM_OK);
    m_Ui.WriteProgressBar->setValue(0);
    if (nResult == VTQ_TRANSFER::WRITE_EEPROM_VERIFY_FAILED && m_TransferMgr.LastDeviceResult() == 0)
        ShowReadBackDifference();

    m_Ui.Timer1->start();
    EnableTransferButtons();
    EnableConfigControls(true);
    FinishTransfer();
}

void TMainForm::ShowReadBackDifference()
{
    // The read-back came through whole but differs: say where, so that the user
    // knows the chip does not hold the image although every report went through.
    constexpr size_t kRangesShown = 8;
    const std::vector<VTQ_IMAGE::BYTE_RANGE> ranges = VTQ_IMAGE::DiffBytes(
        m_TransferMgr.WriteBuffer(), m_Image.m_dwImageSize, m_Image.m_btLoadBuf, m_Image.m_dwImageSize);
    const QString text = MessageText(VTQ_COMMON::MSG_READBACK_DIFFERS)
                             .arg(QString::fromStdString(VTQ_IMAGE::FormatRangeList(ranges, kRangesShown)))
                             .arg(VTQ_IMAGE::CountBytes(ranges));
    VTQ_COMMON::Trace("[WriteEEPROM] read-back differs in %d bytes", int(VTQ_IMAGE::CountBytes(ranges)));
    m_Dialogs.MessageBox(this, m_szMsgCaption, text, MSGBOX_BUTTONS_OK);
}

void TMainForm::ShowTableMessage(int language, int msgNumber) { MsgBoxOK(language, msgNumber); }

void TMainForm::ShowTextMessage(const std::string& text)
{
    m_Dialogs.MessageBox(this, m_szMsgCaption, QString::fromStdString(text), MSGBOX_BUTTONS_OK);
}

void TMainForm::ShowReadProgress(int position, const std::string& percentText)
{
    m_Ui.ReadWriteProgressBar->setValue(position);
    m_Ui.ReadEEPROMPercentEdit->setText(QString::fromStdString(percentText));
}

void TMainForm::ShowWriteProgress(int position, const std::string& percentText)
{
    m_Ui.WriteProgressBar->setValue(position);
    m_Ui.WriteEEPROMPercentEdit->setText(QString::fromStdString(percentText));
}

void TMainForm::ProcessPendingMessages() { QCoreApplication::processEvents(); }

}  // namespace VTQ_APP
