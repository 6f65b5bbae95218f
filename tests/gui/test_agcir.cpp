// The AGC/IR bank's controls: the room check for each image size, a bank that
// comes with the image, and the IR fields.
#include <QTest>
#include <array>

#include "WindowFixture.h"
#include "common/MsgTable.h"
#include "image/AgcIrMgr.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::MSGBOX_CANCEL;
using VTQ_APP::MSGBOX_OK;

// What a newly ticked bank must hold, byte for byte. The tests that need a bank distinct from it
// patch offsets 3, 11, 30 or 31.
constexpr uint8_t kNewBank[32] = {0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33,
                                  0x00, 0x0C, 0x76, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA,
                                  0xDC, 0xFE, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x00, 0xFF};

class AgcIrBank : public CWindowTest {
protected:
    // Reads the bank from the window's image state, so it shows edits that no file holds yet.
    std::vector<uint8_t> BankBytes() const
    {
        uint8_t bytes[VTQ_IMAGE::kAgcIrBankSize];
        m_pForm->Image().m_AgcIr.GetBytes(bytes);
        return std::vector<uint8_t>(bytes, bytes + sizeof(bytes));
    }
    // Saves through the window's button and reads the file back. If nothing was written the result
    // is empty, which the callers' size assertions catch.
    std::vector<uint8_t> SaveBin(const std::string& name)
    {
        const QString path = PathIn(name);
        m_Dialogs.AnswerSave(path, 1);
        Click("WriteFileBitBtn");
        EXPECT_EQ(Edit("WriteFileEdit")->text(), path);
        return ReadBytes(path);
    }
    const std::vector<uint8_t> m_vNewBank{std::begin(kNewBank), std::end(kNewBank)};
};

// The bank goes to 0x100 and takes 32 bytes, so it ends at 0x120 = 288. That is past the 256 bytes
// of a 24C02, and the next size up is 512.
TEST_F(AgcIrBank, A24C02ImageAsksAndGrowsTo24C04)
{
    LoadImage(DefaultImage(256));
    // Queued after LoadImage, whose own open answer has to be at the front while the file loads.
    m_Dialogs.AnswerBox(MSGBOX_OK);
    ClickBox("AGCIRBankCheckBox");
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{MsgText(VTQ_COMMON::kLangEnglish, 71)});
    EXPECT_EQ(m_Dialogs.Shown().back().nButtons, VTQ_APP::MSGBOX_BUTTONS_OK_CANCEL);
    EXPECT_TRUE(State().m_AgcIr.GetExist());
    EXPECT_EQ(State().m_dwImageSize, 512u);
    EXPECT_EQ(State().m_dwReadRomSize, 512u);
    EXPECT_EQ(Edit("ReadFileSizeEdit")->text(), QStringLiteral("24C04"));

    const std::vector<uint8_t> saved = SaveBin("grown.bin");
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 0x100, saved.begin() + 0x120), m_vNewBank);
    EXPECT_EQ(saved[0x8F] & 0x10, 0x10);
    // The low six bits count in units of 16 bytes: 0x12 * 16 = 0x120, the first byte after the
    // bank.
    EXPECT_EQ(saved[0x8E] & 0x3F, 0x12);
    // 0x200 - 0x120 = 0xE0 bytes remain behind the bank, and the growth must leave them 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 0x120, saved.end()), std::vector<uint8_t>(0xE0, 0xFF));
}

// The same bank end of 0x120 lies within 512 bytes, so there is nothing to ask. No answer is
// queued, so a box would also fail the test by itself.
TEST_F(AgcIrBank, A24C04ImageWithoutOtherBanksDoesNotAsk)
{
    LoadImage(DefaultImage(512));
    ClickBox("AGCIRBankCheckBox");
    EXPECT_TRUE(m_Dialogs.BoxTexts().empty());
    EXPECT_TRUE(State().m_AgcIr.GetExist());
    EXPECT_EQ(State().m_dwImageSize, 512u);
    EXPECT_EQ(BankBytes(), m_vNewBank);
}

TEST_F(AgcIrBank, CancelUnticksAndDropsTheBank)
{
    LoadImage(DefaultImage(256));
    m_Dialogs.AnswerBox(MSGBOX_CANCEL);
    ClickBox("AGCIRBankCheckBox");
    EXPECT_FALSE(Box("AGCIRBankCheckBox")->isChecked());
    EXPECT_FALSE(State().m_AgcIr.GetExist());
    EXPECT_EQ(State().m_dwImageSize, 256u);

    const std::vector<uint8_t> saved = SaveBin("kept.bin");
    ASSERT_EQ(saved.size(), 256u);
    // Compares the whole byte: with the bank bit 0x10 set it would be 0x90.
    EXPECT_EQ(saved[0x8F], 0x80) << "no bank announced";
}

TEST_F(AgcIrBank, A24C16WithoutRoomIsRefused)
{
    // EQ banks from 0x100 to the end of a 24C16: no room left for 32 more bytes.
    std::vector<uint8_t> image = DefaultImage(2048);
    image[0x8D] |= 0x01;
    // Keeps the top two bits and puts 0x100 / 16 = 0x10 into the low six, the start of the EQ
    // banks.
    image[0x8E] = uint8_t((image[0x8E] & 0xC0) | (0x100 / 16));
    // Replaces the 0xFF padding of DefaultImage, so that in this area only the byte at 0x7FF has
    // its top bit set.
    std::fill(image.begin() + 0x100, image.end(), uint8_t(0));
    image[0x7FF] = 0x80;  // the last EQ bank
    LoadImage(image);
    ASSERT_EQ(State().m_dwReadRomSize, 2048u);

    // OK merely closes this box. Message 73 is the refusal, not the offer to grow (71), so the
    // tick must be gone and the size unchanged even after OK.
    m_Dialogs.AnswerBox(MSGBOX_OK);
    ClickBox("AGCIRBankCheckBox");
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{MsgText(VTQ_COMMON::kLangEnglish, 73)});
    EXPECT_FALSE(Box("AGCIRBankCheckBox")->isChecked());
    EXPECT_FALSE(State().m_AgcIr.GetExist());
    EXPECT_EQ(State().m_dwImageSize, 2048u);
}

