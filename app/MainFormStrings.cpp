// The editor's text boxes: VID, PID, serial number, the product and manufacturer
// strings with their OK button, and the key filters of the boxes.
#include <QByteArray>
#include <QLineEdit>
#include <algorithm>

#include "app/KeyFilter.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "image/RecordEdits.h"

namespace VTQ_APP {
namespace {

using VTQ_IMAGE::GEN_CONFIG;

QByteArray TerminatedBytes(const uint8_t* text, size_t capacity)
{
    const auto* begin = reinterpret_cast<const char*>(text);
    return QByteArray(begin, static_cast<qsizetype>(std::find(begin, begin + capacity, '\0') - begin));
}

bool IsChipText(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return CKeyFilter::IsPrintableAscii(ch.unicode()); });
}

}  // namespace

void TMainForm::OnVIDChange()
{
    // A text with any other character than a hex digit leaves the field as it was.
    VTQ_IMAGE::ParseHex16(m_Ui.VIDEdit->text().toStdString(), m_Image.m_RecInternalOpt.wVID);
}

void TMainForm::OnPIDChange()
{
    VTQ_IMAGE::ParseHex16(m_Ui.PIDEdit->text().toStdString(), m_Image.m_RecInternalOpt.wPID);
}

void TMainForm::OnSerialNumberChange()
{
    // Right-aligned, most significant byte first. The box and the record never
    // differ: a text the record cannot hold (a blank, a pasted letter) is refused as a
    // typed key is, and the box gets back what it held.
    QLineEdit* edit = m_Ui.SerialNumberEdit;
    const QString text = edit->text();
    if (!VTQ_IMAGE::SetSerialFromHex(m_Image.m_RecInternalOpt, text.toStdString())) {
        RefuseBoxText(edit, text, m_strSerialBoxText);
        return;
    }
    m_strSerialBoxText = text;
    m_Image.m_RomData.SetGenConfig(m_Image.m_RecInternalOpt);
}

bool TMainForm::AcceptStringBox(QLineEdit* edit, QString& lastAccepted)
{
    const QString text = edit->text();
    if (IsChipText(text)) {
        lastAccepted = text;
        return true;
    }
    // Pasted or composed text the chip cannot show one byte per character: refuse it
    // as a typed key would be refused, and put back what the box held.
    RefuseBoxText(edit, text, lastAccepted);
    return false;
}

void TMainForm::RefuseBoxText(QLineEdit* edit, const QString& text, const QString& lastAccepted)
{
    MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_INVALID_CHARACTER);
    const int cursor = edit->cursorPosition() - int(text.size() - lastAccepted.size());
    edit->setText(lastAccepted);
    edit->setCursorPosition(std::clamp(cursor, 0, int(lastAccepted.size())));
}

bool TMainForm::TakeStringChange(QLineEdit* edit, QString& lastAccepted)
{
    if (!AcceptStringBox(edit, lastAccepted))
        return false;
    // A string change is taken at once, but writing waits for OK.
    m_Ui.WriteFileBitBtn->setEnabled(false);
    m_Ui.WriteEEPROMBitBtn->setEnabled(false);
    m_Ui.ChangeStringBitBtn->setEnabled(true);
    return !m_Image.m_bFilling;
}

void TMainForm::OnProdcuctStringChange()
{
    if (!TakeStringChange(m_Ui.ProductStringEdit, m_strProductBoxText))
        return;
    GEN_CONFIG& rec = m_Image.m_RecInternalOpt;
    m_szProductText = m_Ui.ProductStringEdit->text();
    UpdateStrings(m_szProductText.toUtf8(), TerminatedBytes(rec.szManufacturer, sizeof rec.szManufacturer), true,
                  false);
    m_Image.m_RomData.SetGenConfig(rec);
}

