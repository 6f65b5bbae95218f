/*
 * Builds the window on the simulated rig for each test and drives it with mouse and key events
 * rather than by setting values, so the controls' own signals run. The action helpers look a
 * control up by object name and assert that it can be used before they touch it. Those assertions
 * leave only the helper: the calling test goes on after a failure. Dialog answers must be queued
 * before the click that needs them, and TearDown reports the ones left over.
 */
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cstdio>

#include "image/RomDataMgr.h"

namespace VTQ_TEST {

// Bytes past the built-in record are 0xFF; a size below the record's cuts it short.
std::vector<uint8_t> DefaultImage(size_t size)
{
    const uint8_t* image = VTQ_IMAGE::GetDefaultImage();
    std::vector<uint8_t> bytes(size, 0xFF);
    std::copy(image, image + std::min<size_t>(size, VTQ_IMAGE::kGenConfigSize), bytes.begin());
    return bytes;
}

// Two digits and a carriage return per byte: 0x0A, 0xFF becomes "0A\rFF\r". With the terminating
// null that fills the four chars of digits exactly.
std::string HexText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (uint8_t bt : bytes) {
        std::snprintf(digits, sizeof(digits), "%.2X\r", bt);
        text += digits;
    }
    return text;
}

void CWindowTest::SetUp()
{
    // Must come before the form is built, so that the window finds the chips at its start.
    PlugChips();
    m_pForm = std::make_unique<VTQ_APP::TMainForm>(m_Rig.Deps(), m_Dialogs);
    // Backups of the tests' writes stay in the test's directory.
    m_pForm->SetBackupDirectory(m_Dir.File("backups"));
    m_pForm->show();
}

void CWindowTest::TearDown()
{
    EXPECT_EQ(m_Dialogs.PendingAnswers(), 0u) << "answers queued for dialogs that never came";
    // The form goes while the rig and the dialogs it was given still exist.
    m_pForm.reset();
}

VTQ_SIM::SimDeviceId CWindowTest::AddChip(uint16_t vid, uint16_t pid, uint8_t reportType, uint32_t eepromSize)
{
    RIG_CHIP chip;
    chip.wVID = vid;
    chip.wPID = pid;
    chip.btReportType = reportType;
    chip.dwEepromSize = eepromSize;
    return m_Rig.AddChip(chip);
}

void CWindowTest::DeliverPlugNotices()
{
    // The notifier fires from the loop, as it does for the program.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void CWindowTest::Click(const char* buttonName)
{
    QPushButton* button = Button(buttonName);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << buttonName << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
}

void CWindowTest::ClickBox(const char* boxName)
{
    QCheckBox* box = Box(boxName);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isEnabled()) << boxName << " is disabled";
    QStyleOptionButton option;
    option.initFrom(box);
    // A click without a position lands in the widget's centre, which in a box wider than its label
    // can miss the part that reacts.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

void CWindowTest::PickItem(const char* listName, int index)
{
    QComboBox* list = List(listName);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isEnabled()) << listName << " is disabled";
    ASSERT_TRUE(index >= 0 && index < list->count());
    // Through the list's popup, as the mouse picks.
    list->showPopup();
    QAbstractItemView* view = list->view();
    const QModelIndex at = list->model()->index(index, list->modelColumn());
    // An item outside the visible part of the popup has no clickable place, so it is scrolled in
    // before its rectangle is taken.
    view->scrollTo(at);
    const QRect item = view->visualRect(at);
    ASSERT_TRUE(view->viewport()->rect().contains(item.center()))
        << "item " << index << " of " << listName << " is not in the popup";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_EQ(list->currentIndex(), index);
}

void CWindowTest::TypeInto(const char* editName, const QString& text)
{
    QLineEdit* edit = Edit(editName);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled() && !edit->isReadOnly()) << editName << " cannot be edited";
    edit->setFocus();
    // Moves the cursor to the end without selecting, so the keys append instead of replacing a
    // selection.
    edit->end(false);
    QTest::keyClicks(edit, text);
}

void CWindowTest::ClearByKeys(const char* editName)
{
    QLineEdit* edit = Edit(editName);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled() && !edit->isReadOnly()) << editName << " cannot be edited";
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
}

// The first key replaces the selection. An empty text sends no key and leaves the old content, so
// use ClearByKeys to empty a field.
void CWindowTest::ReplaceByKeys(const char* editName, const QString& text)
{
    QLineEdit* edit = Edit(editName);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled() && !edit->isReadOnly()) << editName << " cannot be edited";
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

QString CWindowTest::LoadImage(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const QString path = PathIn(name);
    // Just these two spellings give a text file; a name ending in ".Hex" is written as raw bytes.
    if (name.size() > 4 && (name.substr(name.size() - 4) == ".hex" || name.substr(name.size() - 4) == ".HEX"))
        WriteText(path, HexText(bytes));
    else
        WriteBytes(path, bytes);
    // Goes behind answers already queued, so a box answer queued before this call would meet the
    // open dialog first and fail the test. Where loading itself raises a box, queue the open
    // answer, then the box's, and click by hand.
    m_Dialogs.AnswerOpen(path);
    Click("LoadFileBitBtn");
    return path;
}

}  // namespace VTQ_TEST