TEST_F(AgcIrBank, ABankFromTheImageKeepsItsBytesUntilUnticked)
{
    std::vector<uint8_t> image = DefaultImage(512);
    image[0x8F] = 0x90;  // banks at 0x100, and the AGC/IR bank is the first record
    std::copy(std::begin(kNewBank), std::end(kNewBank), image.begin() + 0x100);
    image[0x100 + 3] = 0x55;
    // The field shows the low four bits, 7; the high four, 0xA, must survive loading, as the
    // comparison of the whole bank checks.
    image[0x100 + 11] = 0xA7;  // NEC IR GPO number 7
    image[0x100 + 30] = 0x01;  // IR enable
    image[0x100 + 31] = 0x80;  // end mark only
    LoadImage(image);
    EXPECT_TRUE(m_Dialogs.BoxTexts().empty());
    EXPECT_TRUE(Box("AGCIRBankCheckBox")->isChecked());
    EXPECT_TRUE(Box("IREnableCheckBox")->isChecked());
    EXPECT_EQ(Edit("NECIRGPONUMEdit")->text(), QStringLiteral("7"));
    std::vector<uint8_t> expected(image.begin() + 0x100, image.begin() + 0x120);
    // The one byte that may differ from the file: it was loaded as 0x80 and reads back as 0xFF.
    expected[31] = 0xFF;
    EXPECT_EQ(BankBytes(), expected);

    ClickBox("AGCIRBankCheckBox");
    EXPECT_FALSE(State().m_AgcIr.GetExist());
    ClickBox("AGCIRBankCheckBox");
    // Unticking discards the loaded bank, so the patched 0x55, 0xA7 and 0x01 must not return.
    EXPECT_EQ(BankBytes(), m_vNewBank) << "ticked again: a new bank";
}

// Eight banks of 32 bytes fill 0x100 to 0x1FF, so the carried bank lies at 0x200 and ends at 0x220
// = 544. Here Cancel refuses only the growth; in CancelUnticksAndDropsTheBank, where the user had
// just ticked the box, it drops the bank.
TEST_F(AgcIrBank, DecliningToGrowNeverDropsTheBankTheImageCarried)
{
    // A 544-byte image: eight I2C initial banks, then the AGC/IR bank it announces.
    // At no EEPROM type the room check goes by a 24C02 and asks to grow.
    std::vector<uint8_t> image = DefaultImage(0x220);
    image[0x8F] = 0x90;
    std::fill(image.begin() + 0x100, image.begin() + 0x200, uint8_t(0x11));
    std::copy(std::begin(kNewBank), std::end(kNewBank), image.begin() + 0x200);
    image[0x200 + 3] = 0x55;
    const std::vector<uint8_t> carried(image.begin() + 0x200, image.end());
    const QString path = PathIn("announces.bin");
    WriteBytes(path, image);
    m_Dialogs.AnswerOpen(path);
    // The box comes up during the load, so both answers are queued before the click, in the order
    // the dialogs appear. LoadImage cannot do this.
    m_Dialogs.AnswerBox(MSGBOX_CANCEL);
    Click("LoadFileBitBtn");
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{MsgText(VTQ_COMMON::kLangEnglish, 71)});
    EXPECT_TRUE(Box("AGCIRBankCheckBox")->isChecked());
    EXPECT_TRUE(State().m_AgcIr.GetExist());
    EXPECT_EQ(BankBytes(), carried);
    EXPECT_EQ(State().m_dwImageSize, 0x220u);
    // Saved back, the image still holds its bank.
    const std::vector<uint8_t> saved = SaveBin("kept.bin");
    ASSERT_EQ(saved.size(), 0x220u);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 0x200, saved.end()), carried);

    // With OK the size grows, and the bank is still the image's own.
    m_Dialogs.ClearShown();
    m_Dialogs.AnswerOpen(path);
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("LoadFileBitBtn");
    // 544 bytes do not fit in 512, so the size goes to 1024.
    EXPECT_EQ(State().m_dwImageSize, 1024u);
    EXPECT_EQ(BankBytes(), carried);
}

TEST_F(AgcIrBank, IrEnableAndGpoNumberGoToTheirBits)
{
    LoadImage(DefaultImage(512));
    ClickBox("AGCIRBankCheckBox");
    ClickBox("IREnableCheckBox");
    EXPECT_EQ(State().m_AgcIr.GetIrEnable(), 1);
    QLineEdit* gpo = Edit("NECIRGPONUMEdit");
    gpo->setFocus();
    QTest::keyClick(gpo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(gpo, QStringLiteral("B"));
    EXPECT_EQ(State().m_AgcIr.GetNecIrGpoNum(), 0x0B);
    // A new bank has 0x00 at offset 11, so the whole byte equals the typed hex digit.
    EXPECT_EQ(BankBytes()[11], 0x0B);
    QTest::keyClick(gpo, Qt::Key_Backspace);
    // Backspace leaves the field empty, which must count as 0 and not keep the old 0x0B.
    EXPECT_EQ(State().m_AgcIr.GetNecIrGpoNum(), 0);
    ClickBox("IREnableCheckBox");
    EXPECT_EQ(State().m_AgcIr.GetIrEnable(), 0);
}

}  // namespace
}  // namespace VTQ_TEST
