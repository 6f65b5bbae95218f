// What users of command-line tools expect, end to end on the built vtq4620: --version,
// help, suggestions for mistyped commands, --quiet and the --json document.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "CliRunner.h"
#include "common/Version.h"

using namespace VTQ_CLI_TEST;

namespace {

class CliConventions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0); }
    RUN Dev(std::vector<std::string> args) const
    {
        std::vector<std::string> all = {"--simulate=" + m_Box.File("bench"), "--read-pause", "0", "--write-pause", "4"};
        all.insert(all.end(), args.begin(), args.end());
        return m_Box.Run(all);
    }
    // The run's stdout as its one JSON document (checked to parse, whole).
    static nlohmann::json Doc(const RUN& run)
    {
        nlohmann::json j = nlohmann::json::parse(run.strOut, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << run.strOut;
        if (!j.is_discarded()) {
            EXPECT_EQ(j["exit_code"], run.nExit);
        }
        return j;
    }
    CCliSandbox m_Box;
};

TEST_F(CliConventions, VersionAndHelp)
{
    const RUN version = m_Box.Run({"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOut, std::string("vtq4620 ") + VTQ_COMMON::kVersionText + "\n");

    const RUN help = m_Box.Run({"help", "sim", "add"});
    EXPECT_EQ(help.nExit, 0) << help.strErr;
    EXPECT_NE(help.strOut.find("--report-type"), std::string::npos) << help.strOut;
    EXPECT_NE(m_Box.Run({"help"}).strOut.find("verify"), std::string::npos);
    EXPECT_EQ(m_Box.Run({"help", "nope"}).nExit, 2);
}

TEST_F(CliConventions, CompletionOffersTheTypesAfterEveryTypeOption)
{
    const RUN run = m_Box.Run({"completion", "bash"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("--size|--eeprom) COMPREPLY=($(compgen -W \"24C02 24C04 24C08 24C16\""),
              std::string::npos)
        << run.strOut;
}

TEST_F(CliConventions, AMistypedCommandGetsTheNearestName)
{
    struct CASE {
        std::vector<std::string> args;
        const char* pszMessage;
    } const cases[] = {
        {{"raed", "--size", "24C02"}, "vtq4620: unknown command 'raed'; did you mean 'read'?\n"},
        {{"--chip", "3A70:4620", "veirfy", "x.bin"}, "vtq4620: unknown command 'veirfy'; did you mean 'verify'?\n"},
        {{"--simulate", "bench", "sim", "lst"}, "vtq4620: unknown command 'lst'; did you mean 'list'?\n"},
        {{"frobnicate"}, "vtq4620: unknown command 'frobnicate' (see vtq4620 help)\n"},
    };
    for (const CASE& c : cases) {
        const RUN run = m_Box.Run(c.args);
        EXPECT_EQ(run.nExit, 2) << c.args[0];
        EXPECT_EQ(run.strErr, c.pszMessage);
    }
}

// A password in a word the parser did not expect (a connection string left unquoted)
// is never printed back, as text or in the JSON document.
TEST_F(CliConventions, AParseErrorNeverPrintsAPassword)
{
    for (const std::string& word : {std::string("password=s3cret"), std::string("postgresql://line:s3cret@db/p")}) {
        for (const bool bJson : {false, true}) {
            std::vector<std::string> args = {"report", "--db", "host=db", word};
            if (bJson)
                args.insert(args.begin(), "--json");
            const RUN run = m_Box.Run(args);
            EXPECT_EQ(run.nExit, 2) << word;
            EXPECT_EQ((run.strOut + run.strErr).find("s3cret"), std::string::npos) << run.strOut << run.strErr;
            EXPECT_NE(run.strErr.find("***"), std::string::npos) << run.strErr;
        }
    }
}

TEST_F(CliConventions, QuietSaysNothingAndTheExitCodeTells)
{
    ASSERT_EQ(Dev({"sim", "add"}).nExit, 0);
    const RUN write = Dev({"-q", "write", "d.bin", "--size", "24C02", "--no-backup"});
    EXPECT_EQ(write.nExit, 0) << write.strErr;
    EXPECT_EQ(write.strOut, "");
    EXPECT_EQ(write.strErr, "");
    const RUN read = Dev({"read", "--size", "24C02", "-o", "r.bin", "--quiet"});
    EXPECT_EQ(read.nExit, 0);
    EXPECT_EQ(read.strOut + read.strErr, "");
    EXPECT_EQ(m_Box.Read("r.bin"), m_Box.Read("d.bin"));
    // Failures still say why on stderr.
    const RUN missing = Dev({"-q", "verify", "none.bin"});
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_EQ(missing.strOut, "");
    EXPECT_NE(missing.strErr, "");
}

TEST_F(CliConventions, JsonDocumentsOfTheTransfers)
{
    ASSERT_EQ(Dev({"sim", "add", "--name", "a"}).nExit, 0);
    nlohmann::json j = Doc(Dev({"--json", "sim", "list"}));
    EXPECT_EQ(j["command"], "sim list");
    ASSERT_EQ(j["chips"].size(), 1u);
    EXPECT_EQ(j["chips"][0]["name"], "a");
    EXPECT_EQ(j["chips"][0]["eeprom"], "24C02");

    j = Doc(Dev({"write", "d.bin", "--size", "24C02", "--backup", "old.bin", "--json"}));
    EXPECT_EQ(j["command"], "write");
    EXPECT_EQ(j["result"], "ok");
    EXPECT_EQ(j["bytes"], 256);
    EXPECT_EQ(j["backup"]["result"], "ok");
    EXPECT_EQ(j["backup"]["file"], "old.bin");
    EXPECT_EQ(j["errors"].size(), 0u);

    j = Doc(Dev({"--json", "read", "--size", "24C02", "-o", "r.hex"}));
    EXPECT_EQ(j["result"], "ok");
    EXPECT_EQ(j["chip"], "3A70:4620");
    EXPECT_EQ(j["signature_valid"], true);

    // A mismatch names its ranges; exit 1 is in the document too.
    std::vector<uint8_t> other = m_Box.Read("d.bin");
    other[0x40] ^= 0xFF;
    other[0x41] ^= 0xFF;
    m_Box.Write("o.bin", other);
    const RUN verify = Dev({"--json", "verify", "o.bin"});
    EXPECT_EQ(verify.nExit, 1);
    j = Doc(verify);
    EXPECT_EQ(j["result"], "mismatch");
    EXPECT_EQ(j["mismatch"]["bytes"], 2);
    EXPECT_EQ(j["mismatch"]["ranges"][0]["first"], 0x40);

    const RUN diff = m_Box.Run({"--json", "diff", "d.bin", "o.bin"});
    EXPECT_EQ(diff.nExit, 1);
    j = Doc(diff);
    EXPECT_EQ(j["equal"], false);
    EXPECT_EQ(j["ranges"][0]["last"], 0x41);

    // A failing run is still one document, with its error.
    const RUN bad = Dev({"--json", "--chip", "1111:2222", "read", "--size", "24C02", "-o", "x.bin"});
    EXPECT_EQ(bad.nExit, 3);
    j = Doc(bad);
    EXPECT_GE(j["errors"].size(), 1u);
}

TEST_F(CliConventions, ShowJsonHasTheRecordAndDecodedValues)
{
    ASSERT_EQ(m_Box.Run({"set", "d.bin", "-o", "s.bin", "--play-volume", "-6", "--record-device", "mic-array"}).nExit,
              0);
    const nlohmann::json j = Doc(m_Box.Run({"show", "s.bin", "--json"}));
    EXPECT_EQ(j["eeprom"], "24C02");
    EXPECT_EQ(j["record"]["btPlayVolume"], 55);
    EXPECT_DOUBLE_EQ(j["values"]["play_volume_db"].get<double>(), -6.0);
    EXPECT_EQ(j["values"]["record_device"], "mic-array");
    EXPECT_EQ(j["values"]["vid"], "0x3A70");
    EXPECT_TRUE(j["values"]["record_gain_db"].is_number());
}

}  // namespace

namespace {

// The tool in the sandbox with standard input from a file of it (empty: none) and
// standard output and error into files of it, as a shell's redirections give them.
int Piped(const CCliSandbox& box, std::vector<std::string> args, const std::string& in, const std::string& out,
          const std::string& err = ".piped.err")
{
    args.insert(args.begin(), VTQ4620_CLI);
    return VTQ_TEST::RunToFiles(args, box.File(""), box.File(out), box.File(err), in.empty() ? "" : box.File(in));
}

TEST_F(CliConventions, DashIsStandardInputOrOutput)
{
    // .bin bytes and .hex text on standard input, told apart by their content.
    EXPECT_EQ(Piped(m_Box, {"convert", "-", "piped.hex"}, "d.bin", ".out"), 0);
    EXPECT_EQ(m_Box.Run({"diff", "d.bin", "piped.hex"}).nExit, 0);
    EXPECT_EQ(Piped(m_Box, {"show", "-"}, "piped.hex", "shown.txt"), 0);
    const std::vector<uint8_t> shown = m_Box.Read("shown.txt");
    EXPECT_EQ(m_Box.Run({"show", "d.bin"}).strOut, std::string(shown.begin(), shown.end()));
    // Standard output gets the .bin bytes and nothing else; the summary goes to stderr.
    EXPECT_EQ(Piped(m_Box, {"convert", "piped.hex", "-"}, "", "out.bin"), 0);
    EXPECT_EQ(m_Box.Read("out.bin"), m_Box.Read("d.bin"));
    ASSERT_EQ(Dev({"sim", "add"}).nExit, 0);
    ASSERT_EQ(Dev({"write", "d.bin", "--size", "24C02", "--no-backup"}).nExit, 0);
    EXPECT_EQ(Piped(m_Box, {"--simulate=bench", "--read-pause", "0", "read", "--size", "24C02", "-o", "-"}, "",
                    "read.bin", "read.err"),
              0);
    EXPECT_EQ(m_Box.Read("read.bin"), m_Box.Read("d.bin"));
    // The --json document and an image cannot share standard output.
    const RUN both = Dev({"--json", "read", "--size", "24C02", "-o", "-"});
    EXPECT_EQ(both.nExit, 2);
    EXPECT_EQ(Doc(both)["exit_code"], 2);
    // Too long for any EEPROM.
    m_Box.Write("big.bin", std::vector<uint8_t>(3000, 0x11));
    EXPECT_EQ(Piped(m_Box, {"show", "-"}, "big.bin", ".out", "big.err"), 2);
}

TEST_F(CliConventions, SetSwitchesTheAgcIrBankWithTheEditorsRules)
{
    // A 24C02 image has no room: the editor's question, answered by --grow.
    RUN run = m_Box.Run({"set", "d.bin", "-o", "a.bin", "--agc-ir-bank", "1"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("There is not enough code size to create new AGC, Do you need more size ?"),
              std::string::npos);
    EXPECT_FALSE(m_Box.Exists("a.bin"));
    run = m_Box.Run(
        {"set", "d.bin", "-o", "a.bin", "--agc-ir-bank", "1", "--grow", "--ir-enable", "1", "--nec-ir-gpo", "b"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    const std::vector<uint8_t> a = m_Box.Read("a.bin");
    ASSERT_EQ(a.size(), 512u);
    EXPECT_EQ(a[0x8F] & 0x10, 0x10);
    // The new bank's defaults, with the two fields set.
    const std::vector<uint8_t> head = {0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33, 0x0B};
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 0x100, a.begin() + 0x10C), head);
    EXPECT_EQ(a[0x11E], 0x01);
    EXPECT_EQ(a[0x11F], 0xFF);
    nlohmann::json j = Doc(m_Box.Run({"--json", "show", "a.bin"}));
    EXPECT_EQ(j["banks"]["agc_ir"]["present"], true);
    EXPECT_EQ(j["banks"]["agc_ir"]["nec_ir_gpo_number"], 11);

    // A bank the image holds keeps its bytes; removing it clears the flag.
    ASSERT_EQ(m_Box.Run({"set", "a.bin", "-o", "kept.bin", "--agc-ir-bank", "1"}).nExit, 0);
    EXPECT_EQ(m_Box.Read("kept.bin"), a);
    ASSERT_EQ(m_Box.Run({"set", "a.bin", "-o", "none.bin", "--agc-ir-bank", "0"}).nExit, 0);
    j = Doc(m_Box.Run({"--json", "show", "none.bin"}));
    EXPECT_EQ(j["banks"]["agc_ir"]["present"], false);

    // The IR fields live in the bank; a bad digit is refused at parsing.
    EXPECT_EQ(m_Box.Run({"set", "d.bin", "-o", "x.bin", "--ir-enable", "1"}).nExit, 2);
    EXPECT_EQ(m_Box.Run({"set", "a.bin", "-o", "x.bin", "--nec-ir-gpo", "G"}).nExit, 2);
    EXPECT_FALSE(m_Box.Exists("x.bin"));
}

}  // namespace
