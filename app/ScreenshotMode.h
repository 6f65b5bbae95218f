// The screenshot mode: shows the window (optionally in Chinese, with an image
// loaded, with the engineering row), saves it as a PNG once the event loop has
// settled, and quits. Boxes are answered OK and reported on stderr.
#pragma once

#include "app/AppOptions.h"
#include "app/IDialogs.h"

namespace VTQ_APP {

class TMainForm;

// Answers every box with OK, the open dialog with a preset file and the save
// dialog with Cancel; no window is shown modally.
class CPresetDialogs final : public IDialogs {
public:
    void SetOpenFile(const QString& path) { m_strOpenFile = path; }

    int MessageBox(QWidget* parent, const QString& caption, const QString& text, EMsgBoxButtons buttons) override;
    bool OpenFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result) override;
    bool SaveFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result) override;
    int ShowModal(QDialog& form) override;

private:
    QString m_strOpenFile;
};

// Runs the event loop until the screenshot is saved. Result: the program's exit
// code, 0 when the image was written.
int RunScreenshot(TMainForm& form, CPresetDialogs& dialogs, const APP_OPTIONS& options);

}  // namespace VTQ_APP
