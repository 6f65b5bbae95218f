// The editor's switches: the check boxes that set a flag of the record, and the
// seven field check boxes that only unlock their label and list.
#include "app/MainForm.h"

namespace VTQ_APP {
namespace {

// Gives the byte stored for a box: 1 when ticked, 0 when cleared, so these handlers put no other
// value in a flag.
uint8_t Flag(bool b) { return b ? 1 : 0; }

}  // namespace

// Copies the box's state rather than flipping the old flag, so running the handler again changes
// nothing and a flag that disagreed with the box is put right. The label is greyed while the flag
// is 0.
void TMainForm::OnMixMuteCheckBoxClick()
{
    const bool b = m_Ui.MixMuteCheckBox->isChecked();
    m_Image.m_RecInternalOpt.btMonitorMute = Flag(b);
    m_Ui.MixMuteLabel->setEnabled(b);
}

void TMainForm::OnMicBoostControlClick()
{
    const bool b = m_Ui.EnableMICBoostControlCheckBox->isChecked();
    m_Image.m_RecInternalOpt.btMicBoostControl = Flag(b);
    m_Ui.EnableMICBoostControlLabel->setEnabled(b);
}

void TMainForm::OnMicBoostDefaultClick()
{
    const bool b = m_Ui.EnableMICBoostDefaultCheckBox->isChecked();
    m_Image.m_RecInternalOpt.btMicBoostDefault = Flag(b);
    m_Ui.EnableMICBoostDefaultLabel->setEnabled(b);
    // Comes after the store, so the range is refreshed with the new default flag already in the
    // record.
    ShowRecordVolumeRange();
}

// One box drives both boost flags: ticking it stores 1 in each, clearing it stores 0 in each,
// replacing whatever the two separate handlers above stored last.
void TMainForm::OnEnableMICBoostClick()
{
    const uint8_t bt = Flag(m_Ui.EnableMICBoostCheckBox->isChecked());
    m_Image.m_RecInternalOpt.btMicBoostControl = bt;
    m_Image.m_RecInternalOpt.btMicBoostDefault = bt;
}

void TMainForm::OnEnableMICHighPassFilterRCheckBoxClick()
{
    m_Image.m_RecInternalOpt.btHpfR = Flag(m_Ui.EnableMICHighPassFilterRCheckBox->isChecked());
}

void TMainForm::OnEnableMICHighPassFilterLCheckBoxClick()
{
    const bool b = m_Ui.EnableMICHighPassFilterLCheckBox->isChecked();
    m_Image.m_RecInternalOpt.btHpfL = Flag(b);
    m_Ui.EnableMICHighPassFilterLLabel->setEnabled(b);
}

// Flag, edit and label move together. Clearing the box stores 0 and locks the edit but leaves its
// text, so ticking it again offers the same string. The product and manufacturer handlers below
// follow the same pattern.
void TMainForm::OnSerialNumbercontrlCheckBoxClick()
{
    const bool b = m_Ui.SerialNumbercontrlCheckBox->isChecked();
    m_Image.m_RecInternalOpt.btSerialEnable = Flag(b);
    m_Ui.SerialNumberEdit->setEnabled(b);
    m_Ui.SerialNumberLabel->setEnabled(b);
}

void TMainForm::OnProductStringControlCheckBoxClick()
{
    const bool b = m_Ui.ProductStringControlCheckBox->isChecked();
    m_Image.m_RecInternalOpt.btProductEnable = Flag(b);
    m_Ui.ProductStringEdit->setEnabled(b);
    m_Ui.ProductStringLabel->setEnabled(b);
}

void TMainForm::OnManufactureStringControlCheckBoxClick()
{
    const bool b = m_Ui.ManufactureStringControlCheckBox->isChecked();
    m_Image.m_RecInternalOpt.btManufacturerEnable = Flag(b);
    m_Ui.ManufactureStringEdit->setEnabled(b);
    m_Ui.ManufactureStringLabel->setEnabled(b);
}

// The seven field check boxes only unlock their label and list.
void TMainForm::OnPlaySettingCheckBoxClick()
{
    // Nothing goes into the record here. Locking the list keeps its current entry, so unticking
    // and ticking again returns to the same choice.
    const bool b = m_Ui.PlaySettingCheckBox->isChecked();
    m_Ui.PlaySettingLabel->setEnabled(b);
    m_Ui.PlaySettingComboBox->setEnabled(b);
}

void TMainForm::OnRecordSettingCheckBoxClick()
{
    const bool b = m_Ui.RecordSettingCheckBox->isChecked();
    m_Ui.RecordSettingLabel->setEnabled(b);
    m_Ui.RecordSettingComboBox->setEnabled(b);
}

void TMainForm::OnPlayVolumeDefaultCheckBoxClick()
{
    const bool b = m_Ui.PlayVolumeDefaultCheckBox->isChecked();
    m_Ui.PlayVolumeDefaultLabel->setEnabled(b);
    m_Ui.PlayVolumeDefaultComboBox->setEnabled(b);
}

void TMainForm::OnMaxPowerDefaultGain1CheckBoxClick()
{
    const bool b = m_Ui.MaxPowerDefaultGain1CheckBox->isChecked();
    m_Ui.MaxPowerDefaultGain1Label->setEnabled(b);
    m_Ui.MaxPowerDefaultGain1ComboBox->setEnabled(b);
}

void TMainForm::OnMixVolumeDefaultCheckBoxClick()
{
    const bool b = m_Ui.MixVolumeDefaultCheckBox->isChecked();
    m_Ui.MixVolumeDefaultLabel->setEnabled(b);
    m_Ui.MixVolumeDefaultComboBox->setEnabled(b);
}

void TMainForm::OnRecordVolumeDefaultCheckBoxClick()
{
    const bool b = m_Ui.RecordVolumeDefaultCheckBox->isChecked();
    m_Ui.RecordVolumeDefaultLabel->setEnabled(b);
    m_Ui.RecordVolumeDefaultComboBox->setEnabled(b);
}

// The widgets do not carry the handler's name: the box and list are IFGainCheckBox and
// IFGainComboBox, the label is GainLabel.
void TMainForm::OnRecGainCheckBoxClick()
{
    const bool b = m_Ui.IFGainCheckBox->isChecked();
    m_Ui.GainLabel->setEnabled(b);
    m_Ui.IFGainComboBox->setEnabled(b);
}

}  // namespace VTQ_APP
