// The help texts over the command line main builds: option values named for what they
// are, every command's examples (which must parse as the command they stand under),
// the nearest name for a mistyped command or option, the parser's words in the tool's.
#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandExamples.h"
#include "cli/CommandHelp.h"
#include "cli/CommandLine.h"
#include "cli/ExitCodes.h"
#include "cli/HelpFormatter.h"

using namespace VTQ_CLI;

namespace {

class CliHelp : public ::testing::Test {
protected:
    CliHelp() { BuildCommandLine(m_App, m_Flags); }

    // Every command under `app` (not the tool itself), by its words.
    static void Commands(const CLI::App& app, const std::string& path, std::map<std::string, const CLI::App*>& out)
    {
        for (const CLI::App* pSub : app.get_subcommands([](const CLI::App* p) { return !p->get_group().empty(); })) {
            const std::string words = path.empty() ? pSub->get_name() : path + " " + pSub->get_name();
            out[words] = pSub;
            Commands(*pSub, words, out);
        }
    }
    std::map<std::string, const CLI::App*> Commands() const
    {
        std::map<std::string, const CLI::App*> out{{"", &m_App}};
        Commands(m_App, "", out);
        return out;
    }

    // The words a shell would pass for the first command of `line` (quotes removed,
    // cut at a pipe, && or a redirection).
    static std::vector<std::string> Words(const std::string& line)
    {
        std::vector<std::string> words;
        std::string word;
        bool bQuoted = false, bInWord = false;
        for (char c : line) {
            if (c == '"') {
                bQuoted = !bQuoted;
                bInWord = true;
            } else if (c == ' ' && !bQuoted) {
                if (bInWord)
                    words.push_back(word);
                word.clear();
                bInWord = false;
            } else {
                word += c;
                bInWord = true;
            }
        }
        if (bInWord)
            words.push_back(word);
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i] == "|" || words[i] == "&&" || words[i] == ">")
                words.resize(i);
        return words;
    }

    // The words of the deepest command the last parse chose.
    std::string ChosenPath() const
    {
        std::string path;
        for (const CLI::App* pLevel = &m_App; !pLevel->get_subcommands().empty();) {
            pLevel = pLevel->get_subcommands().front();
            path += (path.empty() ? "" : " ") + pLevel->get_name();
        }
        return path;
    }

    std::string Unknown(std::vector<const char*> args) const
    {
        args.insert(args.begin(), "vtq4620");
        return UnknownWordMessage(m_App, static_cast<int>(args.size()), args.data());
    }

    CLI::App m_App{"", "vtq4620"};
    COMMAND_LINE_FLAGS m_Flags;
};

TEST_F(CliHelp, TheFirstLineSaysWhatTheToolDoes)
{
    const std::string help = m_App.help();
    EXPECT_EQ(help.substr(0, help.find('\n')), std::string("vtq4620 - ") + kToolSummary);
    for (const char* pszJob : {"read", "write", "verify", "EEPROM", "images", "program", "record"})
        EXPECT_NE(std::string(kToolSummary).find(pszJob), std::string::npos) << pszJob;
}

