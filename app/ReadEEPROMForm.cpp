#include "app/ReadEEPROMForm.h"

#include <QCloseEvent>
#include <algorithm>

#include "common/MsgTable.h"
#include "common/Trace.h"
#include "image/EepromTypes.h"

namespace VTQ_APP {
namespace {

constexpr int kMsgQuestion = 12;  // "Please select the correct EEPROM Size"
constexpr int kMsgListName = 11;  // "EEPROM Code Size"
constexpr int kMsgButton = 68;    // "OK"

}  // namespace

TReadEEPROMForm::TReadEEPROMForm(QWidget* owner) : QDialog(owner)
{
    m_Ui.setupUi(this);
    // No system menu and no close box: the button is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(397, 137);
    connect(m_Ui.ComboBox1, &QComboBox::activated, this, &TReadEEPROMForm::OnReadEEPROMChange);
    connect(m_Ui.Button1, &QPushButton::clicked, this, &TReadEEPROMForm::Button1Click);
}

TReadEEPROMForm::~TReadEEPROMForm() { VTQ_COMMON::Trace("[FormDestroy]"); }

uint32_t TReadEEPROMForm::SizeOfIndex(int index)
{
    const VTQ_IMAGE::EEPROM_TYPE* type = VTQ_IMAGE::EepromTypeAt(index);
    return (type != nullptr ? type : &VTQ_IMAGE::kEepromTypes[0])->dwSize;
}

void TReadEEPROMForm::FormShow()
{
    const int language = m_nLanguage == VTQ_COMMON::kLangChinese ? VTQ_COMMON::kLangChinese : VTQ_COMMON::kLangEnglish;
    m_Ui.Label1->setText(QString::fromUtf8(VTQ_COMMON::GetMsgText(language, kMsgQuestion)));
    m_Ui.Label2->setText(QString::fromUtf8(VTQ_COMMON::GetMsgText(language, kMsgListName)));
    m_Ui.Button1->setText(QString::fromUtf8(VTQ_COMMON::GetMsgText(language, kMsgButton)));
    // The entry shown is the answer unless the user picks another: a size of no type
    // shows the smallest type and is handed back as that type, and the index always
    // names the size handed back, so the read moves exactly what the prompt showed.
    const int index = std::max(0, VTQ_IMAGE::EepromTypeIndex(m_dwSize));
    m_Ui.ComboBox1->setCurrentIndex(index);
    m_nIndex = index;
    m_dwSize = SizeOfIndex(index);
}

void TReadEEPROMForm::OnReadEEPROMChange(int index)
{
    m_nIndex = index;
    m_dwSize = SizeOfIndex(index);
}

void TReadEEPROMForm::Button1Click()
{
    VTQ_COMMON::Trace("[FormClose]");
    accept();
}

void TReadEEPROMForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TReadEEPROMForm::closeEvent(QCloseEvent* event)
{
    // The window manager's close (Alt+F4) is refused like Esc.
    event->ignore();
}

void TReadEEPROMForm::reject()
{
    // Esc does not close the prompt; the read always follows the button.
}

}  // namespace VTQ_APP
