// Switching the language: captions, panels, title, device lists, the boost label's
// placement, the done word and the boxes' language.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <map>

#include "WindowFixture.h"
#include "app/ClickPanel.h"
#include "app/QtDialogs.h"
#include "common/MsgTable.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::CClickPanel;
using VTQ_COMMON::kLangChinese;
using VTQ_COMMON::kLangEnglish;

// Switches the language by clicking the two panels, as a user would, and compares what the window
// shows before and after. Captions() takes a snapshot of the named controls, which lets one
// comparison cover a whole round trip. The other tests look at what a plain change of captions
// could upset: list selections, progress texts, the position of a label, and boxes, which have to
// pick up the language when they are raised. The switches build on each other within a test, so
// the order of the clicks matters.
class Language : public CWindowTest {
protected:
    void ClickPanel(const char* name) { QTest::mouseClick(Find<CClickPanel>(name), Qt::LeftButton); }

    // Every caption of the window, by control.
    std::map<QString, QString> Captions() const
    {
        std::map<QString, QString> captions;
        // The search goes through all levels below the form. Widgets without an object name are
        // skipped, since they would all land on the same empty key and overwrite each other.
        for (QWidget* w : m_pForm->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty())
                continue;
            // qobject_cast gives null for another type, so each widget falls through to the branch
            // that fits. Edits and lists match none of them and are left out, which is why list
            // entries are checked separately.
            if (auto* label = qobject_cast<QLabel*>(w))
                captions[w->objectName()] = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                captions[w->objectName()] = button->text();
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                captions[w->objectName()] = group->title();
        }
        return captions;
    }
};

TEST_F(Language, ChineseAndBackRestoresEveryCaptionAndTheTitle)
{
    const std::map<QString, QString> english = Captions();
    const QString englishTitle = m_pForm->windowTitle();
    // The panel of the active language takes the palette's dark colour and the other one the
    // button colour. Both are read from the palette, so the test does not depend on the style in
    // use.
    const QColor shadow = QApplication::palette().color(QPalette::Dark);
    const QColor face = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(Find<CClickPanel>("EnglishPanel")->FaceColor(), shadow);
    EXPECT_EQ(Find<CClickPanel>("ChinesePanel")->FaceColor(), face);

    ClickPanel("ChinesePanel");
    EXPECT_EQ(m_pForm->Language(), kLangChinese);
    EXPECT_EQ(m_pForm->windowTitle(), QStringLiteral("VTQ4620 EEPROM 数据配置工具_V1.0.0.0"));
    EXPECT_EQ(Find<QLabel>("LanguageLabel")->text(), QStringLiteral("语言"));
    EXPECT_EQ(Button("LoadFileBitBtn")->text(), QStringLiteral("导入程序文件"));
    EXPECT_EQ(Find<QLabel>("EnableMICBoostDefaultLabel")->text(), QStringLiteral("Windows系统麦克风默认+21dB增益"));
    EXPECT_EQ(Find<QGroupBox>("VolumeConfigGroupBox")->title(), QStringLiteral("音量配置"));
    EXPECT_EQ(Button("ChangeStringBitBtn")->text(), QStringLiteral("确认"));
    EXPECT_EQ(List("PlaySettingComboBox")->itemText(2), QStringLiteral("耳机"));
    EXPECT_EQ(Find<CClickPanel>("ChinesePanel")->FaceColor(), shadow);
    EXPECT_EQ(Find<CClickPanel>("EnglishPanel")->FaceColor(), face);

    ClickPanel("EnglishPanel");
    EXPECT_EQ(m_pForm->Language(), kLangEnglish);
    // Comparing whole maps also catches a control that kept its Chinese caption but is not named
    // in the checks above.
    EXPECT_EQ(Captions(), english);
    EXPECT_EQ(m_pForm->windowTitle(), englishTitle);
    EXPECT_EQ(List("PlaySettingComboBox")->itemText(2), QStringLiteral("Headphone"));
}

TEST_F(Language, BoxesFollowTheLanguageOfTheMoment)
{
    ClickPanel("ChinesePanel");
    // Cancel keeps the window open, so it can be used for the calls that follow.
    m_Dialogs.AnswerBox(VTQ_APP::MSGBOX_CANCEL);
    EXPECT_FALSE(m_pForm->close());
    ASSERT_EQ(m_Dialogs.Shown().size(), 1u);
    EXPECT_EQ(m_Dialogs.Shown()[0].strText, QStringLiteral("请确认是否已保存修改的数据,确认退出吗?"));
    EXPECT_EQ(m_Dialogs.Shown()[0].strCaption, QStringLiteral("VTQ4620 EEPROM 数据配置工具_"));

    // Messages outside the table, or a language that is neither, show nothing.
    EXPECT_EQ(m_pForm->MsgBoxOK(2, VTQ_COMMON::MSG_INVALID_CHARACTER), VTQ_APP::MSGBOX_NONE);
    EXPECT_EQ(m_pForm->MsgBoxOKCancel(kLangEnglish, -1), VTQ_APP::MSGBOX_NONE);
    EXPECT_EQ(m_pForm->MsgBoxOK(kLangEnglish, 0), VTQ_APP::MSGBOX_NONE);
    EXPECT_EQ(m_Dialogs.Shown().size(), 1u);
}