TEST_F(CliHelp, OptionValuesAreNamedForWhatTheyAre)
{
    // The parser's type tags say what C++ type holds a value, not what the value is.
    for (const auto& [path, pCommand] : Commands()) {
        for (const CLI::Option* pOption : pCommand->get_options()) {
            if (pOption->get_positional())
                continue;
            const std::string text = OptionValueText(*pOption);
            for (const char* pszTag : {"TEXT", "INT", "FLOAT", "BOOLEAN", " in ["})
                EXPECT_EQ(text.find(pszTag), std::string::npos) << path << " " << pOption->get_name() << text;
            EXPECT_TRUE(text.find(':') == std::string::npos || text == " VID:PID")
                << path << " " << pOption->get_name() << text;
        }
    }
    struct CASE {
        const char* pszCommand;
        const char* pszOption;
        const char* pszText;
    };
    const CASE cases[] = {
        {"", "--simulate", "[=DIR]"},
        {"", "--chip", " VID:PID"},
        {"", "--lock-timeout", " SECONDS (0..86400)"},
        {"", "--read-timeout", " MS (1..60000)"},
        {"read", "--size", " TYPE (24C02|24C04|24C08|24C16)"},
        {"new", "--size", " TYPE (24C02|24C04|24C08|24C16; default 24C02)"},
        {"wait", "--timeout", " SECONDS (0..86400)"},
        {"sim add", "--report-type", " 0|1|2"},
        {"set", "--play-device", " speaker|headset|headphone"},
        {"udev-rule", "--vid", " HEX ..."},
        {"write", "--all-bytes", ""},
    };
    const auto commands = Commands();
    for (const CASE& c : cases) {
        ASSERT_TRUE(commands.count(c.pszCommand)) << c.pszCommand;
        const CLI::Option* pOption = commands.at(c.pszCommand)->get_option_no_throw(c.pszOption);
        ASSERT_NE(pOption, nullptr) << c.pszCommand << " " << c.pszOption;
        EXPECT_EQ(OptionValueText(*pOption), c.pszText) << c.pszCommand << " " << c.pszOption;
    }
    // Arguments show as their names in capitals, in the usage line too.
    const std::string write = commands.at("write")->help();
    EXPECT_NE(write.find("Usage: write [OPTIONS] FILE"), std::string::npos) << write;
}

TEST_F(CliHelp, EveryCommandEndsWithExamplesThatParseAsThatCommand)
{
    const auto commands = Commands();
    for (const auto& [path, pCommand] : commands) {
        const std::string help = pCommand->help();
        const size_t at = help.rfind("\nExample");
        ASSERT_NE(at, std::string::npos) << "'" << path << "' has no examples:\n" << help;
        // The examples are the last lines, each a command line of the tool.
        size_t lines = 0;
        for (size_t pos = help.find('\n', at + 1); pos != std::string::npos && pos + 1 < help.size();
             pos = help.find('\n', pos + 1)) {
            if (help[pos + 1] == '\n')
                continue;
            EXPECT_EQ(help.compare(pos + 1, 10, "  vtq4620 "), 0) << path << ":\n" << help.substr(at);
            ++lines;
        }
        EXPECT_GE(lines, 1u) << path;
        EXPECT_LE(lines, 2u) << path;
    }
    for (const COMMAND_EXAMPLES& entry : CommandExampleTable()) {
        EXPECT_TRUE(commands.count(entry.pszPath)) << "examples for no command: '" << entry.pszPath << "'";
        for (const char* pszExample : entry.Examples) {
            const std::vector<std::string> words = Words(pszExample);
            ASSERT_FALSE(words.empty());
            ASSERT_EQ(words[0], "vtq4620") << pszExample;
            std::vector<const char*> argv;
            for (const std::string& w : words)
                argv.push_back(w.c_str());
            try {
                m_App.parse(static_cast<int>(argv.size()), argv.data());
            } catch (const CLI::ParseError& e) {
                ADD_FAILURE() << pszExample << ": " << e.what();
                continue;
            }
            // The tool's own examples may name any command; a command's name it (or,
            // for a group such as sim, one of its own).
            const std::string chosen = ChosenPath(), path = entry.pszPath;
            if (!path.empty()) {
                EXPECT_TRUE(chosen == path || chosen.starts_with(path + " ")) << pszExample << ": " << chosen;
            }
        }
    }
}

