#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "image/RomDataMgr.h"

using namespace VTQ_CLI_TEST;

namespace {

class CliOffline : public ::testing::Test {
protected:
    nlohmann::json ShowJson(const std::string& file)
    {
        const RUN run = m_Box.Run({"show", file, "--json"});
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        return nlohmann::json::parse(run.strOut, nullptr, false);
    }

    std::vector<uint8_t> DefaultBytes() const
    {
        const uint8_t* p = VTQ_IMAGE::GetDefaultImage();
        return {p, p + 256};
    }

    CCliSandbox m_Box;
};

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST_F(CliOffline, NewWritesTheDefaultImageFilledToTheSize)
{
    RUN run = m_Box.Run({"new", "-o", "d.bin"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(m_Box.Read("d.bin"), DefaultBytes());

    run = m_Box.Run({"new", "-o", "d8.bin", "--size", "24C08"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    std::vector<uint8_t> expected = DefaultBytes();
    expected.resize(1024, 0xFF);
    EXPECT_EQ(m_Box.Read("d8.bin"), expected);
}

TEST_F(CliOffline, NewRefusesToReplaceAFileUnlessForced)
{
    m_Box.Write("d.bin", {1, 2, 3});
    RUN run = m_Box.Run({"new", "-o", "d.bin"});
    EXPECT_EQ(run.nExit, 5);
    EXPECT_EQ(Lines(run.strErr), 1u);
    EXPECT_NE(run.strErr.find("--force"), std::string::npos);
    EXPECT_EQ(m_Box.Read("d.bin"), (std::vector<uint8_t>{1, 2, 3}));
    run = m_Box.Run({"new", "-o", "d.bin", "--force"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_EQ(m_Box.Read("d.bin"), DefaultBytes());
}

TEST_F(CliOffline, ShowPrintsTheDefaultValuesAsTheEditorShowsThem)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0);
    const RUN run = m_Box.Run({"show", "d.bin"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    char szVid[16];
    std::snprintf(szVid, sizeof szVid, "0x%.4X", static_cast<unsigned>(VTQ_DEFAULT_VID));
    for (const std::string& expected :
         {std::string(szVid), std::string("0x4620"), std::string("000000000000 (disabled)"),
          std::string("\"USB PnP Audio Device(EEPROM)\" (enabled)"),
          std::string("\"Vantor Quell Audio Co.,Ltd.\" (disabled)"), std::string("-7.5 dB (code 53)"),
          std::string("12.75 dB (code 40)"), std::string("-46.5 dB (code 1)"), std::string("0 dB (index 53)"),
          std::string("Speaker (0x0301)"), std::string("Mic (0x0201)"),
          std::string("0.0 dB (codes A=1 B=4 C=2, step 64)"), std::string("max 42.0 dB, min 16.5 dB"),
          std::string("256 bytes (24C02)")})
        EXPECT_NE(run.strOut.find(expected), std::string::npos) << expected << "\n" << run.strOut;
    EXPECT_EQ(run.strErr, "");
}

TEST_F(CliOffline, ShowJsonKeysAreTheRecordFieldNames)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.hex"}).nExit, 0);
    const nlohmann::json j = ShowJson("d.hex");
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["record"]["wVID"], VTQ_DEFAULT_VID);
    EXPECT_EQ(j["record"]["wPID"], 0x4620);
    EXPECT_EQ(j["record"]["btSignature"], 0xC7);
    EXPECT_EQ(j["record"]["btPlayVolume"], 53);
    EXPECT_EQ(j["record"]["btRecordVolume"], 40);
    EXPECT_EQ(j["record"]["btMixerVolume"], 1);
    EXPECT_EQ(j["record"]["btMaxPowerGain"], 53);
    EXPECT_EQ(j["record"]["btHpfR"], 0);
    EXPECT_EQ(j["record"]["btHpfL"], 1);
    EXPECT_EQ(j["record"]["btGainB"], 4);
    EXPECT_EQ(j["record"]["szProduct"], "USB PnP Audio Device(EEPROM)");
    EXPECT_EQ(j["record"]["szManufacturer"], "Vantor Quell Audio Co.,Ltd.");
    EXPECT_EQ(j["values"]["serial"], "000000000000");
    EXPECT_EQ(j["record"]["btSerial"].size(), 6u);
    EXPECT_EQ(j["image_bytes"], 256);
    EXPECT_EQ(j["banks"]["agc_ir"]["present"], false);
    EXPECT_EQ(j["banks"]["eq_extern"]["offset"], 0x100);
}

TEST_F(CliOffline, ShowTakesAnImageWithABadSignatureWithAWarning)
{
    std::vector<uint8_t> image = DefaultBytes();
    image[0] = 0x00;
    m_Box.Write("bad.bin", image);
    const RUN run = m_Box.Run({"show", "bad.bin"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_NE(run.strErr.find("Not VTQ bin code,Please select other bin code"), std::string::npos);
    EXPECT_EQ(Lines(run.strErr), 1u);
    EXPECT_NE(run.strOut.find("not valid"), std::string::npos);
}

TEST_F(CliOffline, ShowListsTheBanksOfAnImage)
{
    std::vector<uint8_t> image = DefaultBytes();
    image.resize(512, 0xFF);
    image[0x8F] = 0x90;
    std::fill(image.begin() + 0x100, image.begin() + 0x120, 0x00);
    image[0x100 + 11] = 0x0B;  // NEC IR GPO number
    image[0x100 + 30] = 0x01;  // IR enable
    image[0x100 + 31] = 0xFF;
    m_Box.Write("agc.bin", image);
    const nlohmann::json j = ShowJson("agc.bin");
    EXPECT_EQ(j["banks"]["agc_ir"]["present"], true);
    EXPECT_EQ(j["banks"]["agc_ir"]["ir_enable"], true);
    EXPECT_EQ(j["banks"]["agc_ir"]["nec_ir_gpo_number"], 11);
    EXPECT_EQ(j["banks"]["i2c_initial"]["count"], 0);
    const RUN run = m_Box.Run({"show", "agc.bin"});
    EXPECT_NE(run.strOut.find("present, IR enabled, NEC IR GPO number B"), std::string::npos) << run.strOut;
}

TEST_F(CliOffline, ConvertBinToHexAndBackGivesTheSameBytes)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin", "--size", "24C04"}).nExit, 0);
    RUN run = m_Box.Run({"convert", "d.bin", "d.hex"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    const std::vector<uint8_t> hex = m_Box.Read("d.hex");
    ASSERT_EQ(hex.size(), 3u * 512);
    EXPECT_EQ(std::string(hex.begin(), hex.begin() + 6), "C7\r61\r");
    run = m_Box.Run({"convert", "d.hex", "back.BIN"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(m_Box.Read("back.BIN"), m_Box.Read("d.bin"));
}

// A change of format only: bytes that the encoder would rewrite (0x8E, the string
// area, an image of no EEPROM size, no signature at all) go across as they are.
TEST_F(CliOffline, ConvertKeepsEveryByteAsItIs)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0);
    std::vector<uint8_t> odd = m_Box.Read("d.bin");
    odd.resize(300, 0x00);
    odd[0x8E] ^= 0x55;
    for (size_t i = 0x40; i < 0x80; ++i)
        odd[i] = static_cast<uint8_t>(i * 7);
    m_Box.Write("odd.bin", odd);
    std::vector<uint8_t> noise(256);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 31 + 3);
    m_Box.Write("noise.bin", noise);
    for (const auto& [name, bytes] : {std::pair{"odd", odd}, std::pair{"noise", noise}}) {
        const std::string bin = std::string(name) + ".bin", hex = std::string(name) + ".hex",
                          back = std::string(name) + "-back.bin";
        ASSERT_EQ(m_Box.Run({"convert", bin, hex}).nExit, 0) << name;
        ASSERT_EQ(m_Box.Run({"convert", hex, back}).nExit, 0) << name;
        EXPECT_EQ(m_Box.Read(back), bytes) << name;
        EXPECT_EQ(m_Box.Read(hex).size(), 3 * bytes.size()) << name;
    }
}

// Files that are no regular file are refused at once (never waited on); a failed
// save leaves the old file whole.
TEST_F(CliOffline, ReadersRefuseWhatIsNoFileWithoutWaiting)
{
    if (!VTQ_TEST::kHasFifosAndDevices)
        GTEST_SKIP() << "no FIFOs and no /dev/zero " << VTQ_TEST::kSystemWords;
    ASSERT_TRUE(VTQ_TEST::MakeFifo(m_Box.File("fifo.hex")));
    ASSERT_TRUE(VTQ_TEST::MakeSymlink("/dev/zero", m_Box.File("zero.hex")));
    for (const char* name : {"fifo.hex", "zero.hex"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"show", name}, std::vector<std::string>{"convert", name, "o.bin"}}) {
            const RUN run = m_Box.Run(args);
            EXPECT_EQ(run.nExit, 2) << name;
            EXPECT_NE(run.strErr.find("not a regular file"), std::string::npos) << run.strErr;
        }
    }
    std::string nul(100000, '\0');
    m_Box.Write("zeros.hex", std::vector<uint8_t>(nul.begin(), nul.end()));
    const RUN run = m_Box.Run({"show", "zeros.hex"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("far more text"), std::string::npos) << run.strErr;
}

TEST_F(CliOffline, DiffExitCodesAndReport)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "a.bin"}).nExit, 0);
    ASSERT_EQ(m_Box.Run({"new", "-o", "a.hex"}).nExit, 0);
    RUN run = m_Box.Run({"diff", "a.bin", "a.hex"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_EQ(run.strOut, "");

    ASSERT_EQ(m_Box.Run({"set", "a.bin", "-o", "b.bin", "--pid", "1234"}).nExit, 0);
    run = m_Box.Run({"diff", "a.bin", "b.bin"});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strOut.find("wPID: 0x4620 -> 0x1234"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("0x01A-0x01B (2 bytes)"), std::string::npos) << run.strOut;

    run = m_Box.Run({"diff", "a.bin", "missing.bin"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(Lines(run.strErr), 1u);
}

TEST_F(CliOffline, SetEditsTheFieldsTheEditorCanChange)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin", "--size", "24C04"}).nExit, 0);
    const RUN run = m_Box.Run({"set",
                               "d.bin",
                               "-o",
                               "e.hex",
                               "--vid",
                               "1a3",
                               "--pid",
                               "0xBEEF",
                               "--serial",
                               "123",
                               "--serial-enable",
                               "1",
                               "--product",
                               "Desk Mic",
                               "--manufacturer",
                               "",
                               "--play-volume",
                               "-0.75",
                               "--monitor-volume",
                               "-47.25 dB",
                               "--record-volume",
                               "-4.5",
                               "--headphone-power",
                               "Mute",
                               "--monitor-mute",
                               "0",
                               "--mic-boost-control",
                               "1",
                               "--mic-boost-default",
                               "0",
                               "--hpf-r",
                               "1",
                               "--hpf-l",
                               "0",
                               "--play-device",
                               "Headphone",
                               "--record-device",
                               "headset",
                               "--record-gain",
                               "-2.8"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    const nlohmann::json j = ShowJson("e.hex");
    EXPECT_EQ(j["record"]["wVID"], 0x01A3);
    EXPECT_EQ(j["record"]["wPID"], 0xBEEF);
    EXPECT_EQ(j["values"]["serial"], "000000000123");
    EXPECT_EQ(j["record"]["btSerialEnable"], 1);
    EXPECT_EQ(j["record"]["szProduct"], "Desk Mic");
    EXPECT_EQ(j["record"]["btProductLen"], 9);
    EXPECT_EQ(j["record"]["szManufacturer"], "");
    EXPECT_EQ(j["record"]["btManufacturerEnable"], 0);  // an empty text unticks its box
    EXPECT_EQ(j["record"]["btPlayVolume"], 62);
    EXPECT_EQ(j["record"]["btMixerVolume"], 0);
    EXPECT_EQ(j["record"]["btRecordVolume"], 0);
    EXPECT_EQ(j["record"]["btMaxPowerGain"], 0);
    EXPECT_EQ(j["record"]["btMonitorMute"], 0);
    EXPECT_EQ(j["record"]["btMicBoostControl"], 1);
    EXPECT_EQ(j["record"]["btMicBoostDefault"], 0);
    EXPECT_EQ(j["record"]["btHpfR"], 1);
    EXPECT_EQ(j["record"]["btHpfL"], 0);
    EXPECT_EQ(j["record"]["btPlayTermType"], 3);
    EXPECT_EQ(j["record"]["btPlayTermSubType"], 2);
    EXPECT_EQ(j["record"]["btRecTermType"], 4);
    EXPECT_EQ(j["record"]["btRec2TermType"], 4);  // record headset sets the second input pair too
    EXPECT_EQ(j["record"]["btRec2TermSubType"], 2);
    EXPECT_EQ(j["record"]["btGainA"], 0);
    EXPECT_EQ(j["record"]["btGainB"], 1);
    EXPECT_EQ(j["record"]["btGainC"], 0);
    EXPECT_EQ(j["image_bytes"], 512);
}

TEST_F(CliOffline, SetWithCodesAndIndexes)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0);
    const RUN run = m_Box.Run({"set", "d.bin", "-o", "e.bin", "--play-volume-code", "7", "--record-volume-code", "61",
                               "--record-gain-index", "0", "--headphone-power", "-62.4", "--serial", "ABCDEF012345"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    const nlohmann::json j = ShowJson("e.bin");
    EXPECT_EQ(j["record"]["btPlayVolume"], 7);
    EXPECT_EQ(j["record"]["btRecordVolume"], 61);
    EXPECT_EQ(j["record"]["btGainA"], 3);
    EXPECT_EQ(j["record"]["btGainB"], 2);
    EXPECT_EQ(j["record"]["btGainC"], 4);
    EXPECT_EQ(j["record"]["btMaxPowerGain"], 1);
    EXPECT_EQ(j["values"]["serial"], "ABCDEF012345");
    EXPECT_EQ(m_Box.Read("e.bin").size(), 256u);
}

// The device names are taken in any case, as the option's check accepts them.
TEST_F(CliOffline, SetDeviceNamesAreCaseBlind)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0);
    struct CASE {
        const char* pszOption;
        const char* pszName;
        const char* pszTypeKey;
        const char* pszSubKey;
        int nType;
        int nSub;
    };
    const CASE cases[] = {
        {"--play-device", "HEADSET", "btPlayTermType", "btPlayTermSubType", 4, 2},
        {"--play-device", "Speaker", "btPlayTermType", "btPlayTermSubType", 3, 1},
        {"--play-device", "HEADPHONE", "btPlayTermType", "btPlayTermSubType", 3, 2},
        {"--record-device", "Headset", "btRec2TermType", "btRec2TermSubType", 4, 2},
        {"--record-device", "MIC", "btRecTermType", "btRecTermSubType", 2, 1},
        {"--record-device", "Mic-Array", "btRecTermType", "btRecTermSubType", 2, 5},
    };
    for (const CASE& c : cases) {
        const RUN run = m_Box.Run({"set", "d.bin", "-o", "e.bin", "--force", c.pszOption, c.pszName});
        ASSERT_EQ(run.nExit, 0) << c.pszName << "\n" << run.strErr;
        const nlohmann::json j = ShowJson("e.bin");
        EXPECT_EQ(j["record"][c.pszTypeKey], c.nType) << c.pszOption << " " << c.pszName;
        EXPECT_EQ(j["record"][c.pszSubKey], c.nSub) << c.pszOption << " " << c.pszName;
    }
}

// Every bad input gives one line on stderr and a non-zero exit, and nothing is written.
TEST_F(CliOffline, BadInputIsRefusedWithoutWriting)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0);
    m_Box.Write("long.bin", std::vector<uint8_t>(2049, 0xC7));
    std::string longHex;
    for (int i = 0; i < 2049; ++i)
        longHex += "00\r";
    m_Box.Write("long.hex", std::vector<uint8_t>(longHex.begin(), longHex.end()));
    const std::vector<std::vector<std::string>> cases = {
        {"set", "missing.bin", "-o", "out.bin"},
        {"set", "d.txt", "-o", "out.bin"},
        {"set", "long.bin", "-o", "out.bin"},
        {"set", "long.hex", "-o", "out.bin"},
        {"set", "d.bin", "-o", "out.txt"},
        {"set", "d.bin", "-o", "out.bin", "--vid", "12G4"},
        {"set", "d.bin", "-o", "out.bin", "--vid", "12345"},
        {"set", "d.bin", "-o", "out.bin", "--serial", "1234567890ABC"},
        {"set", "d.bin", "-o", "out.bin", "--serial", "12 34"},
        {"set", "d.bin", "-o", "out.bin", "--play-volume", "-0.7"},
        {"set", "d.bin", "-o", "out.bin", "--play-volume", "-48"},
        {"set", "d.bin", "-o", "out.bin", "--play-volume-code", "64"},
        {"set", "d.bin", "-o", "out.bin", "--record-volume", "21.5"},
        {"set", "d.bin", "-o", "out.bin", "--headphone-power", "64"},
        {"set", "d.bin", "-o", "out.bin", "--headphone-power", "0.5 dB"},
        {"set", "d.bin", "-o", "out.bin", "--record-gain", "14"},
        {"set", "d.bin", "-o", "out.bin", "--record-gain-index", "86"},
        {"set", "d.bin", "-o", "out.bin", "--hpf-l", "2"},
        {"set", "d.bin", "-o", "out.bin", "--play-device", "tv"},
        {"set", "d.bin", "-o", "out.bin", "--product", "tab\there"},
        {"set", "d.bin", "-o", "out.bin", "--product", std::string(30, 'p')},  // 30 + 27 > 56
        {"set", "d.bin", "-o", "out.bin", "--play-volume", "0", "--play-volume-code", "3"},
        {"new", "-o", "out.bin", "--size", "24C32"},
        {"convert", "d.bin", "out.img"},
        {"show", "long.bin"},
        {"show"},
        {},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        const RUN run = m_Box.Run(args);
        EXPECT_EQ(run.nExit, 2) << line << "\n" << run.strErr;
        EXPECT_EQ(Lines(run.strErr), 1u) << line << "\n" << run.strErr;
        EXPECT_FALSE(m_Box.Exists("out.bin")) << line;
    }
}

TEST_F(CliOffline, SetRefusesStringsLongerThanTheAreaWithTheEditorsMessage)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0);
    // 29 + 27 characters fit exactly; one more does not.
    RUN run = m_Box.Run({"set", "d.bin", "-o", "e.bin", "--product", std::string(29, 'p')});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(ShowJson("e.bin")["record"]["szManufacturer"], "Vantor Quell Audio Co.,Ltd.");
    run = m_Box.Run({"set", "d.bin", "-o", "f.bin", "--product", std::string(30, 'p')});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(run.strErr,
              "vtq4620: Max Length is 56 (ProductString + ManufacturerString): the two strings hold 57 characters\n");
    EXPECT_FALSE(m_Box.Exists("f.bin"));
}

TEST_F(CliOffline, TraceCanFollowTheCommand)
{
    ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin", "--size", "24C04"}).nExit, 0);
    RUN run = m_Box.Run({"show", "d.bin", "--trace"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_NE(run.strErr.find("m_bReadAGCFromOutSide = 0"), std::string::npos) << run.strErr;
    run = m_Box.Run({"--trace", "new", "-o", "e.bin", "--size", "24C04"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_NE(run.strErr.find("nNotUsedSize = 256"), std::string::npos) << run.strErr;
    run = m_Box.Run({"show", "d.bin"});
    EXPECT_EQ(run.strErr, "");
}
