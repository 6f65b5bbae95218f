// The configuration editor: showing a record in the controls, the value lists and
// their handlers, the hidden number boxes and Reset all.
#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "image/EditorTables.h"
#include "image/GainSteps.h"
#include "image/RecordEdits.h"

namespace VTQ_APP {
namespace {

using VTQ_IMAGE::GEN_CONFIG;

// The largest volume code and also the pivot between code and list entry: the play and mixer lists
// run from loud code to low, so entry = 63 - code. Code 40 is entry 23, and entry 23 gives code 40
// again.
constexpr int kMaxVolumeCode = 63;
constexpr int kMaxPowerZeroIndex = 57;  // the hidden power box shows index - 57
// With the offset of 57 these limits give exactly the codes 0 to 63 (-57 + 57 and 6 + 57), so an
// accepted value always fits the record's byte.
constexpr int kMinPowerBoxValue = -57;
constexpr int kMaxPowerBoxValue = 6;
// These numbers index the terminal type tables and the two lists alike, so the entries of both
// must stay in the same order. The headset has the same place in both lists.
constexpr int kPlaySpeakerItem = 0;
constexpr int kHeadsetItem = 1;
constexpr int kPlayHeadphoneItem = 2;
constexpr int kRecordMicItem = 0;
constexpr int kRecordMicArrayItem = 2;

bool IsPair(uint8_t type, uint8_t sub, const VTQ_IMAGE::TERM_TYPE& t) { return type == t.btType && sub == t.btSubType; }

// A decimal integer as the number boxes read it: optional sign and digits, blanks
// around; 0 for any other text or a value outside 32 bits.
int32_t DecimalOrZero(const QString& text)
{
    // An empty box or a lone minus sign gives 0 and not a refusal, so a negative number can be
    // typed from its sign onward.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

// Shows a record by setting each control. The edits and check boxes run their handlers as they
// change, and some of those write to the working record, so a caller such as ResetBitBtnClick sets
// m_bFilling around the call. Reading from the copy keeps such writes from changing what the later
// lines show. A record without a valid signature leaves all controls as they are.
void TMainForm::FillConfigControls(const GEN_CONFIG& rec)
{
    if (!VTQ_IMAGE::IsValidSignature(rec))
        return;
    // The headset coupling below changes this copy only.
    GEN_CONFIG r = rec;

    // Each byte is padded to two digits, so 0x000A shows as 000A.
    m_Ui.VIDEdit->setText(QString::asprintf("%.2X%.2X", r.wVID >> 8, r.wVID & 0xFF));
    m_Ui.PIDEdit->setText(QString::asprintf("%.2X%.2X", r.wPID >> 8, r.wPID & 0xFF));

    // Emptying the boxes first makes textChanged come for any text that is not empty, even when
    // the new record holds the same string as the one shown before.
    m_Ui.ProductStringEdit->setText(QString());
    m_Ui.ManufactureStringEdit->setText(QString());
    // The stored length is one more than the character count, and a length of 0 must not become
    // -1. The manufacturer string starts right behind the product string: lengths 6 and 4 mean 5
    // characters at bytes 0 to 4 and 3 characters at bytes 5 to 7.
    const int productChars = std::max(0, int(r.btProductLen) - 1);
    const int manufacturerChars = std::max(0, int(r.btManufacturerLen) - 1);
    m_Ui.ProductStringEdit->setText(StringAreaText(r, 0, productChars));
    m_Ui.ManufactureStringEdit->setText(StringAreaText(r, productChars, manufacturerChars));
    // The sizes come from the record's lengths, not from the shown text, which may end earlier at
    // a zero byte. They are set after the boxes, so they stand whatever the text handlers did.
    m_nProductSize = productChars;
    m_nManufacturerSize = manufacturerChars;

    char serial[VTQ_IMAGE::kSerialDigits + 1];
    VTQ_IMAGE::FormatSerial(r, serial);
    m_Ui.SerialNumberEdit->setText(QString::fromLatin1(serial));

    // Selecting by program runs no list handler; the record already holds these codes.
    m_Ui.PlayVolumeDefaultComboBox->setCurrentIndex(r.btPlayVolume <= kMaxVolumeCode ? kMaxVolumeCode - r.btPlayVolume
                                                                                     : -1);
    // Record volume codes do not follow the 63 - code rule; the entry is looked up.
    m_Ui.RecordVolumeDefaultComboBox->setCurrentIndex(VTQ_IMAGE::FindRecordVolumeItem(r.btRecordVolume));
    // This setText runs OnMaxPowerGain1Change, which adds the 57 back: code 60 shows as 3 and is
    // stored as 60 again.
    m_Ui.MaxPowerDefaultGain1Edit->setText(QString::number(int(r.btMaxPowerGain) - kMaxPowerZeroIndex));
    m_Ui.MaxPowerDefaultGain1ComboBox->setCurrentIndex(
        r.btMaxPowerGain < VTQ_IMAGE::kMaxPowerItemCount ? r.btMaxPowerGain : -1);
    m_Ui.MixVolumeDefaultComboBox->setCurrentIndex(r.btMixerVolume <= kMaxVolumeCode ? kMaxVolumeCode - r.btMixerVolume
                                                                                     : -1);

    // Only the value 1 counts as on; any other byte shows as cleared.
    m_Ui.EnableMICBoostControlCheckBox->setChecked(r.btMicBoostControl == 1);
    m_Ui.EnableMICBoostDefaultCheckBox->setChecked(r.btMicBoostDefault == 1);
    m_Ui.MixMuteCheckBox->setChecked(r.btMonitorMute == 1);
    m_Ui.EnableMICHighPassFilterRCheckBox->setChecked(r.btHpfR == 1);
    m_Ui.EnableMICHighPassFilterLCheckBox->setChecked(r.btHpfL == 1);

    // A play pair that is neither speaker nor headphone shows as headset, and a record pair that
    // matches nothing shows as microphone.
    int play = kHeadsetItem;
    if (IsPair(r.btPlayTermType, r.btPlayTermSubType, VTQ_IMAGE::g_PlayTermTypes[kPlaySpeakerItem]))
        play = kPlaySpeakerItem;
    else if (IsPair(r.btPlayTermType, r.btPlayTermSubType, VTQ_IMAGE::g_PlayTermTypes[kPlayHeadphoneItem]))
        play = kPlayHeadphoneItem;
    int record = kRecordMicItem;
    if (IsPair(r.btRecTermType, r.btRecTermSubType, VTQ_IMAGE::g_RecTermTypes[kRecordMicArrayItem]))
        record = kRecordMicArrayItem;
    else if (IsPair(r.btRecTermType, r.btRecTermSubType, VTQ_IMAGE::g_RecTermTypes[kHeadsetItem]))
        record = kHeadsetItem;
    // A headset on either side is one device: both lists show it.
    const VTQ_IMAGE::TERM_TYPE& headset = VTQ_IMAGE::g_PlayTermTypes[kHeadsetItem];
    // The test looks at the record's pairs, not at the entries chosen above. An unknown play pair
    // is therefore shown as headset without pulling the record list along.
    if (IsPair(r.btPlayTermType, r.btPlayTermSubType, headset) ||
        IsPair(r.btRecTermType, r.btRecTermSubType, headset)) {
        play = kHeadsetItem;
        record = kHeadsetItem;
        r.btPlayTermType = r.btRecTermType = headset.btType;
        r.btPlayTermSubType = r.btRecTermSubType = headset.btSubType;
    }
    m_Ui.PlaySettingComboBox->setCurrentIndex(play);
    m_Ui.RecordSettingComboBox->setCurrentIndex(record);

    // The three gain bytes together name one step. An index at or beyond the step count has no
    // list entry, so the list shows no selection.
    const int gain = VTQ_IMAGE::FindGainIndex(r.btGainA, r.btGainB, r.btGainC);
    m_Ui.IFGainComboBox->setCurrentIndex(gain < VTQ_IMAGE::kRecGainStepCount ? gain : -1);
    m_Ui.GainTrackBar->setValue(gain);

    m_Ui.ProductStringControlCheckBox->setChecked(r.btProductEnable == 1);
    m_Ui.SerialNumbercontrlCheckBox->setChecked(r.btSerialEnable == 1);
    m_Ui.ManufactureStringControlCheckBox->setChecked(r.btManufacturerEnable == 1);
    // Set here directly because toggled does not come when a check box already had the wanted
    // state.
    m_Ui.ProductStringEdit->setEnabled(m_Ui.ProductStringControlCheckBox->isChecked());
    m_Ui.SerialNumberEdit->setEnabled(m_Ui.SerialNumbercontrlCheckBox->isChecked());
    m_Ui.ManufactureStringEdit->setEnabled(m_Ui.ManufactureStringControlCheckBox->isChecked());

    ShowRecordVolumeRange();
}

QString TMainForm::StringAreaText(const GEN_CONFIG& rec, int first, int count) const
{
    // The chip shows one byte per character. A string ends at its first zero byte,
    // and a byte that is no printable character shows as '?', so that the box
    // never holds text the chip cannot store.
    QString text;
    // Offset and count derive from lengths in the record, which may point beyond the string area.
    // The end is cut to the area, and a start behind it gives an empty text.
    const int end = std::min(first + count, int(VTQ_IMAGE::kStringAreaSize));
    for (int i = first; i < end; ++i) {
        const uint8_t bt = rec.szStrings[i];
        if (bt == 0)
            break;
        text += bt >= 0x20 && bt <= 0x7E ? QChar(bt) : QChar(u'?');
    }
    return text;
}

// Entry i must stand for code 63 - i, as the fill and the pick handler compute it. Clearing first
// allows a refill, but the selection is lost and has to be set again.
void TMainForm::FillPlayVolumeList()
{
    m_Ui.PlayVolumeDefaultComboBox->clear();
    for (int i = 0; i < VTQ_IMAGE::kVolumeItemCount; ++i)
        m_Ui.PlayVolumeDefaultComboBox->addItem(QString::fromStdString(VTQ_IMAGE::VolumeItemText(i)));
}

void TMainForm::FillMixVolumeList()
{
    m_Ui.MixVolumeDefaultComboBox->clear();
    for (int i = 0; i < VTQ_IMAGE::kVolumeItemCount; ++i)
        m_Ui.MixVolumeDefaultComboBox->addItem(QString::fromStdString(VTQ_IMAGE::VolumeItemText(i)));
}

// Here the entry number is the power code itself, without reversal.
void TMainForm::FillMaxPowerList()
{
    m_Ui.MaxPowerDefaultGain1ComboBox->clear();
    for (int i = 0; i < VTQ_IMAGE::kMaxPowerItemCount; ++i)
        m_Ui.MaxPowerDefaultGain1ComboBox->addItem(QString::fromStdString(VTQ_IMAGE::MaxPowerItemText(i)));
}

// Entry i belongs to row i of g_RecordVolumeTable, from which the pick handler takes the code.
void TMainForm::FillRecordVolumeList()
{
    m_Ui.RecordVolumeDefaultComboBox->clear();
    for (int i = 0; i < VTQ_IMAGE::kRecordVolumeItemCount; ++i)
        m_Ui.RecordVolumeDefaultComboBox->addItem(QString::fromStdString(VTQ_IMAGE::RecordVolumeItemText(i)));
}

void TMainForm::OnPlaySettingComboBoxChange()
{
    VTQ_IMAGE::SetPlayDevice(m_Image.m_RecInternalOpt, m_Ui.PlaySettingComboBox->currentIndex());
}

void TMainForm::OnRecordSettingComboBoxClick()
{
    VTQ_IMAGE::SetRecordDevice(m_Image.m_RecInternalOpt, m_Ui.RecordSettingComboBox->currentIndex());
}

// Reverses the mapping of the fill: entry 0 stores 63 and entry 63 stores 0. With no selection
// (-1) the record keeps its code.
void TMainForm::OnPlayDefaultComboBoxChange()
{
    const int item = m_Ui.PlayVolumeDefaultComboBox->currentIndex();
    if (item >= 0 && item <= kMaxVolumeCode)
        m_Image.m_RecInternalOpt.btPlayVolume = uint8_t(kMaxVolumeCode - item);
}

void TMainForm::OnMixVolumeDefaultComboBoxChange()
{
    const int item = m_Ui.MixVolumeDefaultComboBox->currentIndex();
    if (item >= 0 && item <= kMaxVolumeCode)
        m_Image.m_RecInternalOpt.btMixerVolume = uint8_t(kMaxVolumeCode - item);
}

void TMainForm::OnMaxPowerDefaultGain1ComboBoxChange()
{
    const int item = m_Ui.MaxPowerDefaultGain1ComboBox->currentIndex();
    if (item >= 0 && item < VTQ_IMAGE::kMaxPowerItemCount)
        m_Image.m_RecInternalOpt.btMaxPowerGain = uint8_t(item);
}

void TMainForm::OnRecordVolumeDefaultComboBoxChange()
{
    const int item = m_Ui.RecordVolumeDefaultComboBox->currentIndex();
    // The bounds check also guards the table access, since -1 would turn into a huge index.
    if (item >= 0 && item < VTQ_IMAGE::kRecordVolumeItemCount)
        m_Image.m_RecInternalOpt.btRecordVolume = VTQ_IMAGE::g_RecordVolumeTable[size_t(item)].btCode;
}

void TMainForm::OnPlayDefaultChange()
{
    int32_t v = DecimalOrZero(m_Ui.PlayVolumeDefaultEdit->text());
    if (v > kMaxVolumeCode || v < 0) {
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_INVALID_NUMBER_0_63);
        // Emptying the box runs this handler again from within setText; that inner call reads 0
        // and stores it. The outer call must still reset v, or it would afterwards store the
        // refused number cut to a byte, 300 as 44.
        m_Ui.PlayVolumeDefaultEdit->setText(QString());
        v = 0;
    }
    m_Image.m_RecInternalOpt.btPlayVolume = uint8_t(v);
}

// The number typed here is stored as the code itself, without the table that the list uses.
void TMainForm::OnRecordDefaultChange()
{
    int32_t v = DecimalOrZero(m_Ui.RecordVolumeDefaultEdit->text());
    if (v > kMaxVolumeCode || v < 0) {
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_INVALID_NUMBER_0_63);
        m_Ui.RecordVolumeDefaultEdit->setText(QString());
        v = 0;
    }
    m_Image.m_RecInternalOpt.btRecordVolume = uint8_t(v);
}

void TMainForm::OnMaxPowerGain1Change()
{
    int32_t v = DecimalOrZero(m_Ui.MaxPowerDefaultGain1Edit->text());
    if (v > kMaxPowerBoxValue || v < kMinPowerBoxValue) {
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_INVALID_NUMBER_POWER);
        m_Ui.MaxPowerDefaultGain1Edit->setText(QString());
        v = 0;
    }
    // A refused or empty box counts as 0 and so stores code 57, not code 0.
    m_Image.m_RecInternalOpt.btMaxPowerGain = uint8_t(v + kMaxPowerZeroIndex);
}

void TMainForm::ResetBitBtnClick()
{
    // Set before the question and held until the fill is done, so handlers that check it leave the
    // record alone; both ways out must clear it.
    m_Image.m_bFilling = true;
    if (MsgBoxOKCancel(m_nLanguage, VTQ_COMMON::MSG_CONFIRM_RESET) != MSGBOX_OK) {
        m_Image.m_bFilling = false;
        return;
    }
    // The working record is restored first because the fill's handlers write into it. The fill
    // then reads the loaded record, which those writes do not touch.
    m_Image.m_RecInternalOpt = m_Image.m_RecLoadedOpt;
    FillConfigControls(m_Image.m_RecLoadedOpt);
    m_Image.m_bFilling = false;
}

}  // namespace VTQ_APP
