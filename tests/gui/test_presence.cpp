// Which chips the window lists and addresses: the first search, the user's pick,
// plug events delivered through the event loop, and the 4-second poll.
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "WindowFixture.h"
#include "common/MsgTable.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::MSGBOX_OK;

// These numbers show up in the list entries the tests compare, so changing one means changing the
// texts too. kOtherPid keeps the same VID, so two entries differ in their PID alone.
constexpr uint16_t kVid = 0x3A70;
constexpr uint16_t kPid = 0x4620;
constexpr uint16_t kOtherPid = 0x0A1F;

// Plugs in nothing itself, so a test on this fixture starts with an empty bench; the derived
// fixtures override PlugChips() to have chips there before the window is built.
class Presence : public CWindowTest {
protected:
    // Gives access to the timer's state only. The tests call Timer1Timer() themselves instead of
    // waiting for the interval to pass.
    QTimer* Timer1() const { return Find<QTimer>("Timer1"); }
    // Keeps the list's order, so a compare with an expected list checks the order and the count as
    // well as the texts.
    QStringList Entries() const
    {
        QStringList entries;
        for (int i = 0; i < List("VIDPIDComboBox")->count(); ++i)
            entries << List("VIDPIDComboBox")->itemText(i);
        return entries;
    }
    // True only when label and list are both enabled. A false result therefore says that at least
    // one of them is off, not that both are.
    bool DeviceRowEnabled() const
    {
        return Find<QLabel>("VIDPIDLabel")->isEnabled() && List("VIDPIDComboBox")->isEnabled();
    }
};

class OneChip : public Presence {
protected:
    void PlugChips() override { m_nChip = AddChip(kVid, kPid); }
    VTQ_SIM::SimDeviceId m_nChip = VTQ_SIM::kNoSimDevice;
};

// The order of the AddChip() calls is the order of the entries: index 0 is kPid and index 1 is
// kOtherPid. The report types differ so that a pick has to change the report ID along with the
// address.
class TwoChips : public Presence {
protected:
    // The second one speaks 5-byte reports, without report ID.
    void PlugChips() override
    {
        AddChip(kVid, kPid, VTQ_SIM::kReportType2);
        m_nSecond = AddChip(kVid, kOtherPid, VTQ_SIM::kReportType0);
    }
    VTQ_SIM::SimDeviceId m_nSecond = VTQ_SIM::kNoSimDevice;
};

TEST_F(Presence, WithoutChipsTheFirstPollStopsThePoll)
{
    EXPECT_TRUE(m_Dialogs.Shown().empty());
    EXPECT_TRUE(Timer1()->isActive()) << "the form starts the poll";
    m_pForm->Timer1Timer();
    // With no chip there is nothing to watch, so the poll switches itself off; a later arrival has
    // to start it again.
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_TRUE(m_Dialogs.Shown().empty());
}

TEST_F(OneChip, IsListedSelectedAndPolled)
{
    EXPECT_TRUE(m_Dialogs.Shown().empty());
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("VID = 0x3A70, PID = 0x4620")});
    EXPECT_EQ(List("VIDPIDComboBox")->currentIndex(), 0);
    EXPECT_TRUE(DeviceRowEnabled());
    EXPECT_TRUE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled()) << "nothing to write before an image is taken in";
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(m_pForm->SelectedVID(), kVid);
    EXPECT_EQ(m_pForm->SelectedPID(), kPid);
    // The report ID and its check box are two views of one setting, and the tests check that they
    // agree: 1 with the box checked, 0 with it unchecked.
    EXPECT_EQ(m_pForm->ReportId(), 1);
    EXPECT_TRUE(Box("ReportIdCheckBox")->isChecked());

    // A poll that finds the same count keeps polling and lists the same.
    m_pForm->Timer1Timer();
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(Entries().size(), 1);
}

TEST_F(TwoChips, APickChangesTheChipAndTheReportIdFlagWithoutABox)
{
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("VID = 0x3A70, PID = 0x4620"),
                                      QStringLiteral("VID = 0x3A70, PID = 0x0A1F")}));
    EXPECT_EQ(m_pForm->SelectedPID(), kPid);
    EXPECT_TRUE(Box("ReportIdCheckBox")->isChecked());

    PickItem("VIDPIDComboBox", 1);
    EXPECT_EQ(m_pForm->SelectedVID(), kVid);
    EXPECT_EQ(m_pForm->SelectedPID(), kOtherPid);
    EXPECT_EQ(m_pForm->ReportId(), 0);
    EXPECT_FALSE(Box("ReportIdCheckBox")->isChecked()) << "5-byte reports carry no report ID";

    // Going back to the first entry shows that the flag follows the pick both ways and is not just
    // cleared once.
    PickItem("VIDPIDComboBox", 0);
    EXPECT_EQ(m_pForm->SelectedPID(), kPid);
    EXPECT_TRUE(Box("ReportIdCheckBox")->isChecked());
    EXPECT_TRUE(m_Dialogs.Shown().empty());
}

