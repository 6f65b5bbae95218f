// The Read EEPROM and Write EEPROM buttons against a simulated chip: the size
// prompt, the image taken in or written, the done word and its colour, failures.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "WindowFixture.h"
#include "common/MsgTable.h"
#include "image/GenConfig.h"
#include "sim/SimChip.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::MSGBOX_OK;

constexpr uint16_t kVid = 0x3A70;
constexpr uint16_t kPid = 0x4620;
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

std::vector<uint8_t> ImageWithVid(uint32_t size, uint16_t vid)
{
    std::vector<uint8_t> image = DefaultImage(size);
    image[0x18] = uint8_t(vid & 0xFF);
    image[0x19] = uint8_t(vid >> 8);
    return image;
}

class Transfers : public CWindowTest {
protected:
    void PlugChips() override { m_nChip = AddChip(kVid, kPid, VTQ_SIM::kReportType2, kEepromSize); }

    VTQ_SIM::CSimEeprom& Eeprom() { return m_pBackend->Chip(m_nChip)->Eeprom(); }
    std::vector<uint8_t> EepromBytes(uint32_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = Eeprom().Peek(i);
        return bytes;
    }
    // Answers the size prompt by picking `index` and pressing its button; `during`
    // runs while the prompt is up, before the read starts.
    void AnswerSizePrompt(int index, std::function<void()> during = nullptr)
    {
        m_Dialogs.AnswerModal([index, during](QDialog& form) {
            QComboBox* list = form.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
            list->setFocus();
            while (list->currentIndex() < index)
                QTest::keyClick(list, Qt::Key_Down);
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
            if (during)
                during();
            return form.result();
        });
    }
    QColor BoxColour(const char* name) const { return Edit(name)->palette().color(QPalette::Base); }

    static constexpr uint32_t kEepromSize = 2048;
    VTQ_SIM::SimDeviceId m_nChip = VTQ_SIM::kNoSimDevice;
};

TEST_F(Transfers, AReadTakesTheChipsImageIntoTheEditor)
{
    struct CASE {
        int nIndex;
        uint32_t dwSize;
        const char* szName;
        uint16_t wVid;
    } cases[] = {{0, 256, "24C02", 0x1234}, {2, 1024, "24C08", 0xBEEF}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::vector<uint8_t> image = ImageWithVid(c.dwSize, c.wVid);
        Eeprom().SetContent(image.data(), image.size());
        m_Dialogs.ClearShown();
        AnswerSizePrompt(c.nIndex);
        m_Dialogs.AnswerBox(MSGBOX_OK);
        Click("ReadEEPROMBitBtn");

        EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Load data from EEPROM OK!")});
        EXPECT_EQ(State().m_dwImageSize, c.dwSize);
        EXPECT_EQ(State().m_nImageSource, 2);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), State().m_btLoadBuf));
        EXPECT_EQ(Edit("VIDEdit")->text(), QString::asprintf("%04X", c.wVid));
        EXPECT_EQ(Record().wVID, c.wVid);
        EXPECT_EQ(Edit("ReadRomSizeEdit")->text(), QLatin1String(c.szName));
        EXPECT_EQ(Edit("ReadEEPROMPercentEdit")->text(), QStringLiteral("Done"));
        EXPECT_EQ(BoxColour("ReadEEPROMPercentEdit"), kGreen);
        EXPECT_TRUE(Edit("WriteEEPROMPercentEdit")->text().isEmpty());
        EXPECT_EQ(Find<QProgressBar>("ReadWriteProgressBar")->value(), 0);
        // Back to idle: buttons, editor and poll.
        for (const char* name :
             {"LoadFileBitBtn", "ReadEEPROMBitBtn", "WriteEEPROMBitBtn", "WriteFileBitBtn", "ResetBitBtn"})
            EXPECT_TRUE(Button(name)->isEnabled()) << name;
        EXPECT_TRUE(Edit("VIDEdit")->isEnabled());
        EXPECT_FALSE(State().m_bFilling);
        EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
    }
}

TEST_F(Transfers, TheDoneWordIsChineseInChinese)
{
    const std::vector<uint8_t> image = ImageWithVid(256, 0x1234);
    Eeprom().SetContent(image.data(), image.size());
    m_pForm->OnPanel1Click();
    AnswerSizePrompt(0);
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("ReadEEPROMBitBtn");
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Load data from EEPROM OK!")})
        << "the load routine's boxes are English in both languages";
    EXPECT_EQ(Edit("ReadEEPROMPercentEdit")->text(), QStringLiteral("完成"));
}

