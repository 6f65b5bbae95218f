// Files and input end to end on the built vtq4620: --force never writes through a
// symbolic link, standard input is taken as a file is, an empty option value is an
// error, station names are printable, and a file that cannot be opened says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliRunner.h"

using namespace VTQ_CLI_TEST;

namespace {

const std::vector<std::string> kFast = {"--read-pause", "0", "--write-pause", "4"};

class CliFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_Box.Run({"new", "-o", "d.bin"}).nExit, 0); }
    RUN Dev(std::vector<std::string> args) const
    {
        std::vector<std::string> all = {"--simulate=" + m_Box.File("bench")};
        all.insert(all.end(), kFast.begin(), kFast.end());
        all.insert(all.end(), args.begin(), args.end());
        return m_Box.Run(all);
    }
    // A shell line in the sandbox, for standard input.
    int Shell(const std::string& line) const
    {
        const std::string command = "cd '" + m_Box.File("") + "' && '" + VTQ4620_CLI + "' " + line;
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Text(const std::string& name) const
    {
        const std::vector<uint8_t> bytes = m_Box.Read(name);
        return {bytes.begin(), bytes.end()};
    }
    CCliSandbox m_Box;
};

// Makes a symbolic link as another user (nobody), as one planted in a shared folder.
bool LinkAsOtherUser(const std::string& target, const std::string& link, std::string& why)
{
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) {
        why = "no user 'nobody' on this machine";
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
            ::_exit(10);
        ::_exit(::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 11);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the other user cannot make the link (status " + std::to_string(status) + ")";
        return false;
    }
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || st.st_uid != pw->pw_uid) {
        why = "the link is not the other user's";
        return false;
    }
    return true;
}

