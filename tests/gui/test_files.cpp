// Loading and saving image files through the dialogs.
#include <QDir>
#include <QRegularExpression>
#include <filesystem>

#include "WindowFixture.h"
#include "common/MsgTable.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::MSGBOX_CANCEL;
using VTQ_APP::MSGBOX_OK;

// Filter numbers count from 1, in the order of the filter string: BIN first, HEX second.
constexpr int kBinFilter = 1;
constexpr int kHexFilter = 2;

// These tests go through the real load and save buttons, with the scripted dialogs supplying the
// path and the answers, and then compare the files on disk with the form's state.
class Files : public CWindowTest {
protected:
    // Saves through the save dialog, answering the boxes that follow it with `boxes`.
    void Save(const QString& path, int filter, std::initializer_list<int> boxes = {})
    {
        // All answers must be queued before the click, because the save dialog and each box after
        // it are handled inside that one click. The boxes take their answers in the order given.
        m_Dialogs.AnswerSave(path, filter);
        for (int answer : boxes)
            m_Dialogs.AnswerBox(answer);
        Click("WriteFileBitBtn");
    }
    std::vector<uint8_t> Image512WithVid(uint16_t vid) const
    {
        std::vector<uint8_t> image = DefaultImage(512);
        // The VID is stored low byte first: 0x1234 puts 0x34 at 0x18 and 0x12 at 0x19.
        image[0x18] = uint8_t(vid & 0xFF);
        image[0x19] = uint8_t(vid >> 8);
        return image;
    }
};

TEST_F(Files, ABinFileLoadsAndSavesBackUnchanged)
{
    const std::vector<uint8_t> image = Image512WithVid(0x1234);
    const QString path = LoadImage(image);
    ASSERT_FALSE(m_Dialogs.Shown().empty());
    // This refers to an entry in the dialog list, so it is read before ClearShown() empties that
    // list further down.
    const SHOWN_DIALOG& open = m_Dialogs.Shown().front();
    EXPECT_EQ(open.nKind, DIALOG_KIND::kOpenFile);
    EXPECT_EQ(open.Request.strFilter, QStringLiteral("BIN file(*.bin)|*.bin|HEX file(*.hex)|*.hex"));
    EXPECT_EQ(open.Request.strInitialDir, QDir::currentPath());
    EXPECT_TRUE(m_Dialogs.BoxTexts().empty());

    EXPECT_EQ(Edit("LoadFileEdit")->text(), path);
    EXPECT_EQ(Edit("ReadFileSizeEdit")->text(), QStringLiteral("24C04"));
    // 512 bytes is the capacity of a 24C04, so image size and chip size agree here. They differ
    // for the odd size in the next test.
    EXPECT_EQ(State().m_dwImageSize, 512u);
    EXPECT_EQ(State().m_dwReadRomSize, 512u);
    EXPECT_EQ(Edit("VIDEdit")->text(), QStringLiteral("1234"));

    m_Dialogs.ClearShown();
    const QString out = PathIn("copy");
    // The path is given without an extension, so the file written and the path shown must both
    // have ".bin" added.
    Save(out, kBinFilter);
    const SHOWN_DIALOG& save = m_Dialogs.Shown().front();
    EXPECT_EQ(save.Request.strFilter, QStringLiteral("BIN files(*.bin)|*.bin|HEX files(*.hex)|*.hex"));
    // The suggested name carries the IDs and the size of the loaded image. Its last eight digits
    // are matched by pattern, so the test is not tied to one fixed value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^VTQ4620-VID=1234-PID=4620-24C04-20[0-9]{6}$"))
                    .match(save.Request.strFileName)
                    .hasMatch())
        << save.Request.strFileName.toStdString();
    EXPECT_EQ(Edit("WriteFileEdit")->text(), out + QStringLiteral(".bin"));
    EXPECT_EQ(ReadBytes(out + QStringLiteral(".bin")), image);
}

TEST_F(Files, AnOddSizedBinKeepsItsLength)
{
    LoadImage(DefaultImage(300));
    EXPECT_EQ(State().m_dwImageSize, 300u);
    // 300 bytes fits no chip size, so the chip size is taken as 256 while the image size stays
    // 300. Saving goes by the image size; going by the chip size would lose the last 44 bytes.
    EXPECT_EQ(State().m_dwReadRomSize, 256u);
    for (const char* box : {"ReadFileSizeEdit", "ReadRomSizeEdit"})
        EXPECT_EQ(Edit(box)->text(), QStringLiteral("300 B")) << box << ": what a write would move";
    Save(PathIn("odd.bin"), kBinFilter);
    EXPECT_EQ(ReadBytes(PathIn("odd.bin")).size(), 300u);
}