TEST_F(TwoChips, ThePickSurvivesSearchesWhileItsChipIsPresent)
{
    // The second entry is picked on purpose: a search that lost the pick would fall back to the
    // first one, and the PID would show it.
    PickItem("VIDPIDComboBox", 1);
    ASSERT_EQ(m_pForm->SelectedPID(), kOtherPid);

    // A third board arrives: the list grows and the pick stays.
    constexpr uint16_t kThirdPid = 0x0B00;
    const VTQ_SIM::SimDeviceId third = AddChip(kVid, kThirdPid);
    // AddChip() alone does not reach the window; its notices wait until this call delivers them.
    DeliverPlugNotices();
    // Three entries prove that a search has rebuilt the list, so the checks after it look at a
    // pick that was restored, not one that was left untouched.
    ASSERT_EQ(Entries().size(), 3);
    EXPECT_EQ(List("VIDPIDComboBox")->currentIndex(), 1);
    EXPECT_EQ(m_pForm->SelectedPID(), kOtherPid);
    EXPECT_EQ(m_pForm->ReportId(), 0) << "and so does its report format";

    // A search again, and the poll that finds the third board gone, keep it too.
    m_pForm->SearchPresentDevice();
    EXPECT_EQ(m_pForm->SelectedPID(), kOtherPid);
    ASSERT_TRUE(m_pBackend->RemoveDevice(third));
    DeliverPlugNotices();
    m_pForm->Timer1Timer();
    EXPECT_EQ(Entries().size(), 2);
    // Compared by text, because the index alone would not tell which board the entry stands for
    // after the list has shrunk.
    EXPECT_EQ(List("VIDPIDComboBox")->currentText(), QStringLiteral("VID = 0x3A70, PID = 0x0A1F"));
    EXPECT_EQ(m_pForm->SelectedPID(), kOtherPid);

    // Once the picked board is gone, the first one serves.
    m_pForm->Timer1Timer();
    // Picked again so that the board removed next is surely the one in use.
    PickItem("VIDPIDComboBox", 1);
    ASSERT_TRUE(m_pBackend->RemoveDevice(m_nSecond));
    DeliverPlugNotices();
    m_pForm->Timer1Timer();
    EXPECT_EQ(Entries().size(), 1);
    EXPECT_EQ(m_pForm->SelectedPID(), kPid);
}

TEST_F(Presence, PlugEventsListTheChipAndClearTheProgressDisplay)
{
    // Puts a visible value into each of the four progress displays, so that a display the plug
    // event forgets to clear fails the test.
    auto markProgress = [this] {
        Edit("ReadEEPROMPercentEdit")->setText(QStringLiteral("37%"));
        Edit("WriteEEPROMPercentEdit")->setText(QStringLiteral("Done"));
        Find<QProgressBar>("ReadWriteProgressBar")->setValue(37);
        Find<QProgressBar>("WriteProgressBar")->setValue(70);
    };
    auto expectCleared = [this](const char* when) {
        EXPECT_TRUE(Edit("ReadEEPROMPercentEdit")->text().isEmpty()) << when;
        EXPECT_TRUE(Edit("WriteEEPROMPercentEdit")->text().isEmpty()) << when;
        EXPECT_EQ(Find<QProgressBar>("ReadWriteProgressBar")->value(), 0) << when;
        EXPECT_EQ(Find<QProgressBar>("WriteProgressBar")->value(), 0) << when;
    };
    // The form starts with the poll running. It is stopped here first, or the later check that the
    // arrival starts it would pass without the arrival doing anything.
    m_pForm->Timer1Timer();
    ASSERT_FALSE(Timer1()->isActive());

    markProgress();
    const VTQ_SIM::SimDeviceId chip = AddChip(kVid, kPid, VTQ_SIM::kReportType0);
    DeliverPlugNotices();
    expectCleared("after the arrival");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("VID = 0x3A70, PID = 0x4620")});
    EXPECT_TRUE(DeviceRowEnabled());
    EXPECT_TRUE(Button("ReadEEPROMBitBtn")->isEnabled());
    // An arrival enables both buttons, unlike a start with the chip already plugged in, where
    // Write stays disabled.
    EXPECT_TRUE(Button("WriteEEPROMBitBtn")->isEnabled());
    EXPECT_TRUE(Timer1()->isActive()) << "the arrival starts the poll again";
    EXPECT_FALSE(Box("ReportIdCheckBox")->isChecked());

    // The arrival has emptied the displays; without new marks the check after the removal would
    // have nothing to prove.
    markProgress();
    ASSERT_TRUE(m_pBackend->RemoveDevice(chip));
    DeliverPlugNotices();
    expectCleared("after the removal");
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_FALSE(DeviceRowEnabled());
    EXPECT_FALSE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled());
    m_pForm->Timer1Timer();
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_TRUE(m_Dialogs.Shown().empty());
}