TEST_F(CliHelp, AMistypedWordGetsTheNearestName)
{
    struct CASE {
        std::vector<const char*> Args;
        const char* pszMessage;  // "" when every word is known
    };
    const CASE cases[] = {
        {{"new", "-o", "x.bin", "--sizee", "24C02"}, "unknown option '--sizee'; did you mean '--size'?"},
        {{"new", "--sizee", "24C02"}, "unknown option '--sizee'; did you mean '--size'?"},
        // A global option may follow the command; so may its typo.
        {{"read", "--lcok-timeout", "3"}, "unknown option '--lcok-timeout'; did you mean '--lock-timeout'?"},
        {{"--simulat", "sim", "list"}, "unknown option '--simulat'; did you mean '--simulate'?"},
        {{"--simulate=b", "sim", "add", "--nme", "x"}, "unknown option '--nme'; did you mean '--name'?"},
        {{"write", "a.bin", "--fores"}, "unknown option '--fores'; did you mean '--force'?"},
        {{"-x", "show", "a.bin"}, "unknown option '-x' (see vtq4620 help)"},
        {{"sim", "add", "--frobnicate"}, "unknown option '--frobnicate' (see vtq4620 help sim add)"},
        {{"raed", "--size", "24C02"}, "unknown command 'raed'; did you mean 'read'?"},
        {{"help", "writ"}, ""},  // help's own words are checked by help
        {{"--simulate", "bench", "sim", "lst"}, "unknown command 'lst'; did you mean 'list'?"},
        {{"--chip", "3A70:4620", "veirfy", "x.bin"}, "unknown command 'veirfy'; did you mean 'verify'?"},
        // Values that look like options, standard input, joined values: all known.
        {{"set", "a.bin", "-o", "-", "--play-volume", "-6", "--record-gain", "-2.8"}, ""},
        {{"--simulate", "list"}, ""},
        {{"--simulate", "dir", "--read-timeout=5", "read", "-oout.bin", "--size", "24C02"}, ""},
        {{"show", "--", "--odd-name.bin"}, ""},
    };
    for (const CASE& c : cases) {
        std::string line;
        for (const char* a : c.Args)
            line += std::string(" ") + a;
        EXPECT_EQ(Unknown(c.Args), c.pszMessage) << line;
    }
}

// The manual page is written by hand; this keeps it from falling behind the tool.
TEST_F(CliHelp, TheManualPageNamesEveryCommandOptionAndExitCode)
{
    std::ifstream in(std::string(VTQ_SOURCE_DIR) + "/packaging/vtq4620.1");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    ASSERT_FALSE(page.empty());
    // roff writes a dash in a name as "\-".
    const auto roff = [](const std::string& name) {
        std::string out;
        for (char c : name)
            out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    EXPECT_NE(page.find(".SH NAME\nvtq4620 \\- " + std::string(kToolSummary) + "\n"), std::string::npos)
        << "the page's NAME line is not the help's first line";
    for (const char* pszSection : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS", "FILES",
                                   "ENVIRONMENT", "EXAMPLES", "SEE ALSO"})
        EXPECT_NE(page.find(std::string("\n.SH ") + pszSection + "\n"), std::string::npos) << pszSection;
    for (const auto& [path, pCommand] : Commands()) {
        if (!path.empty()) {
            EXPECT_NE(page.find(roff(path)), std::string::npos) << "command '" << path << "' is not in the page";
        }
        for (const CLI::Option* pOption : pCommand->get_options())
            for (const std::string& name : pOption->get_lnames())
                EXPECT_NE(page.find(roff("--" + name)), std::string::npos)
                    << path << " --" << name << " is not in the page";
    }
    const size_t exitStatus = page.find("\n.SH EXIT STATUS\n");
    const std::string codes = page.substr(exitStatus, page.find("\n.SH ", exitStatus + 1) - exitStatus);
    for (int code :
         {kExitOk, kExitDifferent, kExitBadInput, kExitNoChip, kExitTransferFailed, kExitCannotWrite, kExitLockFailed})
        EXPECT_NE(codes.find(".TP\n.B " + std::to_string(code) + "\n"), std::string::npos) << "exit " << code;
}

TEST(CliHelpWords, TheParsersSentencesInTheToolsWords)
{
    EXPECT_EQ(ParseErrorText(CLI::RequiredError("A subcommand")), "a command is required");
    // A name stays as it is.
    EXPECT_EQ(ParseErrorText(CLI::RequiredError("FILE")), "FILE is required");
    EXPECT_EQ(ParseErrorText(CLI::RequiredError("--output")), "--output is required");
}

}  // namespace