TEST_F(Files, AHexFileLoadsInAnyCaseAndSavesAsTheToolWritesIt)
{
    // Lower and upper case, blanks and line ends between the digits.
    const std::vector<uint8_t> image = DefaultImage(256);
    std::string text;
    char digits[8];
    for (size_t i = 0; i < image.size(); ++i) {
        // Even bytes are upper case with nothing after them, odd ones lower case with a blank and
        // a line end. The longest piece is five characters and its zero, which fits the buffer of
        // eight.
        std::snprintf(digits, sizeof(digits), i % 2 ? "%.2x \r\n" : "%.2X", image[i]);
        text += digits;
    }
    // The text has 513 digits. The loader pairs them up, so the last one has no partner and the
    // image is still 256 bytes.
    WriteText(PathIn("mixed.hex"), text + "F");  // an odd last digit is dropped
    m_Dialogs.AnswerOpen(PathIn("mixed.hex"));
    Click("LoadFileBitBtn");
    EXPECT_TRUE(m_Dialogs.BoxTexts().empty());
    EXPECT_EQ(State().m_dwImageSize, 256u);
    EXPECT_EQ(std::vector<uint8_t>(State().m_btLoadBuf, State().m_btLoadBuf + 256), image);

    Save(PathIn("out"), kHexFilter);
    const std::vector<uint8_t> saved = ReadBytes(PathIn("out.hex"));
    // The saved form takes three characters for each byte, 256 * 3 = 768, whatever the layout of
    // the file that was loaded.
    EXPECT_EQ(saved.size(), 768u);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), HexText(image));
}

TEST_F(Files, TheChosenFilterAddsItsExtensionUnlessTheNameEndsInIt)
{
    LoadImage(DefaultImage(256));
    struct CASE {
        const char* szChosen;
        int nFilter;
        const char* szWritten;
    } cases[] = {
        {"a", kBinFilter, "a.bin"}, {"b.hex", kBinFilter, "b.hex.bin"}, {"c.BIN", kBinFilter, "c.BIN"},
        {"d", kHexFilter, "d.hex"}, {"e.HEX", kHexFilter, "e.HEX"},     {"f.bin", kHexFilter, "f.bin.hex"},
    };
    for (const CASE& c : cases) {
        Save(PathIn(c.szChosen), c.nFilter);
        EXPECT_TRUE(std::filesystem::exists(m_Dir.File(c.szWritten))) << c.szChosen << " -> " << c.szWritten;
        EXPECT_EQ(Edit("WriteFileEdit")->text(), PathIn(c.szWritten));
    }
}

TEST_F(Files, AnExistingFileIsOverwrittenOnlyAfterOk)
{
    LoadImage(Image512WithVid(0x1234));
    const QString target = PathIn("target.bin");
    WriteText(target, "old");

    // After Cancel the old three bytes must still be there, which shows that the target is not
    // opened or emptied before the question is answered.
    Save(target, kBinFilter, {MSGBOX_CANCEL});
    EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Whether to overwrite the file ?")});
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(Edit("WriteFileEdit")->text().isEmpty());

    Save(target, kBinFilter, {MSGBOX_OK});
    EXPECT_EQ(ReadBytes(target).size(), 512u);
    EXPECT_EQ(Edit("WriteFileEdit")->text(), target);
}

TEST_F(Files, ASaveThatCannotWriteSaysSoAndShowsNoPath)
{
    LoadImage(DefaultImage(256));
    Save(PathIn("no-such-dir/x.bin"), kBinFilter, {MSGBOX_OK});
    // Message 42, then the reason.
    ASSERT_EQ(m_Dialogs.BoxTexts().size(), 1u);
    // Only the start and the end of the message are compared, because the directory named between
    // them belongs to the test's temporary place.
    EXPECT_TRUE(m_Dialogs.BoxTexts()[0].startsWith(QStringLiteral("write fail\ncannot create a file in ")))
        << m_Dialogs.BoxTexts()[0].toStdString();
    EXPECT_TRUE(m_Dialogs.BoxTexts()[0].endsWith(QStringLiteral("No such file or directory")));
    EXPECT_TRUE(Edit("WriteFileEdit")->text().isEmpty());

    // A directory in the way: asked to overwrite, then it cannot be created.
    std::filesystem::create_directory(m_Dir.File("taken.hex"));
    m_Dialogs.ClearShown();
    Save(PathIn("taken.hex"), kHexFilter, {MSGBOX_OK, MSGBOX_OK});
    EXPECT_EQ(m_Dialogs.BoxTexts(), (std::vector<QString>{QStringLiteral("Whether to overwrite the file ?"),
                                                          QStringLiteral("write fail\na directory has that name")}));
    EXPECT_TRUE(Edit("WriteFileEdit")->text().isEmpty());
    // A failed save leaves the button enabled, so the user can try another place.
    EXPECT_TRUE(Button("WriteFileBitBtn")->isEnabled());
}

