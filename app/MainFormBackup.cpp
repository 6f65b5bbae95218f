// The backup before the window's write: the EEPROM's bytes as the write's backup read
// found them, saved before the first write report, so that a write never loses what
// the board held; and the status line that says where the backup went.
#include <QFontMetrics>
#include <QLabel>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"
#include "transfer/Backup.h"

namespace VTQ_APP {

bool TMainForm::SaveWriteBackup(const VTQ_TRANSFER::TRANSFER_SETTINGS& settings, const uint8_t* bytes, uint32_t size)
{
    // The backup read is over: its bar makes room for the write's.
    m_Ui.ReadWriteProgressBar->setValue(0);
    m_Ui.ReadEEPROMPercentEdit->clear();
    const VTQ_TRANSFER::BACKUP_CHIP chip{settings.wSelVID, settings.wSelPID, m_Usb46xxMgr.GetPlace()};
    const VTQ_TRANSFER::BACKUP_RESULT saved = VTQ_TRANSFER::SaveBackup(chip, bytes, size, m_strBackupDir);
    if (saved.nResult != VTQ_TRANSFER::BACKUP_OK) {
        ShowBackupFailure(QString::fromStdString(saved.strReason));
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

void TMainForm::ShowBackupFailure(const QString& reason)
{
    VTQ_COMMON::Trace("[Backup] failed: %s", qPrintable(reason));
    ShowStatus(MessageText(VTQ_COMMON::MSG_BACKUP_FAILED).arg(reason));
    m_Dialogs.MessageBox(this, m_szMsgCaption, MessageText(VTQ_COMMON::MSG_BACKUP_FAILED).arg(reason),
                         MSGBOX_BUTTONS_OK);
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