TEST_F(Transfers, AReadThatLosesTheChipLeavesTheEditorAsItWas)
{
    const std::vector<uint8_t> image = ImageWithVid(256, 0x1234);
    Eeprom().SetContent(image.data(), image.size());
    const QString vidBefore = Edit("VIDEdit")->text();
    const VTQ_IMAGE::GEN_CONFIG recordBefore = Record();

    // Well into the byte reads: the chip leaves the bus and the read stops there.
    AnswerSizePrompt(0, [this] { m_pBackend->RemoveAtExchange(m_nChip, 600); });
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("ReadEEPROMBitBtn");

    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Load data from EEPROM failed!")});
    EXPECT_EQ(Edit("ReadEEPROMPercentEdit")->text(), QStringLiteral("Done"));
    EXPECT_EQ(BoxColour("ReadEEPROMPercentEdit"), kRed);
    EXPECT_GT(Find<QProgressBar>("ReadWriteProgressBar")->value(), 0) << "the bar stays where the read stopped";
    EXPECT_EQ(Edit("VIDEdit")->text(), vidBefore);
    EXPECT_EQ(std::memcmp(&Record(), &recordBefore, sizeof(recordBefore)), 0);
    // The removal, seen during the read, is followed once the read is over.
    EXPECT_EQ(List("VIDPIDComboBox")->count(), 0);
    EXPECT_FALSE(Button("ReadEEPROMBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled());
    EXPECT_TRUE(Button("LoadFileBitBtn")->isEnabled());
}

TEST_F(Transfers, AChipWhoseFileIsRemovedDuringAWriteFailsTheWriteWithABox)
{
    LoadImage(ImageWithVid(512, 0x2468));
    Eeprom().Fill(0x5A);
    // Well into the write (the backup read is over), the chip's file leaves the
    // bench, as `sim remove` takes it; the bench follows at once.
    QTimer remover;
    bool bRemoved = false;
    QObject::connect(&remover, &QTimer::timeout, [&] {
        if (Find<QProgressBar>("WriteProgressBar")->value() < 30)
            return;
        remover.stop();
        ASSERT_EQ(m_Rig.m_Bench.RemoveChip("chip-3A70-4620"), VTQ_SIM::kBenchOk);
        m_Rig.m_Bench.Rescan();
        bRemoved = true;
    });
    remover.start(0);
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("WriteEEPROMBitBtn");
    remover.stop();

    ASSERT_TRUE(bRemoved);
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Write data to EEPROM failed!")});
    EXPECT_EQ(Edit("WriteEEPROMPercentEdit")->text(), QStringLiteral("Done"));
    EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kRed) << "never a green Done for a chip that left";
    // The removal, seen during the write, is followed once it is over.
    EXPECT_EQ(List("VIDPIDComboBox")->count(), 0);
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled());
    EXPECT_TRUE(Button("LoadFileBitBtn")->isEnabled());
}

TEST_F(Transfers, AChipArrivingDuringAReadIsListedAfterItAndNeverUnlocksTheButtons)
{
    const std::vector<uint8_t> image = ImageWithVid(256, 0x1234);
    Eeprom().SetContent(image.data(), image.size());
    // Runs on every pass of the loop the read pumps.
    bool bUnlockedDuringRead = false;
    int nPasses = 0;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!State().m_bFilling)
            return;
        ++nPasses;
        bUnlockedDuringRead =
            bUnlockedDuringRead || Button("ReadEEPROMBitBtn")->isEnabled() || Button("WriteEEPROMBitBtn")->isEnabled();
    });
    AnswerSizePrompt(0, [&] {
        AddChip(kVid, 0x0A1F, VTQ_SIM::kReportType0);
        watch.start();
    });
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("ReadEEPROMBitBtn");
    watch.stop();

    EXPECT_GT(nPasses, 0);
    EXPECT_FALSE(bUnlockedDuringRead);
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Load data from EEPROM OK!")});
    EXPECT_EQ(Record().wVID, 0x1234);
    EXPECT_EQ(List("VIDPIDComboBox")->count(), 2);
    EXPECT_EQ(Edit("ReadEEPROMPercentEdit")->text(), QStringLiteral("Done")) << "the read's result stays shown";
    EXPECT_EQ(m_pForm->SelectedPID(), kPid);
}

