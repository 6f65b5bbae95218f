// What a newcomer meets first, end to end: the README's shell blocks run in order as
// printed, a mistyped option, and `wait` started before its bench exists.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"

using namespace VTQ_CLI_TEST;

namespace {

struct BLOCK {
    int nLine = 0;  // the line of its opening fence
    std::string strText;
};

// The ```sh blocks of a Markdown text, in order.
std::vector<BLOCK> ShellBlocks(const std::string& markdown)
{
    std::vector<BLOCK> blocks;
    std::istringstream in(markdown);
    std::string line;
    BLOCK* pOpen = nullptr;
    for (int n = 1; std::getline(in, line); ++n) {
        if (pOpen == nullptr && (line == "```sh" || line == "```bash")) {
            blocks.push_back({n, ""});
            pOpen = &blocks.back();
        } else if (pOpen != nullptr && line.starts_with("```")) {
            pOpen = nullptr;
        } else if (pOpen != nullptr) {
            pOpen->strText += line + "\n";
        }
    }
    return blocks;
}

// A block that installs packages, needs root or a board says so in its first line, a
// comment beginning "# needs"; the README test leaves it out.
bool NeedsMore(const BLOCK& block) { return block.strText.starts_with("# needs"); }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReadmeBlocks, TheRuleFindsEveryBlockAndLeavesOutOnlyTheMarkedOnes)
{
    const std::vector<BLOCK> blocks =
        ShellBlocks("text\n```sh\n# needs root\napt-get install x\n```\n```\nnot shell\n```\n"
                    "```sh\nb=1\n# needs no marker here\necho $b\n```\n```sql\nSELECT 1;\n```\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].nLine, 2);
    EXPECT_TRUE(NeedsMore(blocks[0]));
    EXPECT_EQ(blocks[1].strText, "b=1\n# needs no marker here\necho $b\n");
    EXPECT_FALSE(NeedsMore(blocks[1]));
}

// The README's blocks in order, in a fresh directory with a home of its own, after what
// scripts/run.sh leaves on a machine without a chip: the default bench holding one
// 24C02 with the built-in default image.
TEST(ReadmeBlocks, TheReadmesBlocksWorkOneAfterAnotherAsPrinted)
{
    VTQ_TEST::CTempDir dir{"vtq-readme"};
    const std::filesystem::path home = dir.File("home"), work = dir.File("work");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work / "build");
    // The README names the programs as scripts/run.sh builds them: build/bin.
    std::filesystem::create_symlink(std::filesystem::path(VTQ4620_CLI).parent_path(), work / "build" / "bin");

    std::string script =
        "set -euo pipefail\n"
        "build/bin/vtq4620 new --size 24C02 -o \"$HOME/default.bin\" >/dev/null\n"
        "build/bin/vtq4620 --simulate sim add --eeprom 24C02 --from \"$HOME/default.bin\" >/dev/null\n";
    int nRun = 0, nLeftOut = 0;
    for (const BLOCK& block : ShellBlocks(ReadText(std::string(VTQ_SOURCE_DIR) + "/README.md"))) {
        if (NeedsMore(block)) {
            ++nLeftOut;
            continue;
        }
        script += "echo '== README.md:" + std::to_string(block.nLine) + "'\n" + block.strText;
        ++nRun;
    }
    script += "echo '== all blocks ran'\n";
    ASSERT_GT(nRun, 0) << "the README has no block to run";
    std::ofstream(dir.File("readme.sh")) << script;

    // Nothing of the user's: a home, data directory and path of the test's own.
    const std::string command = "cd '" + work.string() + "' && env -i HOME='" + home.string() + "' XDG_DATA_HOME='" +
                                (home / ".local/share").string() + "' PATH=/usr/bin:/bin LANG=C.UTF-8 bash '" +
                                dir.File("readme.sh") + "' > '" + dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadText(dir.File("out.txt"));
    EXPECT_EQ(status, 0) << "a README block failed (" << nRun << " run, " << nLeftOut << " left out):\n" << output;
    EXPECT_NE(output.find("== all blocks ran"), std::string::npos) << output;
    EXPECT_NE(output.find("the EEPROM holds mine.bin"), std::string::npos) << output;
}

TEST(Newcomer, AMistypedOptionGetsTheNearestOneAndExitTwo)
{
    CCliSandbox box;
    const RUN run = box.Run({"new", "-o", "x.bin", "--sizee", "24C02"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(run.strErr, "vtq4620: unknown option '--sizee'; did you mean '--size'?\n");
    EXPECT_FALSE(box.Exists("x.bin"));
}

TEST(Newcomer, WaitTakesTheFirstChipOfABenchMadeMeanwhile)
{
    CCliSandbox waiting, adding;
    const std::string bench = adding.File("later/bench");
    auto wait = std::async(std::launch::async, [&] {
        return waiting.Run({"--simulate=" + bench, "wait", "--timeout", "30"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "wait did not wait";
    ASSERT_EQ(adding.Run({"--simulate=" + bench, "sim", "add", "--name", "first"}).nExit, 0);
    const RUN run = wait.get();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("place sim:first"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strErr.find("no simulated bench at " + bench), std::string::npos) << run.strErr;

    // A bench that never comes: the time limit ends the wait as no chip, and nothing
    // was made.
    const std::string never = adding.File("never");
    const RUN timedOut = waiting.Run({"--simulate=" + never, "wait", "--timeout", "1"});
    EXPECT_EQ(timedOut.nExit, 3) << timedOut.strErr;
    EXPECT_FALSE(std::filesystem::exists(never));
}

}  // namespace
