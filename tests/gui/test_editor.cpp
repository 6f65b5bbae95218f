// The configuration editor on a loaded image: the record follows every user change,
// with the checks and messages of each box.
#include <QLabel>
#include <QTest>

#include "WindowFixture.h"
#include "common/MsgTable.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::MSGBOX_CANCEL;
using VTQ_APP::MSGBOX_OK;
using VTQ_COMMON::kLangEnglish;

// Each test starts with a loaded 512-byte default image. Input goes through the widgets and is
// then checked in Record(), the record being edited, while State().m_RecLoadedOpt keeps the values
// as they were loaded.
class Editor : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        LoadImage(DefaultImage(512));
        // The one dialog expected is the open dialog, and no message box may have come up. The
        // list is then cleared, so that BoxTexts() in a test holds just the boxes that the test
        // itself caused.
        ASSERT_TRUE(m_Dialogs.Shown().size() == 1 && m_Dialogs.BoxTexts().empty()) << "a clean load";
        m_Dialogs.ClearShown();
    }
    std::vector<uint8_t> Serial() const
    {
        // The six bytes are copied out so that a test can compare them with a vector, first byte
        // first.
        const auto& s = m_pForm->Image().m_RecInternalOpt.btSerial;
        return std::vector<uint8_t>(s, s + 6);
    }
    std::string Product() const
    {
        const auto& r = m_pForm->Image().m_RecInternalOpt;
        // The product is read up to its terminating zero, so this also checks that the record ends
        // the string where the text ends.
        return std::string(reinterpret_cast<const char*>(r.szProduct));
    }
};

