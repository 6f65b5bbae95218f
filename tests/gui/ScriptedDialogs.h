// IDialogs for the window tests: records every dialog the window shows (kind,
// caption, text, buttons, file request) and answers from a queue. A dialog shown
// with no answer queued, or of another kind than the next answer, fails the test.
#pragma once

#include <QString>
#include <deque>
#include <ostream>
#include <functional>
#include <vector>

#include "app/IDialogs.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace VTQ_TEST {

enum class DIALOG_KIND { kMessageBox, kOpenFile, kSaveFile, kModalForm };

struct SHOWN_DIALOG {
    DIALOG_KIND nKind = DIALOG_KIND::kMessageBox;
    QString strCaption;
    QString strText;
    VTQ_APP::EMsgBoxButtons nButtons = VTQ_APP::MSGBOX_BUTTONS_OK;
    VTQ_APP::FILE_DIALOG_REQUEST Request;
    QString strFormName;
};

class CScriptedDialogs final : public VTQ_APP::IDialogs {
public:
    // Queue the answer to the next dialog.
    void AnswerBox(int result);  // VTQ_APP::MSGBOX_OK or MSGBOX_CANCEL
    void AnswerOpen(const QString& path);
    void AnswerSave(const QString& path, int filterIndex);
    void CancelOpen();
    void CancelSave();
    // Runs `action` on the form while it "is shown"; its result is the modal result.
    void AnswerModal(std::function<int(QDialog&)> action);

    const std::vector<SHOWN_DIALOG>& Shown() const { return m_vShown; }
    size_t PendingAnswers() const { return m_dqAnswers.size(); }
    void ClearShown() { m_vShown.clear(); }
    // The texts of the message boxes shown so far, in order.
    std::vector<QString> BoxTexts() const;

    int MessageBox(QWidget* parent, const QString& caption, const QString& text,
                   VTQ_APP::EMsgBoxButtons buttons) override;
    bool OpenFile(QWidget* parent, const VTQ_APP::FILE_DIALOG_REQUEST& request,
                  VTQ_APP::FILE_DIALOG_RESULT& result) override;
    bool SaveFile(QWidget* parent, const VTQ_APP::FILE_DIALOG_REQUEST& request,
                  VTQ_APP::FILE_DIALOG_RESULT& result) override;
    int ShowModal(QDialog& form) override;

private:
    struct ANSWER {
        DIALOG_KIND nKind = DIALOG_KIND::kMessageBox;
        int nResult = VTQ_APP::MSGBOX_CANCEL;
        bool bAccept = false;
        VTQ_APP::FILE_DIALOG_RESULT File;
        std::function<int(QDialog&)> fnModal;
    };
    // The next answer when it is of `kind`; nullptr (and a test failure) otherwise.
    bool TakeAnswer(DIALOG_KIND kind, const SHOWN_DIALOG& shown, ANSWER& out);

    std::vector<SHOWN_DIALOG> m_vShown;
    std::deque<ANSWER> m_dqAnswers;
};

// The message table's text, as the window shows it.
QString MsgText(int language, int number);

}  // namespace VTQ_TEST