void TMainForm::OnManufacturerChange()
{
    if (!TakeStringChange(m_Ui.ManufactureStringEdit, m_strManufacturerBoxText))
        return;
    GEN_CONFIG& rec = m_Image.m_RecInternalOpt;
    const QString text = m_Ui.ManufactureStringEdit->text();
    const QByteArray bytes = text.toUtf8();
    m_nManufacturerSize = int(text.size());
    std::fill(std::begin(rec.szManufacturer), std::end(rec.szManufacturer), uint8_t(0));
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), VTQ_IMAGE::kMaxStringBoxChars),
                rec.szManufacturer);
    rec.btManufacturerEnable = 1;
    m_szManufacturerText = text;
    UpdateStrings(TerminatedBytes(rec.szProduct, sizeof rec.szProduct), bytes, false, true);
    m_Image.m_RomData.SetGenConfig(rec);
}

void TMainForm::OnChangeString()
{
    if (m_Image.m_bFilling)
        return;
    const QString product = m_Ui.ProductStringEdit->text();
    const QString manufacturer = m_Ui.ManufactureStringEdit->text();
    if (size_t(product.size() + manufacturer.size()) > VTQ_IMAGE::kMaxStringBoxChars) {
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_MAX_LENGTH_56);
        m_Ui.ProductStringEdit->setText(m_szProductText);
        return;
    }
    m_Ui.WriteFileBitBtn->setEnabled(true);
    EnableDeviceButton(m_Ui.WriteEEPROMBitBtn);
    m_Ui.ChangeStringBitBtn->setEnabled(false);
    GEN_CONFIG& rec = m_Image.m_RecInternalOpt;
    m_szProductText = product;
    UpdateStrings(product.toUtf8(), TerminatedBytes(rec.szManufacturer, sizeof rec.szManufacturer), true, false);
    m_Image.m_RomData.SetGenConfig(rec);
}

void TMainForm::UpdateStrings(const QByteArray& p, const QByteArray& m, bool cp, bool cm)
{
    // The boxes take printable ASCII only, so their lengths in characters are the
    // strings' lengths in bytes.
    const int productLength = int(m_Ui.ProductStringEdit->text().size());
    const int manufacturerLength = int(m_Ui.ManufactureStringEdit->text().size());
    if (cp)
        m_Ui.ProductStringControlCheckBox->setChecked(productLength > 0);
    if (cm)
        m_Ui.ManufactureStringControlCheckBox->setChecked(manufacturerLength > 0);
    m_nProductSize = productLength;
    m_nManufacturerSize = manufacturerLength;
    const std::string_view product(p.constData(), size_t(std::min<qsizetype>(p.size(), productLength)));
    const std::string_view manufacturer(m.constData(), size_t(std::min<qsizetype>(m.size(), manufacturerLength)));
    VTQ_IMAGE::SetRecordStrings(m_Image.m_RecInternalOpt, product, manufacturer);
}

bool TMainForm::TakeKeyOrRefuse(bool bTaken)
{
    if (bTaken)
        return true;
    MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_INVALID_CHARACTER);
    return false;
}

bool TMainForm::OnKeyPress(char16_t key) { return TakeKeyOrRefuse(CKeyFilter::IsHexDigit(key) || key == u' '); }

bool TMainForm::OnSerialKeyPress(char16_t key)
{
    // The serial is hexadecimal digits only: a blank has no place in the record.
    return TakeKeyOrRefuse(CKeyFilter::IsHexDigit(key));
}

bool TMainForm::OnNumberKeyPress(char16_t key)
{
    return TakeKeyOrRefuse(CKeyFilter::IsDecimalDigit(key) || key == u' ');
}

bool TMainForm::OnMaxPowerGain1KeyPress(char16_t key)
{
    return TakeKeyOrRefuse(CKeyFilter::IsDecimalDigit(key) || key == u' ' || key == u'-');
}

bool TMainForm::OnStringKeyPress(char16_t key) { return TakeKeyOrRefuse(CKeyFilter::IsPrintableAscii(key)); }

}  // namespace VTQ_APP