TEST_F(OneChip, APollThatSeesAnotherCountWaitsThenSearches)
{
    // The notices of this arrival are never delivered: only the poll can see it.
    AddChip(kVid, kOtherPid);
    // The pause is measured on the fixture's clock, taken just before the poll.
    const uint64_t before = m_Clock.NowMs();
    m_pForm->Timer1Timer();
    EXPECT_GE(m_Clock.NowMs() - before, 500u);
    // The poll compares counts: the window knew one chip and now there are two, so it pauses for
    // at least 500 ms and then searches, which lists the second chip.
    EXPECT_EQ(Entries().size(), 2);
    EXPECT_TRUE(Timer1()->isActive());

    // A poll with the count unchanged does not pause.
    const uint64_t settled = m_Clock.NowMs();
    m_pForm->Timer1Timer();
    // An exact compare: with two chips known and two present, the poll must not move the clock by
    // even a millisecond.
    EXPECT_EQ(m_Clock.NowMs(), settled);
}

TEST_F(OneChip, AFailedPollShowsMessage53OnceAndPollsNoMore)
{
    m_pBackend->SetDeviceNameListFails(true);
    m_Dialogs.AnswerBox(MSGBOX_OK);
    m_pForm->Timer1Timer();
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{MsgText(VTQ_COMMON::kLangEnglish, 53)});
    // A poll that went on would bring up the same box again at every interval while the failure
    // lasts.
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_EQ(Entries().size(), 1) << "the poll's failure leaves the list as it was";
}

class FailingSearch : public Presence {
protected:
    // The chip search fails from the start: the filter switch (message 51) and the
    // constructor's search (message 50) both say so before the window shows.
    void PlugChips() override
    {
        AddChip(kVid, kPid);
        m_pBackend->SetDeviceNameListFails(true);
        // One answer for each of the two boxes.
        m_Dialogs.AnswerBox(MSGBOX_OK);
        m_Dialogs.AnswerBox(MSGBOX_OK);
    }
};

TEST_F(FailingSearch, ShowsMessage50InChineseWithoutCaptionAndListsNothingUntilAPlugEvent)
{
    // Both boxes are expected in Chinese, while the failed poll of a window that is already up
    // reports in English. The order matters too: message 51 comes before message 50.
    EXPECT_EQ(m_Dialogs.BoxTexts(),
              (std::vector<QString>{MsgText(VTQ_COMMON::kLangChinese, 51), MsgText(VTQ_COMMON::kLangChinese, 50)}));
    // Must hold before the next line looks at the second box, the one with message 50.
    ASSERT_EQ(m_Dialogs.Shown().size(), 2u);
    EXPECT_TRUE(m_Dialogs.Shown()[1].strCaption.isEmpty());
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_FALSE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("VIDPIDLabel")->isEnabled());

    // Once the chip can be found, its plug event lists it.
    m_pBackend->SetDeviceNameListFails(false);
    AddChip(kVid, kOtherPid);
    DeliverPlugNotices();
    // Only one chip has just arrived, yet two are listed: the plug event runs a full search, which
    // also finds the chip that was there from the start.
    EXPECT_EQ(Entries().size(), 2);
    EXPECT_TRUE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_TRUE(Find<QLabel>("VIDPIDLabel")->isEnabled());
    // Still the two boxes from the start, so the search that succeeded added none.
    EXPECT_EQ(m_Dialogs.Shown().size(), 2u);
}

}  // namespace
}  // namespace VTQ_TEST
