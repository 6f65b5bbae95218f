// Everything modal that the window shows goes through IDialogs: message boxes,
// the open and save file dialogs and the modal show of a form. The Qt dialogs
// implement it for the program; tests script the answers, so that no test ever
// waits on a real modal window.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace VTQ_APP {

// Result of a message box.
enum EMsgBoxResult : int {
    MSGBOX_NONE = 0,  // no box was shown
    MSGBOX_OK = 1,
    MSGBOX_CANCEL = 2,  // also the box's close button and Esc
};

enum EMsgBoxButtons : int {
    MSGBOX_BUTTONS_OK = 0,
    MSGBOX_BUTTONS_OK_CANCEL = 1,
};

// Filter indexes count from 1, in the order the filter string lists them.
constexpr int kFilterIndexFirst = 1;

struct FILE_DIALOG_REQUEST {
    // "Description|pattern|Description|pattern", e.g. "BIN file(*.bin)|*.bin|HEX file(*.hex)|*.hex"
    QString strFilter;
    QString strInitialDir;  // the directory the dialog opens in
    QString strFileName;    // the proposed name (save), may be empty
};

struct FILE_DIALOG_RESULT {
    QString strPath;
    int nFilterIndex = kFilterIndexFirst;  // the filter chosen when the dialog closed
};

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // A modal message box without icon. Result EMsgBoxResult: MSGBOX_OK or MSGBOX_CANCEL
    // (an OK-only box answers MSGBOX_OK).
    virtual int MessageBox(QWidget* parent, const QString& caption, const QString& text, EMsgBoxButtons buttons) = 0;

    // The open and save dialogs. false: the user cancelled; result is then untouched.
    virtual bool OpenFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result) = 0;
    virtual bool SaveFile(QWidget* parent, const FILE_DIALOG_REQUEST& request, FILE_DIALOG_RESULT& result) = 0;

    // Shows `form` modally and returns when it closes; the result is the form's own.
    virtual int ShowModal(QDialog& form) = 0;
};

}  // namespace VTQ_APP
