/*
 * Brings the main window into the requested state, grabs it into a PNG after a short delay and
 * ends the event loop with an exit code. The preset dialogs stand in for the user meanwhile, so no
 * box or prompt can hold up the run.
 */
#include "app/ScreenshotMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "app/MainForm.h"

namespace VTQ_APP {
namespace {

// Long enough for the first paint and the window manager under Xvfb.
constexpr int kSettleMs = 400;

}  // namespace

int CPresetDialogs::MessageBox(QWidget*, const QString& caption, const QString& text, EMsgBoxButtons)
{
    std::fprintf(stderr, "[box] %s: %s\n", qPrintable(caption), qPrintable(text));
    return MSGBOX_OK;
}

// Without a preset path this answers like a cancelled dialog. The path stays set, so later calls
// get the same file.
bool CPresetDialogs::OpenFile(QWidget*, const FILE_DIALOG_REQUEST&, FILE_DIALOG_RESULT& result)
{
    if (m_strOpenFile.isEmpty())
        return false;
    result.strPath = m_strOpenFile;
    result.nFilterIndex = kFilterIndexFirst;
    return true;
}

bool CPresetDialogs::SaveFile(QWidget*, const FILE_DIALOG_REQUEST&, FILE_DIALOG_RESULT&) { return false; }

int CPresetDialogs::ShowModal(QDialog&) { return QDialog::Rejected; }

int RunScreenshot(TMainForm& form, CPresetDialogs& dialogs, const APP_OPTIONS& options)
{
    form.show();
    if (!options.strLoadFile.isEmpty()) {
        // The path must be set before the click, or an open dialog raised by it would be answered
        // as cancelled.
        dialogs.SetOpenFile(options.strLoadFile);
        form.LoadFileBitBtnClick();
    }
    if (options.bChinese)
        form.OnPanel1Click();
    if (options.bEngineering) {
        form.ShowLogControls(true, false);
        form.ShowRWTimeControls(true, true);
        form.ShowI2CControls(true, false);
        if (auto* reportId = form.findChild<QCheckBox*>(QStringLiteral("ReportIdCheckBox")))
            reportId->setVisible(true);
    }

    // Starts as failure, so only a saved picture turns the result into 0.
    int exitCode = 1;
    // The timer fires only once exec below runs the event loop, which lets pending paints happen
    // before the grab.
    QTimer::singleShot(kSettleMs, &form, [&form, &options, &exitCode] {
        const QPixmap shot = form.grab();
        if (shot.save(options.strScreenshot, "PNG")) {
            exitCode = 0;
        } else {
            std::fprintf(stderr, "vtq4620-config: cannot write %s\n", qPrintable(options.strScreenshot));
        }
        QApplication::exit(exitCode);
    });
    QApplication::exec();
    return exitCode;
}

}  // namespace VTQ_APP
