// The window's two languages: message boxes from the message table, the language
// panels, every caption of the form, the device lists and the title.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "image/EditorTables.h"
#include "platform/version/FileVersion.h"

namespace VTQ_APP {
namespace {

using VTQ_COMMON::kLangChinese;
using VTQ_COMMON::kLangEnglish;

// Every caption the language switch sets, by the message that holds its text in
// both languages. The maker block is messages 2 to 4.
struct CAPTION_ROW {
    // The object name by which ApplyLanguage finds the widget; it must match exactly, because a
    // name that finds nothing is skipped silently.
    const char* szControl;
    // Number in the message table. Two rows may share one, as MixMuteCheckBox and MixMuteLabel
    // share 23.
    int nMsg;
};
constexpr CAPTION_ROW kCaptions[] = {
    {"CompanyLabel", 2},
    {"TelephoneNumber1Label", 3},
    {"TelephoneNumber2Label", 4},
    {"LanguageLabel", 5},
    {"ChinesePanel", 6},
    {"EnglishPanel", 7},
    {"VIDPIDLabel", 8},
    {"LoadFileBitBtn", 9},
    {"ReadEEPROMBitBtn", 10},
    {"GenericGroupBox", 13},
    {"VIDLabel", 14},
    {"PIDLabel", 15},
    {"VolumeConfigGroupBox", 17},
    {"PlayVolumeDefaultLabel", 18},
    {"RecordVolumeDefaultLabel", 19},
    {"MixVolumeDefaultLabel", 20},
    {"MaxPowerDefaultGain1Label", 21},
    {"EnableMICBoostCheckBox", 22},
    {"EquipmentTypeGroupBox", 24},
    {"PlaySettingLabel", 25},
    {"RecordSettingLabel", 28},
    {"EnableMICHighPassFilterRCheckBox", 31},
    {"EnableMICHighPassFilterLLabel", 32},
    {"SerialNumberLabel", 33},
    {"ProductStringLabel", 34},
    {"ManufactureStringLabel", 35},
    {"WriteFileBitBtn", 36},
    {"WriteEEPROMBitBtn", 37},
    {"ReadEEPROMRomSizeLabel", 11},
    {"ReadFileSizeLabel", 65},
    {"SelectCorrectRomSizeLabel", 12},
    {"MixMuteCheckBox", 23},
    {"MixMuteLabel", 23},
    {"ResetBitBtn", 16},
    {"EnableMICBoostControlCheckBox", 62},
    {"EnableMICBoostControlLabel", 62},
    {"EnableMICBoostDefaultCheckBox", 63},
    {"EnableMICBoostDefaultLabel", 63},
    {"GainLabel", 66},
    {"MinRecVolumeLabel", 70},
    {"MaxRecVolumeLabel", 69},
    {"ChangeStringBitBtn", 68},
};

// This text starts the window title and is also the caption of the message boxes.
constexpr int kMsgTitlePrefix = 1;
// Entries of the two device lists, in list order.
constexpr int kPlayDeviceMsgs[] = {27, 26, 64};    // Speaker, Headset, Headphone
// The order here must agree with the item constants below.
constexpr int kRecordDeviceMsgs[] = {29, 26, 30};  // Mic, Headset, Mic array
// Each item constant is both a position in a combo box and an index into the matching terminal
// type table, so lists and tables have to keep the same order. The headset is item 1 in both
// lists.
constexpr int kPlaySpeakerItem = 0;
constexpr int kHeadsetItem = 1;
constexpr int kPlayHeadphoneItem = 2;
constexpr int kRecordMicItem = 0;
constexpr int kRecordMicArrayItem = 2;

// Takes the language as given, where MessageText uses the window's own; a message without text
// gives an empty string.
QString MsgText(int language, int number)
{
    const char* text = VTQ_COMMON::GetMsgText(language, number);
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

// Check boxes are covered by the button case. A widget of another kind is left unchanged.
void SetCaption(QWidget* control, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
}

bool IsPair(uint8_t type, uint8_t sub, const VTQ_IMAGE::TERM_TYPE& t) { return type == t.btType && sub == t.btSubType; }

}  // namespace

// Any language value other than Chinese is read as English, so a text is looked up even when
// m_nLanguage holds neither.
QString TMainForm::MessageText(int number) const
{
    const char* text = VTQ_COMMON::GetMsgText(m_nLanguage == kLangChinese ? kLangChinese : kLangEnglish, number);
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// Opens no box and returns MSGBOX_NONE when the language is unknown, the number is negative or the
// message has no text.
int TMainForm::MsgBoxOK(int language, int number)
{
    if ((language != kLangChinese && language != kLangEnglish) || number < 0)
        return MSGBOX_NONE;
    const char* text = VTQ_COMMON::GetMsgText(language, number);
    if (text == nullptr)
        return MSGBOX_NONE;
    return m_Dialogs.MessageBox(this, m_szMsgCaption, QString::fromUtf8(text), MSGBOX_BUTTONS_OK);
}

// Same checks as MsgBoxOK. Since MSGBOX_NONE is not MSGBOX_OK, a caller that tests for OK, as the
// overwrite question does, takes an unopened box as a refusal.
int TMainForm::MsgBoxOKCancel(int language, int number)
{
    if ((language != kLangChinese && language != kLangEnglish) || number < 0)
        return MSGBOX_NONE;
    const char* text = VTQ_COMMON::GetMsgText(language, number);
    if (text == nullptr)
        return MSGBOX_NONE;
    return m_Dialogs.MessageBox(this, m_szMsgCaption, QString::fromUtf8(text), MSGBOX_BUTTONS_OK_CANCEL);
}

// The chosen language's panel gets the darker palette colour and the other the normal button
// colour, so exactly one looks pressed. Any value but Chinese darkens the English panel.
void TMainForm::PaintLanguagePanels(int language)
{
    const QPalette& system = QApplication::palette();
    const QColor shadow = system.color(QPalette::Dark);
    const QColor face = system.color(QPalette::Button);
    m_Ui.ChinesePanel->SetFaceColor(language == kLangChinese ? shadow : face);
    m_Ui.EnglishPanel->SetFaceColor(language == kLangChinese ? face : shadow);
}

// The panels are painted here and not in ApplyLanguage, so code that calls SetChineseTexts on its
// own does not move the highlight.
void TMainForm::OnPanel1Click()
{
    PaintLanguagePanels(kLangChinese);
    SetChineseTexts();
}

void TMainForm::OnPanel2Click()
{
    PaintLanguagePanels(kLangEnglish);
    SetEnglishTexts();
}

void TMainForm::SetEnglishTexts() { ApplyLanguage(kLangEnglish); }

void TMainForm::SetChineseTexts() { ApplyLanguage(kLangChinese); }

void TMainForm::ApplyLanguage(int language)
{
    // Must come first: RebuildDeviceLists and BuildTitle take the language from this member, not
    // from a parameter.
    m_nLanguage = language;
    // Before any box opens: Qt names its standard buttons when it builds them.
    m_QtTranslations.Apply(language);
    for (const CAPTION_ROW& row : kCaptions) {
        // findChild searches nested children too, so controls inside group boxes are reached from
        // the form.
        if (auto* control = findChild<QWidget*>(QLatin1String(row.szControl)))
            SetCaption(control, MsgText(language, row.nMsg));
    }
    RebuildDeviceLists();

    QLabel* boost = m_Ui.EnableMICBoostControlLabel;
    if (language == kLangEnglish) {
        boost->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        boost->move(boost->x(), kBoostControlLabelTopEnglish);
    } else {
        // Only the top of the label depends on the language; its x position is kept.
        boost->move(boost->x(), kBoostControlLabelTopChinese);
    }

    QString version;
    // Also refreshes m_szMsgCaption, so later message boxes carry the caption in the new language.
    // The version on its own is not needed here.
    BuildTitle(m_szTitle, m_szMsgCaption, version);
    setWindowTitle(m_szTitle);

    // The percent boxes may still show the result of an earlier transfer, which has to change
    // language with the rest.
    TranslateDoneWord(m_Ui.ReadEEPROMPercentEdit, language);
    TranslateDoneWord(m_Ui.WriteEEPROMPercentEdit, language);
}

void TMainForm::RebuildDeviceLists()
{
    // The selection is worked out from the record's terminal types, not from the old list index,
    // so clearing the lists loses no choice.
    const VTQ_IMAGE::GEN_CONFIG& rec = m_Image.m_RecInternalOpt;
    // Rebuilding a list selects by program, which runs no handler.
    m_Ui.PlaySettingComboBox->clear();
    for (int msg : kPlayDeviceMsgs)
        m_Ui.PlaySettingComboBox->addItem(MsgText(m_nLanguage, msg));
    // Speaker stands unless the record's pair matches headphone or headset. An unknown pair
    // therefore shows as Speaker, while the record itself is not changed.
    int play = kPlaySpeakerItem;
    if (IsPair(rec.btPlayTermType, rec.btPlayTermSubType, VTQ_IMAGE::g_PlayTermTypes[kPlayHeadphoneItem]))
        play = kPlayHeadphoneItem;
    else if (IsPair(rec.btPlayTermType, rec.btPlayTermSubType, VTQ_IMAGE::g_PlayTermTypes[kHeadsetItem]))
        play = kHeadsetItem;
    m_Ui.PlaySettingComboBox->setCurrentIndex(play);

    m_Ui.RecordSettingComboBox->clear();
    for (int msg : kRecordDeviceMsgs)
        m_Ui.RecordSettingComboBox->addItem(MsgText(m_nLanguage, msg));
    // Same scheme as for playback, with Mic as the fallback and the mic array tested before the
    // headset.
    int record = kRecordMicItem;
    if (IsPair(rec.btRecTermType, rec.btRecTermSubType, VTQ_IMAGE::g_RecTermTypes[kRecordMicArrayItem]))
        record = kRecordMicArrayItem;
    else if (IsPair(rec.btRecTermType, rec.btRecTermSubType, VTQ_IMAGE::g_RecTermTypes[kHeadsetItem]))
        record = kHeadsetItem;
    m_Ui.RecordSettingComboBox->setCurrentIndex(record);
}

// Replaces the text only when it is exactly the other language's done word, so a percentage or an
// empty box stays as it is.
void TMainForm::TranslateDoneWord(QLineEdit* box, int language)
{
    const QString done = MsgText(kLangEnglish, VTQ_COMMON::MSG_DONE);
    const QString doneChinese = MsgText(kLangChinese, VTQ_COMMON::MSG_DONE);
    if (language == kLangEnglish && box->text() == doneChinese)
        box->setText(done);
    else if (language == kLangChinese && box->text() == done)
        box->setText(doneChinese);
}

void TMainForm::BuildTitle(QString& title, QString& prefix, QString& version) const
{
    // With any other language the prefix keeps what the caller passed in, and the title is built
    // from that.
    if (m_nLanguage == kLangChinese || m_nLanguage == kLangEnglish)
        prefix = MsgText(m_nLanguage, kMsgTitlePrefix);
    const QString path = QCoreApplication::applicationFilePath();
    // The version is read from the running program's own file; encodeName turns the path into the
    // bytes the file system expects.
    version = QString::fromStdString(VTQ_FILEVERSION::GetFileVersionText(QFile::encodeName(path).toStdString()));
    // A version text of "1.2" gives the prefix followed directly by "V1.2"; no space is added.
    title = prefix + QLatin1Char('V') + version;
}

}  // namespace VTQ_APP