// Mended: a link that another user plants where root writes with --force once made
// root replace the file it named. Every writer now replaces the link itself.
TEST_F(CliFiles, ForceReplacesALinkPlantedInAStickyFolderAndNeverWritesThroughIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (to act as a second user and as the one whose file is aimed at)";
    // The sandbox reachable by others; a sticky folder all may write; a folder only
    // root may write, with root's file in it.
    ASSERT_EQ(::chmod(m_Box.File("").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m_Box.File("shared").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_Box.File("shared").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(m_Box.File("root-only").c_str(), 0700), 0);
    const std::vector<uint8_t> kSecret = {'r', 'o', 'o', 't', '\n'};
    ASSERT_EQ(Dev({"sim", "add"}).nExit, 0);
    ASSERT_EQ(Dev({"write", "d.bin", "--size", "24C02", "--no-backup"}).nExit, 0);

    struct CASE {
        const char* pszName;
        std::vector<std::string> args;
        bool bDevice;
    };
    const std::vector<CASE> kCases = {
        {"new.bin", {"new", "--force", "-o"}, false},
        {"convert.hex", {"convert", "--force", "d.bin"}, false},
        {"set.bin", {"set", "d.bin", "--pid", "1234", "--force", "-o"}, false},
        {"read.bin", {"read", "--size", "24C02", "--force", "-o"}, true},
        {"backup.bin", {"write", "d.bin", "--size", "24C02", "--force", "--backup"}, true},
    };
    for (const CASE& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const std::string secret = m_Box.File(std::string("root-only/") + c.pszName);
        m_Box.Write(std::string("root-only/") + c.pszName, kSecret);
        const std::string link = m_Box.File(std::string("shared/") + c.pszName);
        std::string why;
        if (!LinkAsOtherUser(secret, link, why))
            GTEST_SKIP() << why;
        std::vector<std::string> args = c.args;
        args.push_back(link);
        const RUN run = c.bDevice ? Dev(args) : m_Box.Run(args);
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        // Root's file is as it was; the name in the shared folder is a file of its own.
        EXPECT_EQ(m_Box.Read(std::string("root-only/") + c.pszName), kSecret);
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_GT(st.st_size, 5);
    }
}

// Without --force a link at the target is a file that exists: exit 5, nothing written.
TEST_F(CliFiles, WithoutForceALinkIsAFileThatExists)
{
    m_Box.Write("aimed.bin", {1, 2, 3});
    ASSERT_EQ(::symlink(m_Box.File("aimed.bin").c_str(), m_Box.File("link.bin").c_str()), 0);
    ASSERT_EQ(::symlink(m_Box.File("nowhere.bin").c_str(), m_Box.File("dangling.bin").c_str()), 0);
    for (const char* target : {"link.bin", "dangling.bin"}) {
        const RUN run = m_Box.Run({"new", "-o", target});
        EXPECT_EQ(run.nExit, 5) << target;
        EXPECT_NE(run.strErr.find(target), std::string::npos) << run.strErr;
    }
    EXPECT_EQ(m_Box.Read("aimed.bin"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(m_Box.Exists("nowhere.bin"));
}

// Standard input takes what a file of its kind takes, and nothing is no image.
TEST_F(CliFiles, StandardInputIsTakenAsAFileIs)
{
    // A 24C16 image as .hex, a byte a line with a space before its line end: 10240
    // bytes of text for 2048 bytes.
    ASSERT_EQ(m_Box.Run({"new", "--size", "24C16", "-o", "big.bin"}).nExit, 0);
    const std::vector<uint8_t> image = m_Box.Read("big.bin");
    std::string text;
    for (size_t i = 0; i < image.size(); ++i) {
        char sz[4];
        std::snprintf(sz, sizeof sz, "%.2X ", image[i]);
        text += sz + std::string("\r\n");
    }
    m_Box.Write("spaced.hex", std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(Shell("convert - piped.bin < spaced.hex"), 0);
    EXPECT_EQ(m_Box.Read("piped.bin"), image);
    EXPECT_EQ(m_Box.Run({"convert", "spaced.hex", "file.bin"}).nExit, 0);
    EXPECT_EQ(m_Box.Read("file.bin"), image);

    struct CASE {
        const char* pszInput;  // a file in the sandbox, or empty input
        const char* pszError;
    };
    m_Box.Write("blank.txt", {' ', '\r', '\n'});
    m_Box.Write("long.bin", std::vector<uint8_t>(2049, 0x11));
    m_Box.Write("far.hex", std::vector<uint8_t>(10 * 3 * 2048 + 1, ' '));
    const std::vector<CASE> kCases = {
        {"/dev/null", "standard input is empty"},
        {"blank.txt", "standard input holds no image byte"},
        {"long.bin", "standard input: the image is longer than 2048 bytes"},
        {"far.hex", "standard input: far more text than a 2048-byte image is written as"},
    };
    for (const CASE& c : kCases) {
        SCOPED_TRACE(c.pszInput);
        EXPECT_EQ(Shell(std::string("show - < ") + c.pszInput + " > out.txt 2> err.txt"), 2);
        EXPECT_NE(Text("err.txt").find(c.pszError), std::string::npos) << Text("err.txt");
        EXPECT_EQ(Text("out.txt"), "");
    }
    // An empty file is no image either.
    m_Box.Write("empty.bin", {});
    const RUN empty = m_Box.Run({"show", "empty.bin"});
    EXPECT_EQ(empty.nExit, 2);
    EXPECT_NE(empty.strErr.find("empty.bin: the file holds no image byte"), std::string::npos) << empty.strErr;
}

// An empty value is refused naming its option, never taken for the option left out.
TEST_F(CliFiles, AnEmptyValueIsAnErrorNamingTheOption)
{
    ASSERT_EQ(Dev({"sim", "add", "--name", "one"}).nExit, 0);
    const std::string db = m_Box.File("record.db");
    const std::vector<std::vector<std::string>> kCases = {
        {"program", "d.bin", "--size", "24C02", "--count", "1", "--db", db, "--serial-start", ""},
        {"program", "d.bin", "--size", "24C02", "--count", "1", "--db", ""},
        {"report", "--db", db, "--since", ""},
        {"report", "--db", ""},
        {"--port", "", "read", "--size", "24C02", "-o", "port.bin"},
        {"sim", "add", "--name", ""},
    };
    for (const std::vector<std::string>& args : kCases) {
        const std::string option = *std::find_if(
            args.rbegin(), args.rend(), [](const std::string& a) { return a.rfind("--", 0) == 0 && a != "--size"; });
        SCOPED_TRACE(option);
        const size_t nEmpty = static_cast<size_t>(std::find(args.begin(), args.end(), "") - args.begin());
        const RUN run = Dev(args);
        EXPECT_EQ(run.nExit, 2) << run.strErr;
        EXPECT_NE(run.strErr.find(args[nEmpty - 1] + ": an empty value"), std::string::npos) << run.strErr;
    }
    // Nothing was read, recorded or added.
    EXPECT_FALSE(m_Box.Exists("port.bin"));
    EXPECT_FALSE(m_Box.Exists("record.db"));
    EXPECT_FALSE(m_Box.Exists("data/vtq4620/production.db"));
    EXPECT_EQ(Dev({"sim", "list"}).strOut.find("chip-"), std::string::npos);
}

// A station's name is 1 to 64 printable characters; a newline once split a board over
// two lines of report.
TEST_F(CliFiles, StationNamesArePrintableAndCountedAsCharacters)
{
    ASSERT_EQ(Dev({"sim", "add"}).nExit, 0);
    std::string e64, e65;
    for (int i = 0; i < 64; ++i)
        e64 += "\xC3\xA9";  // é: two bytes, one character
    e65 = e64 + "\xC3\xA9";
    struct CASE {
        std::string strName;
        bool bTaken;
    };
    const std::vector<CASE> kCases = {
        {"bench-3", true},
        {e64, true},
        {std::string(64, 'x'), true},
        {"", false},
        {e65, false},
        {"a\nb", false},
        {"a\tb", false},
        {"a\rb", false},
        {"a\x7F"
         "b",
         false},
        {"a\xC2\x85"
         "b",
         false},
        {"\xC3", false},
        {"\xFF"
         "bad",
         false},
    };
    int nRun = 0;
    for (const CASE& c : kCases) {
        SCOPED_TRACE(c.strName);
        const std::string db = m_Box.File("r" + std::to_string(nRun++) + ".db");
        const RUN run =
            Dev({"program", "d.bin", "--size", "24C02", "--count", "1", "--db", db, "--station", c.strName});
        if (c.bTaken) {
            EXPECT_EQ(run.nExit, 0) << run.strErr;
            const RUN report = m_Box.Run({"report", "--db", db});
            EXPECT_NE(report.strOut.find(c.strName), std::string::npos) << report.strOut;
        } else {
            EXPECT_EQ(run.nExit, 2);
            EXPECT_NE(run.strErr.find("--station: "), std::string::npos) << run.strErr;
            EXPECT_FALSE(m_Box.Exists("r" + std::to_string(nRun - 1) + ".db"));
        }
    }
}

// A file that cannot be opened says why, in the system's words.
TEST_F(CliFiles, AFileThatCannotBeOpenedSaysWhy)
{
    const RUN missing = m_Box.Run({"show", "missing.bin"});
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_NE(missing.strErr.find("missing.bin: cannot open the file: No such file or directory"), std::string::npos)
        << missing.strErr;
    const RUN from = Dev({"sim", "add", "--from", "missing.hex"});
    EXPECT_EQ(from.nExit, 2);
    EXPECT_NE(from.strErr.find("missing.hex: cannot read the image: No such file or directory"), std::string::npos)
        << from.strErr;
    if (::geteuid() == 0)
        return;  // root opens a file of mode 0 all the same
    m_Box.Write("locked.hex", {'C', '7'});
    ASSERT_EQ(::chmod(m_Box.File("locked.hex").c_str(), 0), 0);
    const RUN locked = m_Box.Run({"show", "locked.hex"});
    EXPECT_EQ(locked.nExit, 2);
    EXPECT_NE(locked.strErr.find("locked.hex: cannot open the file: Permission denied"), std::string::npos)
        << locked.strErr;
}

}  // namespace
