// The hidden engineering row: the log switch, the transfer time override with its
// four values, and the I2C speed override with its hexadecimal edit.
#include <QLineEdit>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_APP {
namespace {

// Keeps m_Settings in step with the check boxes and edits of the row. The two override Show
// methods set visibility and tick, then run the click handler themselves, so the flag and the
// edits' enabled state follow. Typed text travels the other way through the Change handlers, which
// parse it and store the number, while ShowRWTimeValues and ShowI2CSpeed write stored numbers
// back. Clearing an override box locks its edits but leaves the stored numbers alone.
constexpr int kDecimalBase = 10;
constexpr int kHexBase = 16;
// Eight digits fill 32 bits exactly, so the sum in ParseHexSpeed cannot overflow.
constexpr int kMaxSpeedDigits = 8;

// The edit's text as a decimal integer, 0 when it is no number.
int32_t DecimalOrZero(const QString& text)
{
    // toInt also fails on a number outside the int range, which then gives 0; a sign is accepted,
    // so "-5" gives -5.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, kDecimalBase);
    return ok ? value : 0;
}

// Letters count in either case, so 'b' and 'B' both give 11; -1 makes ParseHexSpeed refuse the
// whole text, blanks included.
int HexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Plain hexadecimal digits, no prefix; an empty text is 0.
bool ParseHexSpeed(const QString& text, uint32_t& value)
{
    if (text.size() > kMaxSpeedDigits)
        return false;
    uint32_t v = 0;
    for (const QChar ch : text) {
        const int digit = HexDigit(ch);
        if (digit < 0)
            return false;
        // "1F" runs 0, then 1, then 1 * 16 + 15 = 31.
        v = v * kHexBase + uint32_t(digit);
    }
    // Written only after the last digit has passed, so a refused text leaves the caller's value as
    // it was.
    value = v;
    return true;
}

}  // namespace

void TMainForm::ShowLogControls(bool visible, bool checked)
{
    m_Ui.LogFileCheckBox->setVisible(visible);
    m_Ui.LogFileCheckBox->setChecked(checked);
    m_Settings.bLogFile = checked;
}

void TMainForm::ShowRWTimeControls(bool visible, bool checked)
{
    m_Ui.EnableRWTimeCheckBox->setVisible(visible);
    m_Ui.EnableRWTimeCheckBox->setChecked(checked);
    // Labels and edits are different types, so the casts give the list one common element type.
    for (QWidget* w :
         {static_cast<QWidget*>(m_Ui.ReadWriteTest1Label), static_cast<QWidget*>(m_Ui.ReadTimeOutEdit),
          static_cast<QWidget*>(m_Ui.ReadWriteTest2Label), static_cast<QWidget*>(m_Ui.ReadContinuousEdit),
          static_cast<QWidget*>(m_Ui.ReadWriteTest3Label), static_cast<QWidget*>(m_Ui.WriteTimeOutEdit),
          static_cast<QWidget*>(m_Ui.ReadWriteTest4Label), static_cast<QWidget*>(m_Ui.WriteContinuousEdit)})
        w->setVisible(visible);
    // Called directly so that the flag and the edits are right even when the tick did not change.
    // Hiding the row with the box ticked keeps the override in force.
    OnReadWriteCheckBoxClick();
}

void TMainForm::ShowI2CControls(bool visible, bool checked)
{
    m_Ui.EnableI2CCheckBox->setChecked(checked);
    m_Ui.EnableI2CCheckBox->setVisible(visible);
    m_Ui.I2CEdit->setVisible(visible);
    OnI2CCheckBoxClick();
}

void TMainForm::OnLogFileCheckBoxClick() { m_Settings.bLogFile = m_Ui.LogFileCheckBox->isChecked(); }

void TMainForm::OnReadWriteCheckBoxClick()
{
    m_Settings.bRWTimeOverride = m_Ui.EnableRWTimeCheckBox->isChecked();
    for (QLineEdit* edit :
         {m_Ui.ReadTimeOutEdit, m_Ui.ReadContinuousEdit, m_Ui.WriteTimeOutEdit, m_Ui.WriteContinuousEdit}) {
        edit->setReadOnly(!m_Settings.bRWTimeOverride);
        edit->setEnabled(m_Settings.bRWTimeOverride);
    }
}

void TMainForm::OnI2CCheckBoxClick()
{
    m_Settings.bI2CSpeedOverride = m_Ui.EnableI2CCheckBox->isChecked();
    m_Ui.I2CEdit->setReadOnly(!m_Settings.bI2CSpeedOverride);
    m_Ui.I2CEdit->setEnabled(m_Settings.bI2CSpeedOverride);
}

void TMainForm::OnReadTimeOutChange() { m_Settings.nReadTimeOut = DecimalOrZero(m_Ui.ReadTimeOutEdit->text()); }

void TMainForm::OnReadContinuousChange()
{
    m_Settings.nReadContinueSleep = DecimalOrZero(m_Ui.ReadContinuousEdit->text());
}

void TMainForm::OnWriteTimeOutChange() { m_Settings.nWriteTimeOut = DecimalOrZero(m_Ui.WriteTimeOutEdit->text()); }

void TMainForm::OnWriteContinuousChange()
{
    m_Settings.nWriteContinueSleep = DecimalOrZero(m_Ui.WriteContinuousEdit->text());
}

void TMainForm::OnI2CChange()
{
    const QString text = m_Ui.I2CEdit->text();
    uint32_t value = 0;
    if (!ParseHexSpeed(text, value)) {
        // The speed keeps its value and the box goes back to showing it; the user
        // learns why the text was not taken.
        m_Dialogs.MessageBox(this, m_szMsgCaption, MessageText(VTQ_COMMON::MSG_INVALID_HEX).arg(text),
                             MSGBOX_BUTTONS_OK);
        // The refused text cannot parse in ShowI2CSpeed either, so the edit is rewritten here.
        ShowI2CSpeed();
        return;
    }
    // An emptied edit also gets here and stores 0.
    m_Settings.dwI2CSpeed = value;
    VTQ_COMMON::Trace("m_dwI2CSpeed = %d", int(m_Settings.dwI2CSpeed));
}

void TMainForm::ShowI2CSpeed()
{
    // A text that already means the value ("8" for 0x08) stays as the user typed it.
    uint32_t shown = 0;
    if (ParseHexSpeed(m_Ui.I2CEdit->text(), shown) && shown == m_Settings.dwI2CSpeed)
        return;
    // At least two digits: 8 becomes "08", 0x100 becomes "100".
    m_Ui.I2CEdit->setText(QString::asprintf("%.2x", m_Settings.dwI2CSpeed));
}

void TMainForm::ShowRWTimeValues()
{
    // Pads to two digits, so 5 shows as "05"; longer numbers are shown whole.
    m_Ui.ReadTimeOutEdit->setText(QString::asprintf("%.2d", m_Settings.nReadTimeOut));
    m_Ui.ReadContinuousEdit->setText(QString::asprintf("%.2d", m_Settings.nReadContinueSleep));
    m_Ui.WriteTimeOutEdit->setText(QString::asprintf("%.2d", m_Settings.nWriteTimeOut));
    m_Ui.WriteContinuousEdit->setText(QString::asprintf("%.2d", m_Settings.nWriteContinueSleep));
}

}  // namespace VTQ_APP
