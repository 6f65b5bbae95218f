// The EEPROM size prompt: captions by language, the entry of the size in force,
// picks, and no way out but its button.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "ScriptedDialogs.h"
#include "app/ReadEEPROMForm.h"
#include "common/MsgTable.h"
#include "image/EepromTypes.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::TReadEEPROMForm;

// One form serves all the showings within a test, as it would in a window that keeps its prompt,
// so anything left over from an earlier showing can be seen in the next. Each test gets a new
// form.
class SizePrompt : public ::testing::Test {
protected:
    // Reports a missing control by its name here, since the callers use the pointer at once.
    template <class T>
    T* Find(const char* name)
    {
        T* control = m_Form.findChild<T*>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // The index must be that of an existing entry: at either end of the list the keys no longer
    // move the selection, and the loop would not end.
    void Pick(int index)
    {
        QComboBox* list = Find<QComboBox>("ComboBox1");
        list->setFocus();
        // Keys move the selection as a user does, one entry at a time.
        while (list->currentIndex() < index)
            QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > index)
            QTest::keyClick(list, Qt::Key_Up);
    }
    // Shows the prompt modally through the dialogs, running `user` while it is up.
    int Run(int language, uint32_t size, std::function<void()> user)
    {
        // Language and size are set before the prompt is shown, because the size decides which
        // entry it opens on.
        m_Form.SetLanguage(language);
        m_Form.SetSize(size);
        // `user` has to press Button1, the prompt's only way out, before the result is read.
        // Capturing by reference is fine because the callback runs inside ShowModal(), before
        // Run() returns.
        m_Dialogs.AnswerModal([&](QDialog&) {
            user();
            return m_Form.result();
        });
        return m_Dialogs.ShowModal(m_Form);
    }

    CScriptedDialogs m_Dialogs;
    TReadEEPROMForm m_Form;
};

TEST_F(SizePrompt, ShowsTheSizeInForceAndTakesAPick)
{
    EXPECT_EQ(m_Form.size(), QSize(397, 137));
    // 1024 bytes open the prompt on 24C08, which is index 2. Pick(3) then takes one Down key to
    // 24C16, so the index handed back is 3 and the size 2048.
    const int result = Run(VTQ_COMMON::kLangEnglish, 1024, [this] {
        EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), QStringLiteral("24C08"));
        EXPECT_EQ(Find<QPushButton>("Button1")->text(), QStringLiteral("OK"));
        EXPECT_EQ(Find<QLabel>("Label1")->text(), QStringLiteral("Please select the correct EEPROM Size"));
        EXPECT_EQ(Find<QLabel>("Label2")->text(), QStringLiteral("EEPROM Code Size"));
        Pick(3);
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
        // The click hides the form right away, while the callback is still running.
        EXPECT_FALSE(m_Form.isVisible());
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(m_Form.GetIndex(), 3);
    EXPECT_EQ(m_Form.GetSize(), 2048u);
}

TEST_F(SizePrompt, WithoutAPickTheEntryShownIsTheAnswer)
{
    // An earlier pick must not leak into a later showing: the index and the size
    // handed back are always the entry the prompt showed.
    Run(VTQ_COMMON::kLangEnglish, 256, [this] {
        // Leaves index 3 and 2048 bytes behind in the form, the values that must not come back
        // later.
        Pick(3);
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
    });
    // 700 bytes match no EEPROM type: the prompt then shows the first entry, 24C02, and hands back
    // 256, not the 700 it was given.
    struct CASE {
        uint32_t dwSize;
        const char* szShown;
        int nIndex;
        uint32_t dwBack;
    } cases[] = {{2048, "24C16", 3, 2048}, {512, "24C04", 1, 512}, {256, "24C02", 0, 256}, {700, "24C02", 0, 256}};
    for (const CASE& c : cases) {
        Run(VTQ_COMMON::kLangEnglish, c.dwSize, [&] {
            EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), QLatin1String(c.szShown)) << c.dwSize;
            QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
        });
        EXPECT_EQ(m_Form.GetIndex(), c.nIndex) << c.dwSize;
        EXPECT_EQ(m_Form.GetSize(), c.dwBack) << c.dwSize;
    }
}

TEST_F(SizePrompt, SpeaksChinese)
{
    Run(VTQ_COMMON::kLangEnglish, 256, [this] {
        // Leaves index 2 behind, so that the second showing has to replace both the pick and the
        // English captions.
        Pick(2);
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
    });
    Run(VTQ_COMMON::kLangChinese, 256, [this] {
        EXPECT_EQ(Find<QLabel>("Label1")->text(), QStringLiteral("选择和硬件EEPROM芯片相同的型号大小"));
        EXPECT_EQ(Find<QLabel>("Label2")->text(), QStringLiteral("EEPROM程序内容大小"));
        EXPECT_EQ(Find<QPushButton>("Button1")->text(), QStringLiteral("确认"));
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
    });
    EXPECT_EQ(m_Form.GetIndex(), 0) << "the entry shown this time, not the earlier pick";
    EXPECT_EQ(m_Form.GetSize(), 256u);
}

TEST_F(SizePrompt, ListsTheEepromTypes)
{
    QComboBox* list = Find<QComboBox>("ComboBox1");
    // Stops the test on a mismatch, since the loop indexes the list and the table with the same
    // number.
    ASSERT_EQ(list->count(), VTQ_IMAGE::kEepromTypeCount);
    for (int i = 0; i < VTQ_IMAGE::kEepromTypeCount; ++i) {
        EXPECT_EQ(list->itemText(i), QLatin1String(VTQ_IMAGE::kEepromTypes[i].szName)) << i;
        // The index is all that links a name to its size, so the table, the list and SizeOfIndex()
        // must keep the same order.
        EXPECT_EQ(TReadEEPROMForm::SizeOfIndex(i), VTQ_IMAGE::kEepromTypes[i].dwSize) << i;
    }
}

TEST_F(SizePrompt, EscapeAndCloseDoNotLeave)
{
    Run(VTQ_COMMON::kLangEnglish, 512, [this] {
        // A QDialog is normally rejected by Escape, so the form has to hold that key back itself.
        QTest::keyClick(&m_Form, Qt::Key_Escape);
        EXPECT_TRUE(m_Form.isVisible());
        // close() returns false when the form ignores the close event.
        EXPECT_FALSE(m_Form.close());
        EXPECT_TRUE(m_Form.isVisible());
        EXPECT_FALSE(m_Form.windowFlags() & Qt::WindowCloseButtonHint);
        // Ends the showing; without it the prompt would stay up.
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
    });
    // The refused attempts to leave have not changed the size in force.
    EXPECT_EQ(m_Form.GetSize(), 512u);
}

}  // namespace
}  // namespace VTQ_TEST
