// The window after its first show, and the close question.
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>

#include "WindowFixture.h"
#include "common/MsgTable.h"
#include "image/RomDataMgr.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::MSGBOX_CANCEL;
using VTQ_APP::MSGBOX_OK;

class FirstShow : public CWindowTest {};

TEST_F(FirstShow, ShowsTheDefaultImageInEnglishWithTheVersionInTheTitle)
{
    EXPECT_TRUE(m_Dialogs.Shown().empty()) << "no box at start without a chip";
    EXPECT_EQ(m_pForm->size(), QSize(797, 679));
    EXPECT_EQ(m_pForm->Language(), VTQ_COMMON::kLangEnglish);
    EXPECT_EQ(m_pForm->windowTitle(), QStringLiteral("VTQ4620 EEPROM Data Configuration Tool_V1.0.0.0"));
    EXPECT_EQ(m_pForm->MsgCaption(), QStringLiteral("VTQ4620 EEPROM Data Configuration Tool_"));

    EXPECT_EQ(Button("LoadFileBitBtn")->text(), QStringLiteral("Load file"));
    EXPECT_EQ(Button("WriteFileBitBtn")->text(), QStringLiteral("Save file "));
    // text() returns the caption as it was set, so both ampersands belong in the expected string.
    EXPECT_EQ(Find<QLabel>("VIDPIDLabel")->text(), QStringLiteral("Active Device VID && PID"));
    EXPECT_EQ(Find<QGroupBox>("GenericGroupBox")->title(), QStringLiteral("Generic"));
    EXPECT_EQ(Find<QLabel>("EnableMICBoostControlLabel")->text(),
              QStringLiteral("Windows system Wind gain control display"));
    // This caption is compared with entry 2 of the message table, so rewording the table does not
    // break the check; the captions above are fixed here word for word.
    EXPECT_EQ(Find<QLabel>("CompanyLabel")->text(), MsgText(VTQ_COMMON::kLangEnglish, 2));

    // The default image, as its record holds it.
    const VTQ_IMAGE::GEN_CONFIG& loaded = State().m_RecLoadedOpt;
    // The expected text is built from the record, so this checks that edit and record agree. The
    // format pads to four upper-case hex digits: 0x12 would read "0012".
    EXPECT_EQ(Edit("VIDEdit")->text(), QString::asprintf("%.4X", loaded.wVID));
    EXPECT_EQ(Edit("PIDEdit")->text(), QStringLiteral("4620"));
    EXPECT_EQ(Edit("ProductStringEdit")->text(), QStringLiteral("USB PnP Audio Device(EEPROM)"));
    EXPECT_EQ(Edit("ManufactureStringEdit")->text(), QStringLiteral("Vantor Quell Audio Co.,Ltd."));
    EXPECT_EQ(Edit("SerialNumberEdit")->text(), QStringLiteral("000000000000"));
    EXPECT_EQ(List("PlaySettingComboBox")->currentText(), QStringLiteral("Speaker"));
    EXPECT_EQ(List("RecordSettingComboBox")->currentText(), QStringLiteral("Mic"));
    EXPECT_EQ(List("IFGainComboBox")->count(), 86);
    // With 86 entries the valid indexes run from 0 to 85, so index 64, shown as 0.0 dB, leaves 64
    // entries below it and 21 above. The slider must carry the same index.
    EXPECT_EQ(List("IFGainComboBox")->currentIndex(), 64);
    EXPECT_EQ(List("IFGainComboBox")->currentText(), QStringLiteral("0.0 dB"));
    EXPECT_EQ(Find<QSlider>("GainTrackBar")->value(), 64);
    EXPECT_EQ(List("RecordVolumeDefaultComboBox")->currentText(), QStringLiteral("12.75 dB"));
    EXPECT_EQ(List("MaxPowerDefaultGain1ComboBox")->currentText(), QStringLiteral("0 dB"));
    // This edit does not mirror the text of its list: the list reads "0 dB" while the edit holds
    // "-4".
    EXPECT_EQ(Edit("MaxPowerDefaultGain1Edit")->text(), QStringLiteral("-4"));
    EXPECT_EQ(Edit("ReadFileSizeEdit")->text(), QStringLiteral("24C02"));
    EXPECT_EQ(Edit("ReadRomSizeEdit")->text(), QStringLiteral("24C02"));
    // A 24C02 holds 2 Kbit, which is 256 bytes, so both sizes have to match the type name shown in
    // the two edits above.
    EXPECT_EQ(State().m_dwImageSize, 256u);
    EXPECT_EQ(State().m_dwReadRomSize, 256u);
}

