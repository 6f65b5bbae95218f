// The engineering row's show/check routines and the edits' change handlers.
#include <QLabel>
#include <QTest>

#include "WindowFixture.h"

namespace VTQ_TEST {
namespace {

// No image is loaded here, since the engineering row works without one.
class EngineeringRow : public CWindowTest {};

TEST_F(EngineeringRow, ShowingAndCheckingUnlocksTheValuesAndHidingKeepsTheSwitches)
{
    // The first argument shows or hides the group and the second sets its tick. The I2C group is
    // shown but left unticked, to prove that being visible does not unlock its value.
    m_pForm->ShowLogControls(true, true);
    m_pForm->ShowRWTimeControls(true, true);
    m_pForm->ShowI2CControls(true, false);
    EXPECT_TRUE(Box("LogFileCheckBox")->isVisible());
    EXPECT_TRUE(Find<QLabel>("ReadWriteTest3Label")->isVisible());
    EXPECT_TRUE(m_pForm->LogSwitch());
    EXPECT_TRUE(m_pForm->RWTimeOverride());
    EXPECT_FALSE(m_pForm->I2CSpeedOverride());
    EXPECT_FALSE(Edit("ReadTimeOutEdit")->isReadOnly());
    EXPECT_TRUE(Edit("WriteContinuousEdit")->isEnabled());
    EXPECT_TRUE(Edit("I2CEdit")->isReadOnly());

    // The user's own clicks reach the same switches.
    ClickBox("EnableRWTimeCheckBox");
    EXPECT_FALSE(m_pForm->RWTimeOverride());
    EXPECT_FALSE(Edit("ReadTimeOutEdit")->isEnabled());
    ClickBox("EnableI2CCheckBox");
    EXPECT_TRUE(m_pForm->I2CSpeedOverride());
    EXPECT_TRUE(Edit("I2CEdit")->isEnabled());
    ClickBox("LogFileCheckBox");
    EXPECT_FALSE(m_pForm->LogSwitch());

    // The current tick is passed back in, so the call hides the group without changing its switch.
    // Passing a fixed value here would overwrite what the user chose.
    m_pForm->ShowLogControls(false, Box("LogFileCheckBox")->isChecked());
    m_pForm->ShowRWTimeControls(false, Box("EnableRWTimeCheckBox")->isChecked());
    m_pForm->ShowI2CControls(false, Box("EnableI2CCheckBox")->isChecked());
    EXPECT_FALSE(Edit("I2CEdit")->isVisible());
    EXPECT_FALSE(Find<QLabel>("ReadWriteTest1Label")->isVisible());
    EXPECT_TRUE(m_pForm->I2CSpeedOverride()) << "switches survive hiding";
    EXPECT_FALSE(m_pForm->RWTimeOverride());
}

TEST_F(EngineeringRow, EditsAreReadBackAsTheyChange)
{
    m_pForm->ShowRWTimeControls(true, true);
    m_pForm->ShowI2CControls(true, true);
    ReplaceByKeys("ReadTimeOutEdit", QStringLiteral("40"));
    EXPECT_EQ(m_pForm->ReadTimeOut(), 40);
    ReplaceByKeys("WriteContinuousEdit", QStringLiteral("x1"));
    EXPECT_EQ(m_pForm->WriteContinueSleep(), 0) << "no number reads as 0";
    // The I2C box is read as hexadecimal and the time boxes as decimal: "40" above is forty, while
    // "4f" here is 0x4F. One digit is enough.
    ReplaceByKeys("I2CEdit", QStringLiteral("8"));
    EXPECT_EQ(m_pForm->I2CSpeed(), 0x08u);
    ReplaceByKeys("I2CEdit", QStringLiteral("4f"));
    EXPECT_EQ(m_pForm->I2CSpeed(), 0x4Fu);

    // A text that is no hexadecimal number is reported and the speed stays.
    m_Dialogs.AnswerBox(VTQ_APP::MSGBOX_OK);
    // The message quotes the whole text as it would have become, not just the bad key. The box
    // then returns to the last good speed, so display and value stay in step.
    TypeInto("I2CEdit", QStringLiteral("g"));
    ASSERT_EQ(m_Dialogs.BoxTexts().size(), 1u);
    EXPECT_EQ(m_Dialogs.BoxTexts()[0], QStringLiteral("'4fg' is not a valid hexadecimal number"));
    EXPECT_EQ(m_pForm->I2CSpeed(), 0x4Fu);
    EXPECT_EQ(Edit("I2CEdit")->text(), QStringLiteral("4f")) << "the box shows the speed in use again";
    // Two characters are left, so the third Backspace meets an empty box and changes nothing.
    QTest::keyClick(Edit("I2CEdit"), Qt::Key_Backspace);
    QTest::keyClick(Edit("I2CEdit"), Qt::Key_Backspace);
    QTest::keyClick(Edit("I2CEdit"), Qt::Key_Backspace);
    EXPECT_EQ(m_pForm->I2CSpeed(), 0u) << "an empty box is 0";

    // In Chinese the box speaks Chinese.
    m_pForm->OnPanel1Click();
    m_Dialogs.ClearShown();
    m_Dialogs.AnswerBox(VTQ_APP::MSGBOX_OK);
    TypeInto("I2CEdit", QStringLiteral("x"));
    ASSERT_EQ(m_Dialogs.BoxTexts().size(), 1u);
    EXPECT_EQ(m_Dialogs.BoxTexts()[0], QStringLiteral("'x' 不是有效的十六进制数"));
}

}  // namespace
}  // namespace VTQ_TEST
