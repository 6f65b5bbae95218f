// The completion scripts of `vtq4620 completion bash|zsh|fish` loaded in the real
// shells: each offers the commands at their depth and the EEPROM types after a type
// option. fish answers `complete -C` itself; bash and zsh run the script's function
// with the words of a command line (zsh with its completion system loaded and its
// output calls recording what is offered).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"

using namespace VTQ_CLI_TEST;

namespace {

// What the shell command prints on stdout, one entry a line (fish's description after
// a tab dropped); `ok` false when it could not run or failed.
std::set<std::string> Offered(const std::string& command, bool& ok)
{
    std::set<std::string> words;
    FILE* pPipe = popen(command.c_str(), "r");
    ok = pPipe != nullptr;
    if (!ok)
        return words;
    std::array<char, 4096> line{};
    while (fgets(line.data(), line.size(), pPipe) != nullptr) {
        std::string word = line.data();
        word = word.substr(0, word.find_first_of("\t\n"));
        if (!word.empty())
            words.insert(word);
    }
    ok = pclose(pPipe) == 0;
    return words;
}

bool HaveShell(const char* pszShell)
{
    bool ok = false;
    Offered(std::string("command -v ") + pszShell + " >/dev/null 2>&1", ok);
    return ok;
}

std::string Shq(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class CliCompletion : public ::testing::Test {
protected:
    // The script for `shell`, saved in the sandbox as `name`.
    std::string Script(const std::string& shell, const std::string& name)
    {
        const RUN run = m_Box.Run({"completion", shell});
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        std::ofstream(m_Box.File(name)) << run.strOut;
        return m_Box.File(name);
    }

    // The shell command that prints what completing the last of `words` offers.
    std::string Command(const std::string& shell, const std::string& script, const std::vector<std::string>& words)
    {
        if (shell == "fish") {
            std::string line;
            for (const std::string& w : words)
                line += (line.empty() ? "" : " ") + w;
            return "fish --no-config -c " + Shq("source " + Shq(script) + "; complete -C" + Shq(line)) + " 2>&1";
        }
        std::string array;
        for (const std::string& w : words)
            array += " " + Shq(w);
        if (shell == "bash")
            return "bash --norc -c " +
                   Shq("source " + Shq(script) + "; COMP_WORDS=(" + array + "); COMP_CWORD=" +
                       std::to_string(words.size() - 1) + "; _vtq4620_complete; printf '%s\\n' \"${COMPREPLY[@]}\"") +
                   " 2>&1";
        // zsh: the real compinit and compdef; the calls that would show a list print it.
        const std::string body = "autoload -U compinit && compinit -u -D; source " + Shq(script) +
                                 "; [[ $_comps[vtq4620] == _vtq4620 ]] || { print -r 'not registered'; exit 1 }"
                                 "; _describe() { local n; shift 3; for n in \"$@\"; do [[ $n == -- ]] && continue;"
                                 " print -rl -- ${(P)n%%:*}; done }"
                                 "; compadd() { [[ $1 == -a ]] && print -rl -- ${(P)2} }"
                                 "; _files() { print -r -- '<files>' }"
                                 "; words=(" +
                                 array + "); CURRENT=${#words}; _vtq4620";
        return "zsh -f -c " + Shq(body) + " 2>&1";
    }

    CCliSandbox m_Box;
};

TEST_F(CliCompletion, EveryShellOffersTheCommandsAndTheTypes)
{
    struct CASE {
        std::vector<std::string> Words;  // the last one is being completed
        std::vector<std::string> Offered;
        std::vector<std::string> NotOffered;
    };
    const std::vector<CASE> cases = {
        {{"vtq4620", ""}, {"read", "write", "verify", "sim", "program", "completion"}, {"add", "24C02"}},
        {{"vtq4620", "--simulate", "bench", "sim", ""}, {"add", "remove", "list"}, {"read"}},
        {{"vtq4620", "read", "--size", ""}, {"24C02", "24C04", "24C08", "24C16"}, {"read"}},
        {{"vtq4620", "--simulate", "sim", "add", "--eeprom", ""}, {"24C02", "24C16"}, {}},
        {{"vtq4620", "set", "a.bin", "--play-device", ""}, {"speaker", "headset", "headphone"}, {}},
    };
    for (const char* pszShell : {"bash", "zsh", "fish"}) {
        // The test command installs the shells (scripts/install-deps.sh).
        ASSERT_TRUE(HaveShell(pszShell)) << pszShell << " is not installed: scripts/install-deps.sh installs it";
        const std::string script = Script(pszShell, std::string("completion.") + pszShell);
        for (const CASE& c : cases) {
            std::string line;
            for (const std::string& w : c.Words)
                line += " " + w;
            bool ok = false;
            const std::set<std::string> offered = Offered(Command(pszShell, script, c.Words), ok);
            std::string all;
            for (const std::string& w : offered)
                all += " " + w;
            EXPECT_TRUE(ok) << pszShell << ":" << line << " ->" << all;
            for (const std::string& w : c.Offered)
                EXPECT_TRUE(offered.count(w)) << pszShell << ":" << line << " does not offer " << w << ":" << all;
            for (const std::string& w : c.NotOffered)
                EXPECT_FALSE(offered.count(w)) << pszShell << ":" << line << " offers " << w << ":" << all;
        }
    }
}

TEST_F(CliCompletion, ZshFindsTheScriptByItsNameInFpath)
{
    ASSERT_TRUE(HaveShell("zsh"));
    Script("zsh", "_vtq4620");
    bool ok = false;
    const std::string dir = m_Box.File("");
    const std::set<std::string> out = Offered("zsh -f -c " +
                                                  Shq("fpath=(" + Shq(dir) +
                                                      " $fpath); autoload -U compinit && compinit -u -D;"
                                                      " print -r -- $_comps[vtq4620]") +
                                                  " 2>&1",
                                              ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, std::set<std::string>{"_vtq4620"});
}

TEST_F(CliCompletion, AnotherShellIsRefused)
{
    const RUN run = m_Box.Run({"completion", "tcsh"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_TRUE(run.strOut.empty());
}

}  // namespace