TEST_F(Editor, LoadingUnlocksTheEditorForTheUser)
{
    EXPECT_FALSE(Edit("VIDEdit")->isReadOnly());
    EXPECT_TRUE(Edit("VIDEdit")->isEnabled());
    EXPECT_TRUE(List("PlayVolumeDefaultComboBox")->isEnabled());
    EXPECT_TRUE(Box("MixMuteCheckBox")->isEnabled());
    EXPECT_TRUE(Button("WriteFileBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled()) << "no chip attached";
    EXPECT_FALSE(Button("ChangeStringBitBtn")->isEnabled());
}

TEST_F(Editor, HeadsetOnOneSideShowsInBothListsButTheRecordKeepsItsPair)
{
    std::vector<uint8_t> image = DefaultImage();
    // The play pair is split over two bytes: type 4 goes into the low half of 0x91 and subtype 2
    // into the high half of 0x04. The masks keep the other half of each byte, so the rest of the
    // image stays as it was.
    image[0x91] = uint8_t((image[0x91] & 0xF0) | 4);  // play 0x0402: headset
    image[0x04] = uint8_t(0x20 | (image[0x04] & 0x0F));
    LoadImage(image);
    EXPECT_EQ(List("PlaySettingComboBox")->currentText(), QStringLiteral("Headset"));
    EXPECT_EQ(List("RecordSettingComboBox")->currentText(), QStringLiteral("Headset"));
    // Showing "Headset" in the record list is display only. The pair stays 2 and 1; if the fill
    // wrote back what it shows, a mere load would change the image.
    EXPECT_EQ(Record().btRecTermType, 2);
    EXPECT_EQ(Record().btRecTermSubType, 1);
    EXPECT_EQ(State().m_RecLoadedOpt.btRecTermType, 2) << "the record as loaded is not touched either";
    EXPECT_EQ(State().m_RecLoadedOpt.btRecTermSubType, 1);
}

TEST_F(Editor, DevicePicksSetOnlyTheirOwnPairs)
{
    // The play pick must leave the record pair alone, and the later record pick must leave the
    // play pair alone, hence the checks on the other side's subtype after each.
    PickItem("PlaySettingComboBox", 2);  // Headphone
    EXPECT_EQ(Record().btPlayTermType, 3);
    EXPECT_EQ(Record().btPlayTermSubType, 2);
    EXPECT_EQ(Record().btRecTermSubType, 1);
    PickItem("RecordSettingComboBox", 1);  // Headset: the second input too
    EXPECT_EQ(Record().btRecTermType, 4);
    EXPECT_EQ(Record().btRecTermSubType, 2);
    EXPECT_EQ(Record().btRec2TermType, 4);
    EXPECT_EQ(Record().btRec2TermSubType, 2);
    EXPECT_EQ(Record().btPlayTermSubType, 2);
}

TEST_F(Editor, VolumeListsAndTheirCodes)
{
    // The lists run against the codes: play item 0 stores 63 and mixer item 63 stores 0. The max
    // power list differs, as its item 0 is "Mute" and stores 0.
    PickItem("PlayVolumeDefaultComboBox", 0);
    EXPECT_EQ(Record().btPlayVolume, 63);
    PickItem("MixVolumeDefaultComboBox", 63);
    EXPECT_EQ(Record().btMixerVolume, 0);
    PickItem("MaxPowerDefaultGain1ComboBox", 0);
    EXPECT_EQ(Record().btMaxPowerGain, 0);
    EXPECT_EQ(List("MaxPowerDefaultGain1ComboBox")->currentText(), QStringLiteral("Mute"));
    // Record volume does not follow a simple rule over the whole list. Item 0 is code 62 and item
    // 11 is code 40, which fits steps of two, but item 34 is code 0, where steps of two would
    // already be below zero.
    PickItem("RecordVolumeDefaultComboBox", 34);
    EXPECT_EQ(Record().btRecordVolume, 0);
    PickItem("RecordVolumeDefaultComboBox", 0);
    EXPECT_EQ(Record().btRecordVolume, 62);
}

// Codes 61 and 63 have no item, so the list shows no selection. The record must still keep them,
// or opening and saving an image would alter it.
TEST_F(Editor, RecordVolumeCodesWithoutAnItemSelectNothing)
{
    struct CASE {
        uint8_t btCode;
        int nItem;
    } cases[] = {{61, -1}, {40, 11}, {63, -1}, {0, 34}};
    for (const CASE& c : cases) {
        std::vector<uint8_t> image = DefaultImage();
        // The six-bit code is split: its low four bits go to the high half of 0x0E and its top two
        // to the lowest bits of 0x0F. Code 40 is 0x28, so 8 lands in the first byte and 2 in the
        // second.
        image[0x0E] = uint8_t((image[0x0E] & 0x0F) | ((c.btCode & 0x0F) << 4));
        image[0x0F] = uint8_t((image[0x0F] & 0xFC) | (c.btCode >> 4));
        LoadImage(image);
        EXPECT_EQ(List("RecordVolumeDefaultComboBox")->currentIndex(), c.nItem) << "code " << int(c.btCode);
        EXPECT_EQ(Record().btRecordVolume, c.btCode) << "showing changes no code";
    }
}

TEST_F(Editor, VidTakesHexDigitsOnly)
{
    // Three digits are enough for a value: "1a3" is stored as 0x01A3, with no wait for a fourth
    // digit.
    ClearByKeys("VIDEdit");
    TypeInto("VIDEdit", QStringLiteral("1a3"));
    EXPECT_EQ(Record().wVID, 0x01A3);
    // A blank gets into the text without a message, but the text is then no number, so the record
    // keeps the last value that was one.
    TypeInto("VIDEdit", QStringLiteral(" "));
    EXPECT_EQ(Edit("VIDEdit")->text(), QStringLiteral("1a3 "));
    EXPECT_EQ(Record().wVID, 0x01A3) << "a text with a space leaves the VID";
    EXPECT_TRUE(m_Dialogs.Shown().empty());

    // The answer is queued before the key is sent, because the message box opens while the key is
    // being handled. The refused letter never reaches the text, so the PID stays 0x4620.
    m_Dialogs.AnswerBox(MSGBOX_OK);
    TypeInto("PIDEdit", QStringLiteral("G"));
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Invalid character")});
    EXPECT_EQ(Edit("PIDEdit")->text(), QStringLiteral("4620"));
    EXPECT_EQ(Record().wPID, 0x4620);
}

TEST_F(Editor, SerialIsStoredRightAligned)
{
    // The serial box has to be ticked first, as that is what enables its edit for the keys that
    // follow.
    ClickBox("SerialNumbercontrlCheckBox");
    ClearByKeys("SerialNumberEdit");
    EXPECT_EQ(Serial(), std::vector<uint8_t>(6, 0)) << "an empty box stores zeros";
    // Digits fill the six bytes from the right. "123" is taken as 000000000123, so the last two
    // bytes become 0x01 and 0x23 and the odd digit gets a leading zero.
    TypeInto("SerialNumberEdit", QStringLiteral("123"));
    EXPECT_EQ(Serial(), (std::vector<uint8_t>{0, 0, 0, 0, 0x01, 0x23}));
    ClearByKeys("SerialNumberEdit");
    // Sixteen digits are typed and the last four, CDEF, do not get in, since six bytes hold twelve
    // digits.
    TypeInto("SerialNumberEdit", QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(Edit("SerialNumberEdit")->text(), QStringLiteral("0123456789AB")) << "12 digits at most";
    EXPECT_EQ(Serial(), (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
}

TEST_F(Editor, TheSerialBoxRefusesWhatTheRecordCannotHold)
{
    ClickBox("SerialNumbercontrlCheckBox");
    ReplaceByKeys("SerialNumberEdit", QStringLiteral("12"));
    // A typed blank, and a pasted text with a blank or a letter beyond F.
    m_Dialogs.AnswerBox(MSGBOX_OK);
    TypeInto("SerialNumberEdit", QStringLiteral(" "));
    m_Dialogs.AnswerBox(MSGBOX_OK);
    // insert() changes the text without a key press, so a check on keys alone would miss it. The
    // whole insertion is undone, not just the blank: the box goes back to "12" and does not become
    // "1234".
    Edit("SerialNumberEdit")->insert(QStringLiteral("3 4"));
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Edit("SerialNumberEdit")->insert(QStringLiteral("G"));
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>(3, QStringLiteral("Invalid character")));
    EXPECT_EQ(Edit("SerialNumberEdit")->text(), QStringLiteral("12")) << "the box holds what the record holds";
    EXPECT_EQ(Serial(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x12}));
    // A valid insertion after three refusals shows that the restored text is a sound base to go on
    // from: "1234" fills the last two bytes.
    Edit("SerialNumberEdit")->insert(QStringLiteral("34"));
    EXPECT_EQ(Serial(), (std::vector<uint8_t>{0, 0, 0, 0, 0x12, 0x34}));
}

TEST_F(Editor, StringsLongerThan56TogetherAreRefusedAtOk)
{
    ClickBox("ManufactureStringControlCheckBox");
    // The stored lengths are one more than the number of characters, so 27 letters give 28. The
    // limit of 56 counts characters alone.
    ReplaceByKeys("ManufactureStringEdit", QString(27, QLatin1Char('m')));
    ReplaceByKeys("ProductStringEdit", QStringLiteral("p"));
    // At the top of each pass the product has i characters. The last pass types the thirtieth,
    // which makes 30 + 27 = 57, one over the limit, yet nothing is refused while typing. The check
    // waits for the OK button, and saving to a file stays locked until it passes.
    for (int i = 1; i < 30; ++i) {
        EXPECT_EQ(Record().btProductLen, i + 1) << "every keystroke reaches the record";
        EXPECT_FALSE(Button("WriteFileBitBtn")->isEnabled());
        TypeInto("ProductStringEdit", QStringLiteral("p"));
    }
    EXPECT_EQ(Record().btProductLen, 31);
    EXPECT_EQ(Record().btManufacturerLen, 28);
    EXPECT_TRUE(Button("ChangeStringBitBtn")->isEnabled());

    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("ChangeStringBitBtn");
    EXPECT_EQ(m_Dialogs.BoxTexts(),
              std::vector<QString>{QStringLiteral("Max Length is 56 (ProductString + ManufacturerString)")});
    EXPECT_FALSE(Button("WriteFileBitBtn")->isEnabled());

    // One character less gives 29 + 27 = 56, which is just allowed. This time OK unlocks saving
    // and disables itself, as no string change is pending.
    QTest::keyClick(Edit("ProductStringEdit"), Qt::Key_Backspace);
    Click("ChangeStringBitBtn");
    EXPECT_TRUE(Button("WriteFileBitBtn")->isEnabled());
    EXPECT_FALSE(Button("ChangeStringBitBtn")->isEnabled());
    EXPECT_EQ(Product(), std::string(29, 'p'));
    // The two strings lie back to back, with the manufacturer starting right after the product's
    // 29 characters. The explicit length of 56 makes the comparison go on past a zero byte, so a
    // gap between them would show.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Record().szStrings), 56),
              std::string(29, 'p') + std::string(27, 'm'));
}

TEST_F(Editor, EmptyingTheProductUnticksItsBox)
{
    ASSERT_TRUE(Box("ProductStringControlCheckBox")->isChecked());
    // An empty product switches its own use off. The stored length is then 1, in line with the
    // rule of characters plus one.
    ClearByKeys("ProductStringEdit");
    EXPECT_FALSE(Box("ProductStringControlCheckBox")->isChecked());
    EXPECT_EQ(Record().btProductEnable, 0);
    EXPECT_EQ(Record().btProductLen, 1);
    EXPECT_FALSE(Edit("ProductStringEdit")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("ProductStringLabel")->isEnabled());
}

TEST_F(Editor, StringsTakePrintableAsciiOnly)
{
    // Typed: the key is discarded.
    m_Dialogs.AnswerBox(MSGBOX_OK);
    QLineEdit* product = Edit("ProductStringEdit");
    product->setFocus();
    // The key event is sent with its text given apart from the key code, so the box sees one key
    // press that carries a non-ASCII letter.
    QTest::sendKeyEvent(QTest::Click, product, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    EXPECT_EQ(Edit("ProductStringEdit")->text(), QStringLiteral("USB PnP Audio Device(EEPROM)"));
    // Pasted or composed: the box gets its text back.
    ClickBox("ManufactureStringControlCheckBox");
    m_Dialogs.AnswerBox(MSGBOX_OK);
    // Inserted text does not pass the key check, so the change itself must be refused. The full
    // old text of 27 characters comes back and the stored length stays 28.
    Edit("ManufactureStringEdit")->insert(QStringLiteral("音频"));
    EXPECT_EQ(Edit("ManufactureStringEdit")->text(), QStringLiteral("Vantor Quell Audio Co.,Ltd."));
    EXPECT_EQ(m_Dialogs.BoxTexts(),
              (std::vector<QString>{QStringLiteral("Invalid character"), QStringLiteral("Invalid character")}));
    EXPECT_EQ(Product(), "USB PnP Audio Device(EEPROM)");
    EXPECT_EQ(Record().btManufacturerLen, 28);

    // Blank and tilde are the first and last printable ASCII characters, 0x20 and 0x7E, so both
    // ends of the range are accepted.
    TypeInto("ProductStringEdit", QStringLiteral(" ~"));
    EXPECT_EQ(Product(), "USB PnP Audio Device(EEPROM) ~");
}

TEST_F(Editor, ResetAllAsksAndOnlyOkGoesBack)
{
    ClearByKeys("VIDEdit");
    TypeInto("VIDEdit", QStringLiteral("BEEF"));
    ASSERT_TRUE(Button("WriteFileBitBtn")->isEnabled());

    // Cancel must leave the record, the text and the save button as the edit left them.
    m_Dialogs.AnswerBox(MSGBOX_CANCEL);
    Click("ResetBitBtn");
    EXPECT_EQ(m_Dialogs.BoxTexts(),
              std::vector<QString>{QStringLiteral("Whether to reset the modified parameter to the original value")});
    EXPECT_EQ(Record().wVID, 0xBEEF);
    EXPECT_EQ(Edit("VIDEdit")->text(), QStringLiteral("BEEF"));
    EXPECT_TRUE(Button("WriteFileBitBtn")->isEnabled());

    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("ResetBitBtn");
    // OK goes back to the record as loaded, not to built-in defaults. The box is refilled with
    // four upper-case hex digits, so the expected text is formatted in the same way.
    EXPECT_EQ(Record().wVID, State().m_RecLoadedOpt.wVID);
    EXPECT_EQ(Edit("VIDEdit")->text(), QString::asprintf("%.4X", State().m_RecLoadedOpt.wVID));
    // The fill rewrites the string boxes: as after any string edit, OK comes first.
    EXPECT_FALSE(Button("WriteFileBitBtn")->isEnabled());
    EXPECT_TRUE(Button("ChangeStringBitBtn")->isEnabled());
}

TEST_F(Editor, RecordGainPicksRewriteTheCodesAndTheRange)
{
    std::vector<uint8_t> image = DefaultImage();
    // Each gain code shares its byte with other bits, which the masks keep: A is the top two bits
    // of 0xB5, B and C are bits 4 to 6 of 0xB3 and 0xB7.
    image[0xB5] = uint8_t((image[0xB5] & 0x3F) | (1 << 6));  // A 1
    image[0xB3] = uint8_t((image[0xB3] & 0x8F) | (3 << 4));  // B 3
    image[0xB7] = uint8_t((image[0xB7] & 0x8F) | (6 << 4));  // C 6: the same 0 dB as 1, 4, 2
    LoadImage(image);
    EXPECT_EQ(List("IFGainComboBox")->currentIndex(), 64);
    // The range runs from 4.5 dB below the chosen gain to 21 dB above it, and the default boost
    // adds 21 to both ends. At 0 dB this gives 0 + 21 + 21 = 42.0 and 0 - 4.5 + 21 = 16.5.
    EXPECT_EQ(Edit("MaxEdit")->text(), QStringLiteral("42.0 dB")) << "boost default on: +21";
    EXPECT_EQ(Edit("MinEdit")->text(), QStringLiteral("16.5 dB"));
    // Several code triples give the same gain. Loading 1, 3, 6 selects item 64 and leaves the
    // codes alone, but picking that item, even though it is already selected, writes its own
    // triple 1, 4, 2.
    PickItem("IFGainComboBox", 64);
    EXPECT_EQ(Record().btGainA, 1);
    EXPECT_EQ(Record().btGainB, 4);
    EXPECT_EQ(Record().btGainC, 2);

    ClickBox("EnableMICBoostDefaultCheckBox");
    EXPECT_EQ(Record().btMicBoostDefault, 0);
    // With the boost off only the gain counts: 13.5 + 21 = 34.5 and 13.5 - 4.5 = 9.0.
    PickItem("IFGainComboBox", 0);  // 13.5 dB
    EXPECT_EQ(Edit("MaxEdit")->text(), QStringLiteral("34.5 dB"));
    EXPECT_EQ(Edit("MinEdit")->text(), QStringLiteral("9.0 dB"));

    image[0xB5] = uint8_t(image[0xB5] & 0x3F);               // A 0
    image[0xB3] = uint8_t((image[0xB3] & 0x8F) | (5 << 4));  // B 5: -1, no step
    image[0xB7] = uint8_t(image[0xB7] & 0x8F);               // C 0
    LoadImage(image);
    // A triple that matches no step selects no item, and both ends of the range read "Mute"
    // instead of a number.
    EXPECT_EQ(List("IFGainComboBox")->currentIndex(), -1);
    EXPECT_EQ(Edit("MaxEdit")->text(), QStringLiteral("Mute"));
    EXPECT_EQ(Edit("MinEdit")->text(), QStringLiteral("Mute"));
}

TEST_F(Editor, SwitchesSetTheirFieldsAndLabels)
{
    // Each click flips a switch from its loaded state, so the expected values depend on the
    // default image: mixer mute and the left high-pass filter start on, the boost control and the
    // serial number start off.
    ClickBox("MixMuteCheckBox");
    EXPECT_EQ(Record().btMonitorMute, 0);
    EXPECT_FALSE(Find<QLabel>("MixMuteLabel")->isEnabled());
    ClickBox("EnableMICHighPassFilterLCheckBox");
    EXPECT_EQ(Record().btHpfL, 0);
    ClickBox("EnableMICBoostControlCheckBox");
    EXPECT_EQ(Record().btMicBoostControl, 1);
    EXPECT_TRUE(Find<QLabel>("EnableMICBoostControlLabel")->isEnabled());
    ClickBox("SerialNumbercontrlCheckBox");
    EXPECT_EQ(Record().btSerialEnable, 1);
    EXPECT_TRUE(Edit("SerialNumberEdit")->isEnabled());
    // A field box only locks its list; the field keeps its value.
    ClickBox("PlayVolumeDefaultCheckBox");
    EXPECT_FALSE(List("PlayVolumeDefaultComboBox")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("PlayVolumeDefaultLabel")->isEnabled());
    EXPECT_EQ(Record().btPlayVolume, 53);
}

TEST_F(Editor, HiddenNumberBoxesRefuseOutOfRangeValues)
{
    // The rows run in order on one form, so each starts from what the row before left. The member
    // pointer names the record field that the box feeds.
    struct CASE {
        const char* szEdit;
        const char* szText;
        bool bRefused;
        uint8_t VTQ_IMAGE::GEN_CONFIG::*pField;
        uint8_t btExpected;
    } cases[] = {
        {"PlayVolumeDefaultEdit", "63", false, &VTQ_IMAGE::GEN_CONFIG::btPlayVolume, 63},
        {"PlayVolumeDefaultEdit", "64", true, &VTQ_IMAGE::GEN_CONFIG::btPlayVolume, 0},
        {"RecordVolumeDefaultEdit", "x", false, &VTQ_IMAGE::GEN_CONFIG::btRecordVolume, 0},
        {"MaxPowerDefaultGain1Edit", "6", false, &VTQ_IMAGE::GEN_CONFIG::btMaxPowerGain, 63},
        {"MaxPowerDefaultGain1Edit", "-58", true, &VTQ_IMAGE::GEN_CONFIG::btMaxPowerGain, 57},
        {"MaxPowerDefaultGain1Edit", "7", true, &VTQ_IMAGE::GEN_CONFIG::btMaxPowerGain, 57},
    };
    for (const CASE& c : cases) {
        m_Dialogs.ClearShown();
        if (c.bRefused)
            m_Dialogs.AnswerBox(MSGBOX_OK);
        // The text is set directly because a hidden box gets no typing from the user. The change
        // handler runs all the same, and letters such as "x" read as 0 without a message.
        Edit(c.szEdit)->setText(QString::fromLatin1(c.szText));
        EXPECT_EQ(Record().*c.pField, c.btExpected) << c.szEdit << " " << c.szText;
        EXPECT_EQ(m_Dialogs.BoxTexts().size(), c.bRefused ? 1u : 0u) << c.szEdit << " " << c.szText;
        if (c.bRefused) {
            EXPECT_TRUE(Edit(c.szEdit)->text().isEmpty());
        }
    }
}

}  // namespace
}  // namespace VTQ_TEST
