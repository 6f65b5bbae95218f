// Binds the form's controls to the window's handlers. Edits run their handler on
// every text change (by the user or by program), check boxes on every change of
// state, lists only when the user picks an entry.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/KeyFilter.h"
#include "app/MainForm.h"

namespace VTQ_APP {

// Every handler bound here takes no argument, so connect drops the signal's text, state or index
// and the handler reads its control itself. Call this once: a second call would add a second
// connection to each signal, and every change would then run its handler twice.
void TMainForm::ConnectControls()
{
    // textChanged also follows setText, so filling the boxes from a record runs these handlers
    // too. Setting the text a box already holds emits nothing.
    auto onText = [this](QLineEdit* edit, void (TMainForm::*handler)()) {
        connect(edit, &QLineEdit::textChanged, this, handler);
    };
    // toggled follows setChecked as well, but only when the state really changes.
    // AGCIRBankCheckBoxClick relies on this: when it unchecks its own box, it is entered again and
    // its off branch clears the bank.
    auto onToggle = [this](QCheckBox* box, void (TMainForm::*handler)()) {
        connect(box, &QCheckBox::toggled, this, handler);
    };
    // activated is not emitted by setCurrentIndex, so showing a record cannot write list codes
    // back into it. Picking the entry that is already selected does run the handler.
    auto onPick = [this](QComboBox* list, void (TMainForm::*handler)()) {
        connect(list, &QComboBox::activated, this, handler);
    };
    auto onClick = [this](QPushButton* button, void (TMainForm::*handler)()) {
        connect(button, &QPushButton::clicked, this, handler);
    };

    connect(m_Ui.ChinesePanel, &CClickPanel::clicked, this, &TMainForm::OnPanel1Click);
    connect(m_Ui.EnglishPanel, &CClickPanel::clicked, this, &TMainForm::OnPanel2Click);

    onText(m_Ui.VIDEdit, &TMainForm::OnVIDChange);
    onText(m_Ui.PIDEdit, &TMainForm::OnPIDChange);
    onText(m_Ui.SerialNumberEdit, &TMainForm::OnSerialNumberChange);
    onText(m_Ui.ProductStringEdit, &TMainForm::OnProdcuctStringChange);
    onText(m_Ui.ManufactureStringEdit, &TMainForm::OnManufacturerChange);
    // These three number boxes write their value into the record on each change, so their handlers
    // must cope with half-typed text such as a lone minus sign.
    onText(m_Ui.PlayVolumeDefaultEdit, &TMainForm::OnPlayDefaultChange);
    onText(m_Ui.RecordVolumeDefaultEdit, &TMainForm::OnRecordDefaultChange);
    onText(m_Ui.MaxPowerDefaultGain1Edit, &TMainForm::OnMaxPowerGain1Change);
    onText(m_Ui.NECIRGPONUMEdit, &TMainForm::OnNECIRGPONUMChange);
    onText(m_Ui.ReadTimeOutEdit, &TMainForm::OnReadTimeOutChange);
    onText(m_Ui.ReadContinuousEdit, &TMainForm::OnReadContinuousChange);
    onText(m_Ui.WriteTimeOutEdit, &TMainForm::OnWriteTimeOutChange);
    onText(m_Ui.WriteContinuousEdit, &TMainForm::OnWriteContinuousChange);
    onText(m_Ui.I2CEdit, &TMainForm::OnI2CChange);

    onToggle(m_Ui.ProductStringControlCheckBox, &TMainForm::OnProductStringControlCheckBoxClick);
    onToggle(m_Ui.SerialNumbercontrlCheckBox, &TMainForm::OnSerialNumbercontrlCheckBoxClick);
    onToggle(m_Ui.ManufactureStringControlCheckBox, &TMainForm::OnManufactureStringControlCheckBoxClick);
    onToggle(m_Ui.EnableMICHighPassFilterRCheckBox, &TMainForm::OnEnableMICHighPassFilterRCheckBoxClick);
    onToggle(m_Ui.EnableMICHighPassFilterLCheckBox, &TMainForm::OnEnableMICHighPassFilterLCheckBoxClick);
    onToggle(m_Ui.MixMuteCheckBox, &TMainForm::OnMixMuteCheckBoxClick);
    onToggle(m_Ui.EnableMICBoostControlCheckBox, &TMainForm::OnMicBoostControlClick);
    onToggle(m_Ui.EnableMICBoostDefaultCheckBox, &TMainForm::OnMicBoostDefaultClick);
    onToggle(m_Ui.EnableMICBoostCheckBox, &TMainForm::OnEnableMICBoostClick);
    onToggle(m_Ui.PlaySettingCheckBox, &TMainForm::OnPlaySettingCheckBoxClick);
    onToggle(m_Ui.RecordSettingCheckBox, &TMainForm::OnRecordSettingCheckBoxClick);
    onToggle(m_Ui.PlayVolumeDefaultCheckBox, &TMainForm::OnPlayVolumeDefaultCheckBoxClick);
    onToggle(m_Ui.MaxPowerDefaultGain1CheckBox, &TMainForm::OnMaxPowerDefaultGain1CheckBoxClick);
    onToggle(m_Ui.MixVolumeDefaultCheckBox, &TMainForm::OnMixVolumeDefaultCheckBoxClick);
    onToggle(m_Ui.RecordVolumeDefaultCheckBox, &TMainForm::OnRecordVolumeDefaultCheckBoxClick);
    onToggle(m_Ui.IFGainCheckBox, &TMainForm::OnRecGainCheckBoxClick);
    // FillAgcIrControls checks this box by program and depends on this connection for the room
    // check that follows.
    onToggle(m_Ui.AGCIRBankCheckBox, &TMainForm::AGCIRBankCheckBoxClick);
    onToggle(m_Ui.IREnableCheckBox, &TMainForm::IREnableCheckBoxClick);
    onToggle(m_Ui.LogFileCheckBox, &TMainForm::OnLogFileCheckBoxClick);
    onToggle(m_Ui.EnableRWTimeCheckBox, &TMainForm::OnReadWriteCheckBoxClick);
    onToggle(m_Ui.EnableI2CCheckBox, &TMainForm::OnI2CCheckBoxClick);

    onPick(m_Ui.PlaySettingComboBox, &TMainForm::OnPlaySettingComboBoxChange);
    onPick(m_Ui.RecordSettingComboBox, &TMainForm::OnRecordSettingComboBoxClick);
    onPick(m_Ui.PlayVolumeDefaultComboBox, &TMainForm::OnPlayDefaultComboBoxChange);
    onPick(m_Ui.MixVolumeDefaultComboBox, &TMainForm::OnMixVolumeDefaultComboBoxChange);
    onPick(m_Ui.MaxPowerDefaultGain1ComboBox, &TMainForm::OnMaxPowerDefaultGain1ComboBoxChange);
    onPick(m_Ui.RecordVolumeDefaultComboBox, &TMainForm::OnRecordVolumeDefaultComboBoxChange);
    onPick(m_Ui.IFGainComboBox, &TMainForm::OnGainClick);
    onPick(m_Ui.VIDPIDComboBox, &TMainForm::OnVIDPIDComboBoxChange);

    onClick(m_Ui.ChangeStringBitBtn, &TMainForm::OnChangeString);
    onClick(m_Ui.ResetBitBtn, &TMainForm::ResetBitBtnClick);
    onClick(m_Ui.LoadFileBitBtn, &TMainForm::LoadFileBitBtnClick);
    onClick(m_Ui.WriteFileBitBtn, &TMainForm::OnWriteFileBitBtnClick);
    onClick(m_Ui.ReadEEPROMBitBtn, &TMainForm::OnReadEEPROMBitBtnClick);
    onClick(m_Ui.WriteEEPROMBitBtn, &TMainForm::OnWriteEEPROMBitBtnClick);

    // The timeout arrives through the event loop, so a poll never interrupts a running handler
    // unless that handler runs an event loop of its own.
    connect(m_Ui.Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
}

// Each filter becomes a child of its edit, which deletes it, so the bare new needs no owner here.
// The filters judge typed characters only; text that is pasted or set by program reaches the
// textChanged handlers unfiltered, which is why those check the value again. Call this once, or
// the filters stack up on the edits.
void TMainForm::InstallKeyFilters()
{
    for (QLineEdit* edit : {m_Ui.VIDEdit, m_Ui.PIDEdit})
        new CKeyFilter(edit, [this](char16_t key) { return OnKeyPress(key); });
    new CKeyFilter(m_Ui.SerialNumberEdit, [this](char16_t key) { return OnSerialKeyPress(key); });
    for (QLineEdit* edit : {m_Ui.PlayVolumeDefaultEdit, m_Ui.RecordVolumeDefaultEdit})
        new CKeyFilter(edit, [this](char16_t key) { return OnNumberKeyPress(key); });
    // This box has a handler of its own because its values are signed, from -57 to 6, while the
    // two boxes above take 0 to 63.
    new CKeyFilter(m_Ui.MaxPowerDefaultGain1Edit, [this](char16_t key) { return OnMaxPowerGain1KeyPress(key); });
    for (QLineEdit* edit : {m_Ui.ProductStringEdit, m_Ui.ManufactureStringEdit})
        new CKeyFilter(edit, [this](char16_t key) { return OnStringKeyPress(key); });
}

}  // namespace VTQ_APP
