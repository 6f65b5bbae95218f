// The program's dialogs: Qt message boxes and file dialogs.
#pragma once

#include "app/IDialogs.h"

class QMessageBox;

namespace VTQ_APP {

// Sets up the box MessageBox shows: caption, text, the buttons, default and escape.
void SetUpMessageBox(QMessageBox& box, const QString& caption, const QString& text, EMsgBoxButtons buttons);

class CQtDialogs final : public IDialogs {
public:
    int MessageBox(QWidget* parent, const QString& caption, const QString& text, EMsgBoxButtons buttons) override;
    bool OpenFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result) override;
    bool SaveFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result) override;
    int ShowModal(QDialog& form) override;
};

}  // namespace VTQ_APP
