// --json end to end: every command, whatever its outcome (success, bad input, a refused
// record, no chip, no bench), prints exactly one JSON document on stdout, whose
// exit_code is the process's and whose errors say why when it failed.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "tests/cli/CliRunner.h"
#include "tests/support/TestSystem.h"

namespace {

using VTQ_CLI_TEST::CCliSandbox;
using VTQ_CLI_TEST::RUN;

constexpr int kAnyExit = -1;

struct JSON_CASE {
    std::vector<std::string> vArgs;
    int nExit;  // kAnyExit: whatever the machine gives (doctor)
};

TEST(CliJson, EveryCommandAndOutcomeIsOneDocument)
{
    CCliSandbox box;
    const std::string bench = "--simulate=" + box.File("bench");
    const JSON_CASE kCases[] = {
        // No command, or a mistyped one.
        {{"--json"}, 2},
        {{"--json", "raed"}, 2},
        {{"--json", "sim"}, 2},
        {{"--json", "record"}, 2},
        {{"--json", "--help"}, 0},
        {{"--json", "--version"}, 0},
        {{"--json", "help"}, 0},
        {{"--json", "help", "sim", "add"}, 0},
        {{"--json", "help", "--all"}, 0},
        {{"--json", "help", "nothing"}, 2},
        {{"--json", "completion", "bash"}, 0},
        {{"--json", "completion", "tcsh"}, 2},
        {{"--json", "udev-rule"}, 0},
        {{"--json", "udev-rule", "--vid", "1"}, 2},
        // Image files.
        {{"--json", "new", "-o", "a.bin"}, 0},
        {{"new", "-o", "a.bin", "--json"}, 5},
        {{"--json", "new"}, 2},
        {{"--json", "show", "a.bin"}, 0},
        {{"--json", "-q", "show", "a.bin"}, 0},
        {{"--json", "show", "none.bin"}, 2},
        {{"--json", "convert", "a.bin", "a.hex"}, 0},
        {{"--json", "diff", "a.bin", "a.hex"}, 0},
        {{"--json", "set", "a.bin", "-o", "s.bin", "--vid", "zz"}, 2},
        {{"--json", "set", "a.bin", "-o", "s.bin", "--vid", "1234"}, 0},
        {{"--json", "diff", "a.bin", "s.bin"}, 1},
        // Chips: no bench, an empty one, one chip.
        {{"--json", "--simulate=" + box.File("nobench"), "list"}, 3},
        {{"--json", bench, "sim", "list"}, 3},
        {{"--json", bench, "sim", "add", "--name", "c1"}, 0},
        {{"--json", bench, "sim", "list"}, 0},
        {{"--json", bench, "list"}, 0},
        {{"--json", bench, "wait", "--timeout", "1"}, 0},
        {{"--json", bench, "--chip", "1111:2222", "read", "--size", "24C02", "-o", "x.bin"}, 3},
        {{"--json", bench, "read", "--size", "24C02", "-o", "-"}, 2},
        {{"--json", bench, "read", "--size", "24C02", "-o", "r.bin"}, 0},
        {{"--json", bench, "write", "a.bin", "--size", "24C02", "--backup", "old.bin"}, 0},
        {{"--json", bench, "write", "a.bin", "--size", "24C02", "--backup", "old.bin"}, 5},
        {{"--json", bench, "verify", "a.bin"}, 0},
        {{"--json", bench, "verify", "s.bin"}, 1},
        {{"--json", bench, "doctor"}, kAnyExit},
        // The record.
        {{"--json", bench, "program", "none.bin", "--size", "24C02"}, 2},
        {{"--json", bench, "program", "a.bin", "--size", "24C02", "--count", "0"}, 2},
        {{"--json", bench, "program", "a.bin", "--size", "24C02", "--count", "1", "--db", box.File("no/dir/p.db")}, 5},
        {{"--json", bench, "program", "a.bin", "--size", "24C02", "--count", "1", "--db", box.File("p.db")}, 0},
        {{"--json", "report", "--db", box.File("p.db")}, 0},
        {{"report", "--db", box.File("p.db"), "--json"}, 0},
        {{"report", "--db", box.File("none.db"), "--json"}, 5},
        {{"report", "--json", "--csv"}, 2},
        {{"--json", "report", "--csv", "--db", box.File("p.db")}, 2},
        {{"report", "--db", box.File("p.db"), "--json", "--since", "yesterday"}, 2},
        {{"report", "--sync", "--json", "--db", box.File("p.db")}, 0},
        // A build without PostgreSQL refuses the connection string as bad input.
        {{"report", "--json", "--db", "postgresql://line:s3cret@127.0.0.1:1/x"}, VTQ_TEST::kHasPostgreSql ? 5 : 2},
        {{"report", "--sync", "--json", "--db", "postgresql://line@127.0.0.1:1/x"}, VTQ_TEST::kHasPostgreSql ? 5 : 2},
        {{"--json", "record", "init", "--db", box.File("r.db")}, 0},
        {{"--json", "record", "init", "--db", box.File("no/dir/r.db")}, 5},
    };
    for (const JSON_CASE& c : kCases) {
        std::string line;
        for (const std::string& a : c.vArgs)
            line += " " + a;
        const RUN run = box.Run(c.vArgs);
        if (c.nExit != kAnyExit) {
            EXPECT_EQ(run.nExit, c.nExit) << line << "\n" << run.strErr;
        }
        // parse() takes one document and nothing after it but white space; ordered, to
        // see the fields in the order they were written.
        const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(run.strOut, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << line << ": stdout is no single JSON document:\n" << run.strOut;
        if (doc.is_array()) {
            // report --json's rows: only when the report succeeded.
            EXPECT_EQ(run.nExit, 0) << line;
            EXPECT_EQ(c.vArgs.front(), "report") << line;
            continue;
        }
        ASSERT_TRUE(doc.is_object()) << line << ":\n" << run.strOut;
        ASSERT_TRUE(doc.contains("command")) << line;
        EXPECT_EQ(doc.begin().key(), "command") << line;
        EXPECT_EQ(doc["exit_code"], run.nExit) << line;
        ASSERT_TRUE(doc["errors"].is_array()) << line;
        ASSERT_TRUE(doc["warnings"].is_array()) << line;
        if (run.nExit != 0 && run.nExit != 1) {
            EXPECT_FALSE(doc["errors"].empty()) << line << ": a failure without its reason";
        }
        EXPECT_EQ(run.strOut.find("s3cret"), std::string::npos) << line;
    }
}

// The texts a command exists to print are fields of the document under --json.
TEST(CliJson, ProductsOfTheTextCommandsAreFields)
{
    CCliSandbox box;
    const struct {
        std::vector<std::string> vArgs;
        const char* pszField;
        const char* pszIn;
    } kCases[] = {
        {{"--json", "--version"}, "version", "vtq4620 "},
        {{"--json", "help", "report"}, "help", "--since"},
        {{"--json", "completion", "bash"}, "script", "complete -o default"},
        {{"--json", "udev-rule", "--vid", "1234", "--pid", "5678"}, "rule", "\"1234\""},
    };
    for (const auto& c : kCases) {
        const RUN run = box.Run(c.vArgs);
        const nlohmann::json doc = nlohmann::json::parse(run.strOut, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << run.strOut;
        ASSERT_TRUE(doc[c.pszField].is_string()) << run.strOut;
        EXPECT_NE(doc[c.pszField].get<std::string>().find(c.pszIn), std::string::npos) << run.strOut;
    }
    // Without --json they stay plain text on stdout.
    EXPECT_EQ(box.Run({"udev-rule"}).strOut.rfind("# VTQ4620 boards", 0), 0u);
    // report --sync's counts, and report --json's array on success.
    ASSERT_EQ(box.Run({"record", "init", "--db", box.File("p.db")}).nExit, 0);
    nlohmann::json doc =
        nlohmann::json::parse(box.Run({"report", "--sync", "--json", "--db", box.File("p.db")}).strOut);
    EXPECT_EQ(doc["sent"], 0);
    EXPECT_EQ(doc["kept"], 0);
    EXPECT_EQ(box.Run({"report", "--json", "--db", box.File("p.db")}).strOut, "[]\n");
}

}  // namespace