TEST_F(Transfers, TheEngineeringRowsSpeedReachesTheChipOnlyUnderItsOverride)
{
    const std::vector<uint8_t> image = ImageWithVid(256, 0x1234);
    Eeprom().SetContent(image.data(), image.size());
    m_pForm->ShowI2CControls(true, true);
    ReplaceByKeys("I2CEdit", QStringLiteral("40"));
    ASSERT_EQ(m_pForm->I2CSpeed(), 0x40u);
    struct CASE {
        bool bOverride;
        uint8_t btSpeed;
    } cases[] = {{true, 0x40}, {false, 0x20}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.bOverride ? "override on" : "override off");
        m_pForm->ShowI2CControls(true, c.bOverride);
        m_pBackend->Chip(m_nChip)->PokeRegister(VTQ_SIM::kRegI2CSpeed, 0);
        AnswerSizePrompt(0);
        m_Dialogs.AnswerBox(MSGBOX_OK);
        Click("ReadEEPROMBitBtn");
        EXPECT_EQ(m_pBackend->Chip(m_nChip)->PeekRegister(VTQ_SIM::kRegI2CSpeed), c.btSpeed);
        EXPECT_EQ(m_pForm->I2CSpeed(), c.btSpeed) << "the window keeps the speed the transfer used";
        EXPECT_EQ(Edit("I2CEdit")->text(), QString::asprintf("%.2x", c.btSpeed)) << "and its edit shows it";
    }
}

TEST_F(Transfers, AWriteLeavesTheBuiltImageInTheEeprom)
{
    LoadImage(ImageWithVid(512, 0x2468));
    Eeprom().Fill(0x5A);
    Click("WriteEEPROMBitBtn");

    EXPECT_TRUE(m_Dialogs.BoxTexts().empty());
    uint8_t built[VTQ_IMAGE::kMaxImageSize];
    ASSERT_EQ(State().BuildOutputImage(built), 0);
    const std::vector<uint8_t> written = EepromBytes(512);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), built));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), m_pForm->WriteImage()));
    EXPECT_EQ(written[0x18], 0x68);
    EXPECT_EQ(written[0x19], 0x24);
    EXPECT_EQ(Eeprom().Peek(512), 0x5A) << "nothing past the image size";
    EXPECT_EQ(Edit("WriteEEPROMPercentEdit")->text(), QStringLiteral("Done"));
    EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kGreen);
    EXPECT_TRUE(Edit("ReadEEPROMPercentEdit")->text().isEmpty());
    EXPECT_EQ(Find<QProgressBar>("WriteProgressBar")->value(), 0);
    EXPECT_TRUE(Button("WriteEEPROMBitBtn")->isEnabled());
    EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
}

TEST_F(Transfers, AnImageThatCannotBeComposedIsNotWritten)
{
    LoadImage(ImageWithVid(256, 0x2468));
    Eeprom().Fill(0x5A);
    State().m_dwImageSize = VTQ_IMAGE::kMaxImageSize + 1;
    m_pBackend->ClearRecords();
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("WriteEEPROMBitBtn");
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("write fail")});
    EXPECT_TRUE(m_pBackend->Records().empty()) << "no report reached the chip";
    EXPECT_EQ(Eeprom().Peek(0), 0x5A);
    EXPECT_TRUE(Button("WriteEEPROMBitBtn")->isEnabled());
    EXPECT_TRUE(Edit("VIDEdit")->isEnabled());
    State().m_dwImageSize = 256;
}

// A 24C02 on the bench, the board of a size mix-up.
class TransfersOn24C02 : public Transfers {
protected:
    void PlugChips() override { m_nChip = AddChip(kVid, kPid, VTQ_SIM::kReportType2, 256); }
    // Answers the size prompt without a pick and returns the entry it showed.
    void AnswerPromptAsShown(QString& shown)
    {
        m_Dialogs.AnswerModal([&shown](QDialog& form) {
            shown = form.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->currentText();
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
            return form.result();
        });
    }
};

