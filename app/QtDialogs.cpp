/*
 * Puts the program's message boxes, file dialogs and modal forms on the screen with Qt widgets and
 * turns Qt's answers into the program's own result values. Opening and saving share one routine
 * that differs only in the dialog's mode. Each call blocks in a nested event loop until the user
 * answers.
 */
#include "app/QtDialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "app/FileFilters.h"

namespace VTQ_APP {
namespace {

// Fills result only when a file was accepted; on cancel it returns false and leaves result as the
// caller passed it.
bool RunFileDialog(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result, bool save)
{
    QFileDialog dialog(parent);
    const QStringList filters = TranslateFileFilter(request.strFilter);
    dialog.setNameFilters(filters);
    // An empty starting directory means the process's current one.
    dialog.setDirectory(request.strInitialDir.isEmpty() ? QDir::currentPath() : request.strInitialDir);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The window asks its own overwrite question once the extension is known.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (!request.strFileName.isEmpty())
            dialog.selectFile(request.strFileName);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    result.strPath = QDir::toNativeSeparators(dialog.selectedFiles().first());
    // The index is looked up in the same translated list the dialog was given, so the selected
    // text can be matched to its entry.
    result.nFilterIndex = FileFilterIndex(filters, dialog.selectedNameFilter());
    return true;
}

}  // namespace

void SetUpMessageBox(QMessageBox& box, const QString& caption, const QString& text, EMsgBoxButtons buttons)
{
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(caption);
    box.setText(text);
    if (buttons == MSGBOX_BUTTONS_OK_CANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        // Esc and the title bar's close count as Cancel here; in the one-button box below they
        // count as OK, so that box always yields MSGBOX_OK.
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
}

int CQtDialogs::MessageBox(QWidget* parent, const QString& caption, const QString& text, EMsgBoxButtons buttons)
{
    QMessageBox box(parent);
    SetUpMessageBox(box, caption, text, buttons);
    return box.exec() == QMessageBox::Ok ? MSGBOX_OK : MSGBOX_CANCEL;
}

bool CQtDialogs::OpenFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result)
{
    return RunFileDialog(parent, request, result, false);
}

bool CQtDialogs::SaveFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result)
{
    return RunFileDialog(parent, request, result, true);
}

// Hands back the form's own exec code, not a MSGBOX value.
int CQtDialogs::ShowModal(QDialog& form) { return form.exec(); }

}  // namespace VTQ_APP