TEST_F(FirstShow, LocksTheEditorAndDisablesWhatNeedsAnImageOrAChip)
{
    // Read-only and disabled are separate properties in Qt. All five edits refuse typing, but only
    // the VID and PID edits are checked as disabled too.
    for (const char* name : {"VIDEdit", "PIDEdit", "SerialNumberEdit", "ProductStringEdit", "ManufactureStringEdit"})
        EXPECT_TRUE(Edit(name)->isReadOnly()) << name;
    for (const char* name : {"VIDEdit", "PIDEdit"})
        EXPECT_FALSE(Edit(name)->isEnabled()) << name;
    for (const char* name :
         {"PlaySettingComboBox", "RecordSettingComboBox", "PlayVolumeDefaultComboBox", "RecordVolumeDefaultComboBox",
          "MixVolumeDefaultComboBox", "MaxPowerDefaultGain1ComboBox", "IFGainComboBox"})
        EXPECT_FALSE(List(name)->isEnabled()) << name;
    for (const char* name :
         {"MixMuteCheckBox", "EnableMICBoostControlCheckBox", "EnableMICBoostDefaultCheckBox",
          "EnableMICHighPassFilterLCheckBox", "ProductStringControlCheckBox", "SerialNumbercontrlCheckBox",
          "ManufactureStringControlCheckBox", "PlaySettingCheckBox", "IFGainCheckBox"})
        EXPECT_FALSE(Box(name)->isEnabled()) << name;

    EXPECT_TRUE(Button("LoadFileBitBtn")->isEnabled());
    EXPECT_TRUE(Button("ResetBitBtn")->isEnabled());
    // Reading and writing the EEPROM, saving a file and changing strings stay off, while loading a
    // file and resetting are possible from the start.
    for (const char* name : {"ReadEEPROMBitBtn", "WriteEEPROMBitBtn", "WriteFileBitBtn", "ChangeStringBitBtn"})
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    EXPECT_FALSE(Find<QLabel>("VIDPIDLabel")->isEnabled());
    EXPECT_FALSE(List("VIDPIDComboBox")->isEnabled());
    EXPECT_EQ(List("VIDPIDComboBox")->count(), 0) << "no chip, so no entry: not even the form's placeholder";
    // The timer is found by its object name among the form's children, so it must keep both that
    // name and a parent inside the form.
    EXPECT_TRUE(m_pForm->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
}

// Compares the edits with the values the form hands out. The edits hold formatted text, the
// getters numbers: "05" stands for 5, and the I2C edit is read as hex, so "20" means 0x20, which
// is 32.
TEST_F(FirstShow, EngineeringRowHoldsTheTransferValuesHiddenAndUnchecked)
{
    EXPECT_EQ(Edit("ReadTimeOutEdit")->text(), QStringLiteral("128"));
    EXPECT_EQ(Edit("ReadContinuousEdit")->text(), QStringLiteral("05"));
    EXPECT_EQ(Edit("WriteTimeOutEdit")->text(), QStringLiteral("128"));
    EXPECT_EQ(Edit("WriteContinuousEdit")->text(), QStringLiteral("05"));
    EXPECT_EQ(Edit("I2CEdit")->text(), QStringLiteral("20"));
    EXPECT_EQ(m_pForm->ReadTimeOut(), 128);
    EXPECT_EQ(m_pForm->ReadContinueSleep(), 5);
    EXPECT_EQ(m_pForm->WriteTimeOut(), 128);
    EXPECT_EQ(m_pForm->WriteContinueSleep(), 5);
    EXPECT_EQ(m_pForm->I2CSpeed(), 0x20u);
    EXPECT_FALSE(m_pForm->LogSwitch());
    EXPECT_FALSE(m_pForm->RWTimeOverride());
    EXPECT_FALSE(m_pForm->I2CSpeedOverride());

    for (const char* name :
         {"EnableRWTimeCheckBox", "ReadWriteTest1Label", "ReadWriteTest2Label", "ReadWriteTest3Label",
          "ReadWriteTest4Label", "ReadTimeOutEdit", "ReadContinuousEdit", "WriteTimeOutEdit", "WriteContinuousEdit",
          "LogFileCheckBox", "EnableI2CCheckBox", "I2CEdit", "ReportIdCheckBox"}) {
        QWidget* w = Find<QWidget>(name);
        // A fatal assertion, because the next line dereferences the pointer. Streaming the name
        // tells which pass of the loop failed.
        ASSERT_NE(w, nullptr);
        // isVisible() is also false when a parent is hidden, so this says something about the
        // control itself only because the window is on show.
        EXPECT_FALSE(w->isVisible()) << name;
    }
    for (const char* name : {"EnableRWTimeCheckBox", "LogFileCheckBox", "EnableI2CCheckBox"})
        EXPECT_FALSE(Box(name)->isChecked()) << name;
    // Never shown: they keep state or take captions only.
    for (const char* name : {"ReadEEPROMRomSizeComboBox", "GainTrackBar", "GainCheckBox", "EquipmentTypeGroupBox",
                             "SelectCorrectRomSizeLabel", "EnableMICBoostCheckBox", "EnableMICHighPassFilterRCheckBox",
                             "PlayVolumeDefaultEdit", "RecordVolumeDefaultEdit", "MaxPowerDefaultGain1Edit"}) {
        QWidget* w = Find<QWidget>(name);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisible()) << name;
    }
}

TEST_F(FirstShow, ClosingAsksAndOnlyOkCloses)
{
    // The answer has to be queued before close(), because the question is asked and answered
    // inside that call. After Cancel close() returns false and the window stays up.
    m_Dialogs.AnswerBox(MSGBOX_CANCEL);
    EXPECT_FALSE(m_pForm->close());
    EXPECT_TRUE(m_pForm->isVisible());
    ASSERT_EQ(m_Dialogs.Shown().size(), 1u);
    const SHOWN_DIALOG& question = m_Dialogs.Shown().back();
    EXPECT_EQ(question.strText,
              QStringLiteral("Please confirm whether to save the modified data and confirm to exit?"));
    // The box carries the bare caption, without the version that the window title adds.
    EXPECT_EQ(question.strCaption, QStringLiteral("VTQ4620 EEPROM Data Configuration Tool_"));
    EXPECT_EQ(question.nButtons, VTQ_APP::MSGBOX_BUTTONS_OK_CANCEL);

    // The same path with the other answer: OK lets the close go through, so close() returns true
    // and the window is hidden.
    m_Dialogs.AnswerBox(MSGBOX_OK);
    EXPECT_TRUE(m_pForm->close());
    EXPECT_FALSE(m_pForm->isVisible());
}

}  // namespace
}  // namespace VTQ_TEST