TEST_F(Files, FilesThatCannotBeTakenLeaveTheImageAsItWas)
{
    // 2049 is one byte more than 2048. The hex file holds the same number of bytes as text, so it
    // is refused by its decoded size. The text file holds a good image under an extension that is
    // not accepted, and the last name was never created.
    WriteBytes(PathIn("big.bin"), std::vector<uint8_t>(2049, 0xC7));
    WriteText(PathIn("big.hex"), HexText(std::vector<uint8_t>(2049, 0xC7)));
    WriteBytes(PathIn("image.txt"), DefaultImage(256));
    const char* names[] = {"big.bin", "big.hex", "image.txt", "gone.bin"};
    for (const char* name : names) {
        m_Dialogs.ClearShown();
        m_Dialogs.AnswerOpen(PathIn(name));
        m_Dialogs.AnswerBox(MSGBOX_OK);
        Click("LoadFileBitBtn");
        EXPECT_EQ(m_Dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("Load File fail")}) << name;
        // Nothing was loaded before, so these are the form's starting values. A loader that set
        // the size or the path before it had accepted the file would fail here.
        EXPECT_EQ(State().m_dwImageSize, 256u) << name;
        EXPECT_EQ(Edit("ReadFileSizeEdit")->text(), QStringLiteral("24C02")) << name;
        EXPECT_TRUE(Edit("LoadFileEdit")->text().isEmpty()) << name;
        EXPECT_TRUE(Edit("VIDEdit")->isReadOnly()) << name << ": the editor stays locked";
    }
}

TEST_F(Files, TheExtensionDecidesTheTypeNotTheDirectory)
{
    // The directory's name ends in ".bin". Looking for that text anywhere in the path would load
    // the hex digits as raw bytes and give a wrong size and VID.
    std::filesystem::create_directory(m_Dir.File("images.bin"));
    const QString path = PathIn("images.bin/a.hex");
    WriteText(path, HexText(Image512WithVid(0xBEEF)));
    m_Dialogs.AnswerOpen(path);
    Click("LoadFileBitBtn");
    EXPECT_TRUE(m_Dialogs.BoxTexts().empty());
    EXPECT_EQ(State().m_dwImageSize, 512u);
    EXPECT_EQ(Edit("VIDEdit")->text(), QStringLiteral("BEEF"));
}

TEST_F(Files, CancellingTheOpenDialogKeepsTheImageAndAllowsSaving)
{
    // Cancel raises no error, and saving is allowed although no file has been loaded. The editor
    // stays locked, as only a loaded image opens it.
    m_Dialogs.CancelOpen();
    Click("LoadFileBitBtn");
    EXPECT_TRUE(Button("WriteFileBitBtn")->isEnabled());
    EXPECT_TRUE(Button("LoadFileBitBtn")->isEnabled());
    EXPECT_FALSE(Button("WriteEEPROMBitBtn")->isEnabled()) << "no chip attached";
    EXPECT_TRUE(Edit("LoadFileEdit")->text().isEmpty());
    EXPECT_TRUE(Edit("VIDEdit")->isReadOnly());
}

TEST_F(Files, AnImageWithoutTheSignatureIsTakenButNotShown)
{
    // A good image goes first, so that the boxes show 1234 and a wrong refresh by the second load
    // can be seen.
    LoadImage(Image512WithVid(0x1234));
    std::vector<uint8_t> image = Image512WithVid(0x4321);
    // Clearing the first byte is enough to break the signature. The rest of the image, with VID
    // 0x4321, stays readable.
    image[0] = 0x00;
    m_Dialogs.ClearShown();
    m_Dialogs.AnswerOpen(PathIn("foreign.bin"));
    m_Dialogs.AnswerBox(MSGBOX_OK);
    WriteBytes(PathIn("foreign.bin"), image);
    Click("LoadFileBitBtn");
    EXPECT_EQ(m_Dialogs.BoxTexts(),
              std::vector<QString>{QStringLiteral("Not VTQ bin code,Please select other bin code")});
    // The record and the boxes differ on purpose here: the record already holds the new image,
    // while the display still shows the one before it.
    EXPECT_EQ(Record().wVID, 0x4321);
    EXPECT_EQ(Edit("VIDEdit")->text(), QStringLiteral("1234"));
}

}  // namespace
}  // namespace VTQ_TEST