TEST_F(Language, AHeadsetImageKeepsHeadsetSelectedInBothLists)
{
    std::vector<uint8_t> image = DefaultImage();
    // Only the low four bits are replaced and the high four are kept: 0x61 would become 0x64. The
    // record type below is patched in the same way, while byte 0x04 is written whole, as 0x22.
    image[0x91] = uint8_t((image[0x91] & 0xF0) | 4);  // play type 0x04..
    image[0x04] = uint8_t(0x20 | 2);                  // play sub 2, record sub 2
    image[0x90] = uint8_t((image[0x90] & 0xF0) | 4);  // record type 0x04..
    LoadImage(image);
    // Proves that the patched bytes were decoded as intended, so a later mismatch points to the
    // language switch and not to the image.
    ASSERT_EQ(Record().btPlayTermType, 4);
    ASSERT_EQ(Record().btRecTermSubType, 2);

    ClickPanel("ChinesePanel");
    // The entries change their text while the selection has to stay on the same one, in both
    // directions of the switch.
    EXPECT_EQ(List("PlaySettingComboBox")->currentText(), QStringLiteral("耳麦"));
    EXPECT_EQ(List("RecordSettingComboBox")->currentText(), QStringLiteral("耳麦"));
    ClickPanel("EnglishPanel");
    EXPECT_EQ(List("PlaySettingComboBox")->currentText(), QStringLiteral("Headset"));
    EXPECT_EQ(List("RecordSettingComboBox")->currentText(), QStringLiteral("Headset"));
}

TEST_F(Language, TranslatesTheDoneWordAndMovesTheBoostLabel)
{
    QLabel* boost = Find<QLabel>("EnableMICBoostControlLabel");
    EXPECT_EQ(boost->y(), VTQ_APP::kBoostControlLabelTopEnglish);
    EXPECT_TRUE(boost->alignment() & Qt::AlignTop);

    // A percentage is not the done word, so it must come through every switch unchanged.
    Edit("WriteEEPROMPercentEdit")->setText(QStringLiteral("37%"));
    ClickPanel("ChinesePanel");
    EXPECT_EQ(boost->y(), VTQ_APP::kBoostControlLabelTopChinese);
    // The word is set in the language that is active at this point, and the next switch has to
    // recognise it and put the English one in its place. The last click checks the opposite
    // direction.
    Edit("ReadEEPROMPercentEdit")->setText(QStringLiteral("完成"));
    ClickPanel("EnglishPanel");
    EXPECT_EQ(Edit("ReadEEPROMPercentEdit")->text(), QStringLiteral("Done"));
    EXPECT_EQ(Edit("WriteEEPROMPercentEdit")->text(), QStringLiteral("37%"));
    EXPECT_EQ(boost->y(), VTQ_APP::kBoostControlLabelTopEnglish);
    ClickPanel("ChinesePanel");
    EXPECT_EQ(Edit("ReadEEPROMPercentEdit")->text(), QStringLiteral("完成"));
}

// The box the real dialogs build, its standard buttons named in the window's
// language by Qt's own catalogue.
TEST_F(Language, MessageBoxButtonsFollowTheLanguage)
{
    // A new box is built on each call, because its button texts are settled when it is set up. It
    // is never executed, so nothing waits for an answer.
    auto buttonTexts = [this] {
        QMessageBox box(m_pForm.get());
        VTQ_APP::SetUpMessageBox(box, m_pForm->windowTitle(), m_pForm->MessageText(1),
                                 VTQ_APP::MSGBOX_BUTTONS_OK_CANCEL);
        return QStringList{box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
    };
    // An ampersand in a button text marks the shortcut letter. Removing it makes "&OK" and "OK"
    // compare equal, whichever form the style or catalogue supplies.
    const auto plain = [](QStringList texts) {
        for (QString& text : texts)
            text.remove(QLatin1Char('&'));
        return texts;
    };
    EXPECT_EQ(plain(buttonTexts()), (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    ClickPanel("ChinesePanel");
    EXPECT_EQ(plain(buttonTexts()), (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
    ClickPanel("EnglishPanel");
    EXPECT_EQ(plain(buttonTexts()), (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    // Twice round: the catalogue goes back in after it was taken out.
    ClickPanel("ChinesePanel");
    EXPECT_EQ(plain(buttonTexts()), (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
}

}  // namespace
}  // namespace VTQ_TEST
