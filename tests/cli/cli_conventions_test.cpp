// What users of command-line tools expect, end to end on the built vtq4620: --version,
// help, suggestions for mistyped commands, --quiet and the --json document.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "CliRunner.h"
#include "common/Version.h"

using namespace VTQ_CLI_TEST;

namespace {

// Runs the built tool in a sandbox that is new for each test, where SetUp first makes the image
// d.bin. Commands that need no board go straight through m_Box.Run; those on a simulated board go
// through Dev, which names the same bench in every call. The bench outlives each process, so a
// test must run "sim add" before it reads, writes or verifies, and later steps see what earlier
// ones wrote. Doc parses a run's stdout and ties the document's exit_code to the process's own.
class CliConventions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Box.Ok());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // d.bin.
        ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0);
    }
    RUN Dev(std::vector<std::string> args) const
    {
        // These options stand ahead of the command, so args may hold global options, the command
        // and its own options in turn.
        std::vector<std::string> all = {"--simulate=" + m_Box.File("bench"), "--read-pause", "0", "--write-pause", "4"};
        all.insert(all.end(), args.begin(), args.end());
        return m_Box.Run(all);
    }
    // The run's stdout as its one JSON document (checked to parse, whole).
    static nlohmann::json Doc(const RUN& run)
    {
        // With exceptions off, bad text gives a discarded value instead of a throw. Text after the
        // document fails the parse too, so a stray progress line on stdout is caught.
        nlohmann::json j = nlohmann::json::parse(run.strOut, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << run.strOut;
        // EXPECT_FALSE does not leave the function, and looking up a key in a discarded value
        // would throw.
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

TEST_F(CliConventions, AMistypedCommandGetsTheNearestName)
{
    // The cases cover swapped letters, a command behind an option with a value, a subcommand
    // matched against the names under sim, and a word too far from every name to get a suggestion.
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

TEST_F(CliConventions, QuietSaysNothingAndTheExitCodeTells)
{
    ASSERT_EQ(Dev({"sim", "add"}).nExit, 0);
    const RUN write = Dev({"-q", "write", "d.bin", "--size", "24C02"});
    EXPECT_EQ(write.nExit, 0) << write.strErr;
    EXPECT_EQ(write.strOut, "");
    EXPECT_EQ(write.strErr, "");
    const RUN read = Dev({"read", "--size", "24C02", "-o", "r.bin", "--quiet"});
    EXPECT_EQ(read.nExit, 0);
    EXPECT_EQ(read.strOut + read.strErr, "");
    // With nothing printed, equal files are the proof that both the write and the read took place.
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
    // A 24C02 holds 2048 bits, which is 256 bytes.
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
    // Flipping all bits makes both bytes differ whatever they held. Being neighbours, they form
    // one range, 0x40 to 0x41.
    other[0x40] ^= 0xFF;
    other[0x41] ^= 0xFF;
    m_Box.Write("o.bin", other);
    const RUN verify = Dev({"--json", "verify", "o.bin"});
    EXPECT_EQ(verify.nExit, 1);
    j = Doc(verify);
    EXPECT_EQ(j["result"], "mismatch");
    EXPECT_EQ(j["mismatch"]["bytes"], 2);
    EXPECT_EQ(j["mismatch"]["ranges"][0]["first"], 0x40);

    // diff compares two files, so it runs without the bench.
    const RUN diff = m_Box.Run({"--json", "diff", "d.bin", "o.bin"});
    EXPECT_EQ(diff.nExit, 1);
    j = Doc(diff);
    EXPECT_EQ(j["equal"], false);
    // The end of a range is inclusive: 0x41 is itself the second changed byte.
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
    // The record keeps the stored number and values the decoded one: 55 here and -6.0 dB below are
    // the same setting.
    EXPECT_EQ(j["record"]["btPlayVolume"], 55);
    EXPECT_DOUBLE_EQ(j["values"]["play_volume_db"].get<double>(), -6.0);
    EXPECT_EQ(j["values"]["record_device"], "mic-array");
    EXPECT_EQ(j["values"]["vid"], "0x3A70");
    EXPECT_TRUE(j["values"]["record_gain_db"].is_number());
}

}  // namespace