TEST_F(TransfersOn24C02, TheReadMovesTheSizeThePromptShowedAndTheBoxesFollow)
{
    const std::vector<uint8_t> chip = ImageWithVid(256, 0x1111);
    Eeprom().SetContent(chip.data(), chip.size());
    AnswerSizePrompt(3);  // 24C16, the wrong pick
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("ReadEEPROMBitBtn");
    ASSERT_EQ(State().m_dwImageSize, 2048u);

    // A 24C02 file: both size boxes now name what a transfer moves.
    const std::vector<uint8_t> file = ImageWithVid(256, 0x2222);
    LoadImage(file);
    EXPECT_EQ(State().m_dwImageSize, 256u);
    for (const char* box : {"ReadFileSizeEdit", "ReadRomSizeEdit"})
        EXPECT_EQ(Edit(box)->text(), QStringLiteral("24C02")) << box;

    // The prompt shows 24C02 and the read takes 256 bytes, whatever was picked before.
    QString shown;
    AnswerPromptAsShown(shown);
    m_Dialogs.AnswerBox(MSGBOX_OK);
    m_pBackend->ClearRecords();
    Click("ReadEEPROMBitBtn");
    EXPECT_EQ(shown, QStringLiteral("24C02"));
    EXPECT_EQ(State().m_dwImageSize, 256u);
    EXPECT_EQ(List("ReadEEPROMRomSizeComboBox")->currentIndex(), 0);
    EXPECT_EQ(Edit("ReadRomSizeEdit")->text(), QStringLiteral("24C02"));
    EXPECT_EQ(Record().wVID, 0x1111);

    // And a write then leaves the 24C02 holding the image, not 0xFF.
    LoadImage(file);
    Click("WriteEEPROMBitBtn");
    const std::vector<uint8_t> written = EepromBytes(256);
    uint8_t built[VTQ_IMAGE::kMaxImageSize];
    ASSERT_EQ(State().BuildOutputImage(built), 0);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), built));
    EXPECT_EQ(written[0x18], 0x22);
    EXPECT_EQ(Edit("WriteEEPROMPercentEdit")->text(), QStringLiteral("Done"));
    EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kGreen);
}

TEST_F(Transfers, TheFormsSizeListsHoldTheEepromTypes)
{
    QComboBox* list = List("ReadEEPROMRomSizeComboBox");
    ASSERT_EQ(list->count(), VTQ_IMAGE::kEepromTypeCount);
    for (int i = 0; i < VTQ_IMAGE::kEepromTypeCount; ++i)
        EXPECT_EQ(list->itemText(i), QLatin1String(VTQ_IMAGE::kEepromTypes[i].szName)) << i;
}

TEST_F(Transfers, AReadBackThatDiffersSaysWhereInBothLanguages)
{
    // Bytes change on the chip behind the tool's back, as a part that does not keep
    // its data would: once the write is well past them (bar at 30), or once the last
    // byte is written and the read-back runs (bar at 80). The first and the last byte
    // alone show that the compare covers the image from edge to edge. The Chinese row
    // comes last: the panel click switches the language for the rows after it.
    struct CASE {
        bool bChinese;
        std::vector<uint32_t> vSpoilt;
        int nAtBar;
        const char* szStart;
    } cases[] = {{false,
                  {0, 1, 2, 3, 0x10},
                  30,
                  "The EEPROM read back differs from the image written (5 bytes): 0x000-0x003, 0x010"},
                 {false, {0}, 30, "The EEPROM read back differs from the image written (1 bytes): 0x000"},
                 {false, {0xFF}, 80, "The EEPROM read back differs from the image written (1 bytes): 0x0FF"},
                 {true, {0, 1, 2, 3, 0x10}, 30, "写入后读回的EEPROM数据与写入的不同 (5 个字节): 0x000-0x003, 0x010"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.szStart);
        if (c.bChinese)
            m_pForm->OnPanel1Click();
        LoadImage(ImageWithVid(256, 0x2468));
        m_Dialogs.ClearShown();
        QTimer spoiler;
        QObject::connect(&spoiler, &QTimer::timeout, [&] {
            if (Find<QProgressBar>("WriteProgressBar")->value() < c.nAtBar)
                return;
            for (uint32_t a : c.vSpoilt)
                Eeprom().Poke(a, uint8_t(~Eeprom().Peek(a)));
            spoiler.stop();
        });
        spoiler.start(0);
        m_Dialogs.AnswerBox(MSGBOX_OK);
        Click("WriteEEPROMBitBtn");
        spoiler.stop();

        ASSERT_EQ(m_Dialogs.BoxTexts().size(), 1u);
        EXPECT_EQ(m_Dialogs.BoxTexts()[0], QString::fromUtf8(c.szStart));
        EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kRed);
    }
}

