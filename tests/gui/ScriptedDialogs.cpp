/*
 * Stands in for the user at the window's dialogs. A test queues answers in the order the dialogs
 * will come, before the action that opens them. Each dialog method then describes what it was
 * asked to show and hands that to TakeAnswer, which logs it and takes the front answer if the
 * kinds match. Without a match the test is marked failed and the window gets the cancelling
 * result, so its code runs on instead of waiting for a user.
 */
#include "ScriptedDialogs.h"

#include <QDialog>
#include <gtest/gtest.h>

#include "common/MsgTable.h"

namespace VTQ_TEST {
namespace {

const char* KindName(DIALOG_KIND kind)
{
    switch (kind) {
    case DIALOG_KIND::kMessageBox:
        return "message box";
    case DIALOG_KIND::kOpenFile:
        return "open dialog";
    case DIALOG_KIND::kSaveFile:
        return "save dialog";
    case DIALOG_KIND::kModalForm:
        return "modal form";
    }
    // Reached only by a value outside the enumerators; with no default case the compiler can warn
    // when a new kind lacks a name.
    return "?";
}

}  // namespace

QString MsgText(int language, int number)
{
    const char* text = VTQ_COMMON::GetMsgText(language, number);
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

void CScriptedDialogs::AnswerBox(int result)
{
    ANSWER a;
    a.nKind = DIALOG_KIND::kMessageBox;
    a.nResult = result;
    m_dqAnswers.push_back(a);
}

// The filter reported back is the first one, whatever the path's extension.
void CScriptedDialogs::AnswerOpen(const QString& path)
{
    ANSWER a;
    a.nKind = DIALOG_KIND::kOpenFile;
    a.bAccept = true;
    a.File.strPath = path;
    a.File.nFilterIndex = VTQ_APP::kFilterIndexFirst;
    m_dqAnswers.push_back(a);
}

void CScriptedDialogs::AnswerSave(const QString& path, int filterIndex)
{
    ANSWER a;
    a.nKind = DIALOG_KIND::kSaveFile;
    a.bAccept = true;
    a.File.strPath = path;
    a.File.nFilterIndex = filterIndex;
    m_dqAnswers.push_back(a);
}

// bAccept keeps its default false, which is the cancel: OpenFile returns false and leaves the
// caller's result untouched.
void CScriptedDialogs::CancelOpen()
{
    ANSWER a;
    a.nKind = DIALOG_KIND::kOpenFile;
    m_dqAnswers.push_back(a);
}

void CScriptedDialogs::CancelSave()
{
    ANSWER a;
    a.nKind = DIALOG_KIND::kSaveFile;
    m_dqAnswers.push_back(a);
}

void CScriptedDialogs::AnswerModal(std::function<int(QDialog&)> action)
{
    ANSWER a;
    a.nKind = DIALOG_KIND::kModalForm;
    a.fnModal = std::move(action);
    m_dqAnswers.push_back(a);
}

std::vector<QString> CScriptedDialogs::BoxTexts() const
{
    std::vector<QString> texts;
    for (const SHOWN_DIALOG& shown : m_vShown) {
        if (shown.nKind == DIALOG_KIND::kMessageBox)
            texts.push_back(shown.strText);
    }
    return texts;
}

// Logs the dialog before any check, so Shown() and BoxTexts() include the unexpected ones too. On
// a wrong kind the front answer stays queued: a later dialog of its kind can still take it, and
// otherwise PendingAnswers() counts it.
bool CScriptedDialogs::TakeAnswer(DIALOG_KIND kind, const SHOWN_DIALOG& shown, ANSWER& out)
{
    m_vShown.push_back(shown);
    if (m_dqAnswers.empty()) {
        ADD_FAILURE() << "unexpected " << KindName(kind) << ": \"" << shown.strText.toStdString() << "\"";
        return false;
    }
    if (m_dqAnswers.front().nKind != kind) {
        ADD_FAILURE() << "a " << KindName(kind) << " was shown (\"" << shown.strText.toStdString() << "\") where a "
                      << KindName(m_dqAnswers.front().nKind) << " was expected";
        return false;
    }
    out = std::move(m_dqAnswers.front());
    m_dqAnswers.pop_front();
    return true;
}

int CScriptedDialogs::MessageBox(QWidget*, const QString& caption, const QString& text, VTQ_APP::EMsgBoxButtons buttons)
{
    SHOWN_DIALOG shown;
    shown.nKind = DIALOG_KIND::kMessageBox;
    shown.strCaption = caption;
    shown.strText = text;
    shown.nButtons = buttons;
    ANSWER a;
    if (!TakeAnswer(DIALOG_KIND::kMessageBox, shown, a))
        return VTQ_APP::MSGBOX_CANCEL;
    // Cancel is a possible answer only where the box has that button. The check marks the test
    // failed but still returns the scripted result.
    EXPECT_TRUE(a.nResult == VTQ_APP::MSGBOX_OK || buttons == VTQ_APP::MSGBOX_BUTTONS_OK_CANCEL)
        << "an OK-only box cannot answer Cancel: \"" << text.toStdString() << "\"";
    return a.nResult;
}

bool CScriptedDialogs::OpenFile(QWidget*, const VTQ_APP::FILE_DIALOG_REQUEST& request,
                                VTQ_APP::FILE_DIALOG_RESULT& result)
{
    SHOWN_DIALOG shown;
    shown.nKind = DIALOG_KIND::kOpenFile;
    shown.Request = request;
    ANSWER a;
    // A queued cancel is consumed here like any other answer; only a missing or wrong one leaves
    // the queue as it was.
    if (!TakeAnswer(DIALOG_KIND::kOpenFile, shown, a) || !a.bAccept)
        return false;
    result = a.File;
    return true;
}

bool CScriptedDialogs::SaveFile(QWidget*, const VTQ_APP::FILE_DIALOG_REQUEST& request,
                                VTQ_APP::FILE_DIALOG_RESULT& result)
{
    SHOWN_DIALOG shown;
    shown.nKind = DIALOG_KIND::kSaveFile;
    shown.Request = request;
    ANSWER a;
    if (!TakeAnswer(DIALOG_KIND::kSaveFile, shown, a) || !a.bAccept)
        return false;
    result = a.File;
    return true;
}

// Uses show() and not exec(), so no nested event loop waits for the form to close. The action runs
// at once, and what it returns is the modal result; the form's own result() is not read. An empty
// action counts as accepted.
int CScriptedDialogs::ShowModal(QDialog& form)
{
    SHOWN_DIALOG shown;
    shown.nKind = DIALOG_KIND::kModalForm;
    shown.strFormName = form.objectName();
    ANSWER a;
    if (!TakeAnswer(DIALOG_KIND::kModalForm, shown, a))
        return QDialog::Rejected;
    form.show();
    const int result = a.fnModal ? a.fnModal(form) : QDialog::Accepted;
    form.hide();
    return result;
}

}  // namespace VTQ_TEST
