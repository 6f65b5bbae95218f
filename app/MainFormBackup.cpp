// The backup before the window's write: the EEPROM's bytes as they are, read and
// saved before the first write report, so that a write never loses what the board
// held; and the status line that says where the backup went.
#include <QFontMetrics>
#include <QLabel>
#include <memory>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"
#include "transfer/Backup.h"

namespace VTQ_APP {
namespace {

// The backup read's display: its progress on the read bar and the window's message
// pumping; its "Load data from EEPROM" boxes are left out (the write speaks for the
// whole), table messages such as "plug in again" are shown.
class CBackupReadUi final : public VTQ_TRANSFER::ITransferUi {
public:
    explicit CBackupReadUi(VTQ_TRANSFER::ITransferUi& window) : m_Window(window) {}
    void ShowTableMessage(int language, int msgNumber) override { m_Window.ShowTableMessage(language, msgNumber); }
    void ShowTextMessage(const std::string& text) override { VTQ_COMMON::Trace("[Backup] %s", text.c_str()); }
    void ShowReadProgress(int position, const std::string& percentText) override
    {
        m_Window.ShowReadProgress(position, percentText);
    }
    void ShowWriteProgress(int position, const std::string& percentText) override
    {
        m_Window.ShowWriteProgress(position, percentText);
    }
    void ProcessPendingMessages() override { m_Window.ProcessPendingMessages(); }

private:
    VTQ_TRANSFER::ITransferUi& m_Window;
};

}  // namespace

bool TMainForm::BackUpBeforeWrite(VTQ_TRANSFER::TRANSFER_SETTINGS& settings)
{
    // The bytes the write will replace: as many as it moves, from address 0.
    auto pScratch = std::make_unique<VTQ_IMAGE::CImageState>();
    pScratch->m_dwImageSize = m_Image.m_dwImageSize;
    CBackupReadUi ui(*this);
    VTQ_TRANSFER::CTransferMgr reader(m_Usb46xxMgr, m_LogManager, ui);
    VTQ_TRANSFER::TRANSFER_SETTINGS readSettings = settings;
    readSettings.bLogFile = false;  // the write's log records the transfer
    const int nRead = reader.LoadDataFromEEPROM(readSettings, *pScratch);
    m_Ui.ReadWriteProgressBar->setValue(0);
    m_Ui.ReadEEPROMPercentEdit->clear();

    QString reason;
    VTQ_TRANSFER::BACKUP_RESULT saved;
    if (nRead == USB46XX_MGR::kDeviceLockFailed) {
        const USB46XX_MGR::LOCK_ERROR& error = m_Usb46xxMgr.LastLockError();
        reason = QStringLiteral("the device lock %1 cannot be taken (%2)")
                     .arg(QString::fromStdString(error.strLockFile), QString::fromStdString(error.strReason));
    } else if (nRead != 0) {
        reason = QStringLiteral("the EEPROM could not be read (code %1)").arg(nRead);
    } else {
        const VTQ_TRANSFER::BACKUP_CHIP chip{settings.wSelVID, settings.wSelPID, ""};
        saved = VTQ_TRANSFER::SaveBackup(chip, pScratch->m_btLoadBuf, m_Image.m_dwImageSize, m_strBackupDir);
        if (saved.nResult != VTQ_TRANSFER::BACKUP_OK)
            reason = QString::fromStdString(saved.strReason);
    }
    if (!reason.isEmpty()) {
        VTQ_COMMON::Trace("[Backup] failed: %s", qPrintable(reason));
        ShowStatus(MessageText(VTQ_COMMON::MSG_BACKUP_FAILED).arg(reason));
        m_Dialogs.MessageBox(this, m_szMsgCaption, MessageText(VTQ_COMMON::MSG_BACKUP_FAILED).arg(reason),
                             MSGBOX_BUTTONS_OK);
        return false;
    }

    m_strLastBackup = QString::fromStdString(saved.strPath);
    VTQ_COMMON::Trace("[Backup] saved to %s", saved.strPath.c_str());
    if (settings.bLogFile) {
        m_LogManager.Init(m_LogManager.MakeLogFileName());
        m_LogManager.WriteText("backup: " + saved.strPath);
        m_LogManager.Close();
    }
    ShowStatus(MessageText(VTQ_COMMON::MSG_BACKUP_SAVED).arg(m_strLastBackup));
    return true;
}

void TMainForm::ShowStatus(const QString& text)
{
    // A long path is shortened in the middle; the whole text is the tool tip.
    QLabel* label = m_Ui.StatusLabel;
    const QFontMetrics metrics(label->font());
    const int nRoom = label->width() * std::max(1, label->height() / std::max(1, metrics.lineSpacing()));
    label->setText(metrics.elidedText(text, Qt::ElideMiddle, nRoom - metrics.averageCharWidth() * 4));
    label->setToolTip(text);
}

}  // namespace VTQ_APP