TEST_F(Transfers, AWriteBacksUpTheEepromFirstAndSaysWhere)
{
    std::vector<uint8_t> before(512);
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = uint8_t(i * 7 + 3);
    Eeprom().SetContent(before.data(), before.size());
    LoadImage(ImageWithVid(512, 0x2468));
    Click("WriteEEPROMBitBtn");

    EXPECT_TRUE(m_Dialogs.BoxTexts().empty());
    EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kGreen);
    const QString backup = m_pForm->LastBackup();
    ASSERT_FALSE(backup.isEmpty());
    EXPECT_TRUE(backup.startsWith(PathIn("backups"))) << backup.toStdString();
    EXPECT_TRUE(backup.endsWith(QStringLiteral("_3A70-4620_24C04.bin"))) << backup.toStdString();
    EXPECT_EQ(ReadBytes(backup), before) << "the backup holds what the board held";
    EXPECT_EQ(Find<QLabel>("StatusLabel")->toolTip(), QStringLiteral("EEPROM backup saved to ") + backup);
    EXPECT_EQ(EepromBytes(512)[0x18], 0x68) << "and then the image was written";
}

// The backup cannot be had: its file cannot be saved, or the chip fails while the
// backup is read (the bytes read so far are no backup). Either way not a byte is
// written and no backup file is left.
TEST_F(Transfers, WithoutABackupNothingIsWritten)
{
    struct CASE {
        const char* szName;
        bool bChipFails;  // false: the backup folder cannot be made
        const char* szReason;
    } cases[] = {{"the backup folder cannot be made", false, ""},
                 {"the chip fails during the backup read", true, "the EEPROM could not be read (code "}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.szName);
        Eeprom().Fill(0x5A);
        LoadImage(ImageWithVid(256, 0x2468));
        m_Dialogs.ClearShown();
        // A file where the backup folder would be: it cannot be made.
        if (!c.bChipFails)
            WriteBytes(PathIn("blocked"), {1});
        const std::string backups = c.bChipFails ? m_Dir.File("backups") : PathIn("blocked").toStdString() + "/backups";
        m_pForm->SetBackupDirectory(backups);
        // Well into the backup read, the chip refuses one input report; it answers
        // again from the next one on, so a write after it would go through.
        QTimer refuser;
        bool bRefused = false;
        QObject::connect(&refuser, &QTimer::timeout, [&] {
            if (Find<QProgressBar>("ReadWriteProgressBar")->value() < 30)
                return;
            refuser.stop();
            m_pBackend->RefuseReportAt(m_nChip, VTQ_SIM::SIM_DIRECTION::kIn, 1);
            bRefused = true;
        });
        if (c.bChipFails)
            refuser.start(0);
        m_pBackend->ClearRecords();
        m_Dialogs.AnswerBox(MSGBOX_OK);
        Click("WriteEEPROMBitBtn");
        refuser.stop();

        EXPECT_EQ(bRefused, c.bChipFails);
        EXPECT_EQ(EepromBytes(256), std::vector<uint8_t>(256, 0x5A)) << "not a byte written";
        EXPECT_TRUE(!std::filesystem::exists(backups) || std::filesystem::is_empty(backups)) << "no backup file";
        ASSERT_EQ(m_Dialogs.BoxTexts().size(), 1u);
        EXPECT_TRUE(m_Dialogs.BoxTexts()[0].startsWith(
            QStringLiteral("The backup of the EEPROM could not be saved, so nothing was written: ") +
            QLatin1String(c.szReason)))
            << m_Dialogs.BoxTexts()[0].toStdString();
        EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kRed);
        EXPECT_TRUE(Find<QLabel>("StatusLabel")->toolTip().startsWith(QStringLiteral("The backup of the EEPROM")));
        EXPECT_TRUE(Button("WriteEEPROMBitBtn")->isEnabled());
        EXPECT_TRUE(Edit("VIDEdit")->isEnabled());
    }
}

// A backup read that fails at the chip's preparation shows the register boxes the
// write's preparation shows, then why nothing was written; no report of the write goes out.
TEST_F(Transfers, ABackupReadThatFailsAtThePreparationShowsItsRegisterBoxesThenWhy)
{
    LoadImage(ImageWithVid(256, 0x2468));
    const std::vector<uint8_t> before = EepromBytes(256);
    m_pBackend->RefuseReportAt(m_nChip, VTQ_SIM::SIM_DIRECTION::kOut, 1, true);
    const std::vector<QString> expected = {
        QStringLiteral("GetChipInformation Fail!"),
        QStringLiteral("SetRegisterData(Address1=0100,btData1[0]=01) Fail!"),
        QStringLiteral("SetRegisterData(Address2=0111,btData2[0]=0x20) Fail!"),
        QStringLiteral("GetChipInformation Fail!"),
        QStringLiteral("GetRegisterData(Address1=0100,Enable=00) Fail!"),
        QStringLiteral("GetRegisterData(Address2=0111,Speed=00) Fail!"),
        QStringLiteral("The backup of the EEPROM could not be saved, so nothing was written: the EEPROM could not be "
                       "read (code 2001)"),
    };
    for (size_t i = 0; i < expected.size(); ++i)
        m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("WriteEEPROMBitBtn");
    EXPECT_EQ(m_Dialogs.BoxTexts(), expected);
    EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kRed);
    EXPECT_EQ(EepromBytes(256), before);
}

// Two boards of one pair: the list names each board's place, and the pick addresses
// that board for the read and for the write with its backup.
class SharedPair : public Transfers {
protected:
    void PlugChips() override
    {
        m_nChip = AddChip(kVid, kPid, VTQ_SIM::kReportType2, kEepromSize);
        m_nOther = AddChip(kVid, kPid, VTQ_SIM::kReportType2, kEepromSize);
    }
    VTQ_SIM::CSimEeprom& Other() { return m_pBackend->Chip(m_nOther)->Eeprom(); }
    VTQ_SIM::SimDeviceId m_nOther = VTQ_SIM::kNoSimDevice;
};

TEST_F(SharedPair, TheListNamesEachBoardAndThePickAddressesIt)
{
    const std::vector<uint8_t> first = ImageWithVid(256, 0x1111);
    const std::vector<uint8_t> second = ImageWithVid(256, 0x2222);
    Eeprom().SetContent(first.data(), first.size());
    Other().SetContent(second.data(), second.size());
    const std::string place = m_pBackend->PlaceOf(m_nOther);
    ASSERT_EQ(List("VIDPIDComboBox")->count(), 2);
    EXPECT_EQ(
        List("VIDPIDComboBox")->itemText(0),
        QStringLiteral("VID = 0x3A70, PID = 0x4620 (%1)").arg(QString::fromStdString(m_pBackend->PlaceOf(m_nChip))));
    EXPECT_EQ(List("VIDPIDComboBox")->itemText(1),
              QStringLiteral("VID = 0x3A70, PID = 0x4620 (%1)").arg(QString::fromStdString(place)));

    PickItem("VIDPIDComboBox", 1);
    EXPECT_EQ(m_pForm->SelectedPlace(), place);
    AnswerSizePrompt(0);
    m_Dialogs.AnswerBox(MSGBOX_OK);
    Click("ReadEEPROMBitBtn");
    EXPECT_EQ(Edit("VIDEdit")->text(), QStringLiteral("2222")) << "the picked board was read";

    // The write goes to the picked board only, and its backup names that board.
    Click("WriteEEPROMBitBtn");
    EXPECT_EQ(Edit("WriteEEPROMPercentEdit")->text(), QStringLiteral("Done"));
    EXPECT_EQ(BoxColour("WriteEEPROMPercentEdit"), kGreen);
    for (uint32_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(Eeprom().Peek(i), first[i]) << "the other board was written at " << i;
    EXPECT_NE(m_pForm->LastBackup().toStdString().find(place.substr(place.find(':') + 1)), std::string::npos)
        << m_pForm->LastBackup().toStdString();
    EXPECT_EQ(m_pForm->SelectedPlace(), place) << "the pick stays";
}

}  // namespace
}  // namespace VTQ_TEST
