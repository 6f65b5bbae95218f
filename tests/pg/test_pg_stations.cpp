// Four stations on one line: four `vtq4620 program` processes, each with a simulated
// bench of its own, programming against one PostgreSQL server that is stopped in the
// middle (immediately, as a crash would) and started again. Every board must end up
// recorded once as passed with its station, and no serial given twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "production/PgConnection.h"
#include "production/PgConnInfo.h"
#include "production/PgJournal.h"
#include "tests/pg/PgTestServer.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace VTQ_PRODUCTION;
namespace fs = std::filesystem;

// A vtq4620 process with an environment of its own and its output in two files.
class CStation {
public:
    ~CStation()
    {
        if (m_nPid > 0) {
            kill(m_nPid, SIGKILL);
            Wait(0);
        }
    }
    bool Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& outPath, const std::string& errPath)
    {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (env.count(entry.substr(0, entry.find('='))) == 0)
                envStrings.push_back(entry);
        }
        for (const auto& [k, v] : env)
            envStrings.push_back(k + "=" + v);
        std::vector<char*> envp, argv;
        for (auto& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {VTQ4620_PATH};
        all.insert(all.end(), args.begin(), args.end());
        for (auto& s : all)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&m_nPid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_nPid = -1;
        return rc == 0;
    }
    // The exit code, or -1 when it did not end within timeoutMs (it is then killed).
    int Wait(int timeoutMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (;;) {
            const pid_t r = waitpid(m_nPid, &status, timeoutMs == 0 ? 0 : WNOHANG);
            if (r == m_nPid)
                break;
            if (std::chrono::steady_clock::now() >= until) {
                kill(m_nPid, SIGKILL);
                waitpid(m_nPid, &status, 0);
                m_nPid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_nPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_nPid = -1;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int RunTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const std::string& dir,
            std::string& out)
{
    CStation tool;
    if (!tool.Start(args, env, dir + "/tool.out", dir + "/tool.err"))
        return -1;
    const int code = tool.Wait(60000);
    out = ReadFile(dir + "/tool.out") + ReadFile(dir + "/tool.err");
    return code;
}

TEST(PgStations, FourStationsOneServerKilledOnceNothingLost)
{
    VTQ_SKIP_WITHOUT_PG();
    constexpr int kStations = 4, kBoards = 5;
    VTQ_TEST::CPgTestServer server;
    std::string why;
    ASSERT_TRUE(server.Start(why)) << why;
    ASSERT_TRUE(server.CreateDatabase("line", why)) << why;
    const std::string url = server.Url("line");
    const std::string root = server.Directory() + "/line";
    fs::create_directories(root);
    std::string out;
    ASSERT_EQ(RunTool({"new", "-o", root + "/image.bin", "--size", "24C02"}, {}, root, out), 0) << out;

    std::vector<std::map<std::string, std::string>> envs;
    for (int s = 0; s < kStations; ++s) {
        const std::string dir = root + "/station" + std::to_string(s);
        fs::create_directories(dir + "/home");
        envs.push_back({{"HOME", dir + "/home"}, {"XDG_DATA_HOME", dir + "/data"}, {"PGPASSFILE", server.PassFile()}});
        for (int b = 0; b < kBoards; ++b)
            ASSERT_EQ(
                RunTool({"--simulate=" + dir + "/bench", "sim", "add", "--eeprom", "24C02", "--latency-us", "300"},
                        envs.back(), dir, out),
                0)
                << out;
    }
    std::vector<std::unique_ptr<CStation>> stations;
    for (int s = 0; s < kStations; ++s) {
        const std::string dir = root + "/station" + std::to_string(s);
        stations.push_back(std::make_unique<CStation>());
        ASSERT_TRUE(
            stations.back()->Start({"--simulate=" + dir + "/bench", "program", root + "/image.bin", "--size", "24C02",
                                    "--serial-start", "000000001000", "--count", std::to_string(kBoards), "--parallel",
                                    "2", "--db", url, "--station", "st" + std::to_string(s)},
                                   envs[size_t(s)], dir + "/program.out", dir + "/program.err"));
    }
    // The server goes once the first board of any station has passed, while the others
    // are under way, and comes back a second later.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool bBoardDone = false;
    while (!bBoardDone && std::chrono::steady_clock::now() < until) {
        for (int s = 0; s < kStations && !bBoardDone; ++s)
            bBoardDone =
                ReadFile(root + "/station" + std::to_string(s) + "/program.out").find("passed") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(bBoardDone) << ReadFile(root + "/station0/program.err");
    ASSERT_TRUE(server.Stop(true, why)) << why;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(server.Restart(why)) << why;

    std::string allErr;
    for (int s = 0; s < kStations; ++s) {
        const std::string dir = root + "/station" + std::to_string(s);
        const int code = stations[size_t(s)]->Wait(120000);
        const std::string err = ReadFile(dir + "/program.err");
        allErr += err;
        EXPECT_EQ(code, 0) << "station " << s << ":\n" << ReadFile(dir + "/program.out") << err;
    }
    // The stop hit stations at work: boards under way whose rows went through a journal,
    // or serials being taken when the server went (which load on the machine decides).
    // The journal's own path is proven on its own in the store tests.
    EXPECT_TRUE(allErr.find("kept in the journal") != std::string::npos ||
                allErr.find("went away while a serial was taken") != std::string::npos)
        << allErr;

    CPgConnection conn;
    ASSERT_EQ(conn.Connect(server.ConnInfo("line")), PG_OK) << conn.LastError();
    PG_ROWS rows;
    ASSERT_EQ(conn.Exec("SELECT station, serial, result, place FROM boards ORDER BY id", {}, &rows), PG_OK);
    std::map<std::string, int> passedPerStation;
    std::set<std::string> serials;
    std::set<std::pair<std::string, std::string>> places;
    for (const auto& row : rows.Rows) {
        const std::string station = *row[0], result = *row[2];
        EXPECT_TRUE(serials.insert(*row[1]).second) << "serial " << *row[1] << " given twice";
        if (result == "passed") {
            ++passedPerStation[station];
            EXPECT_TRUE(places.insert({station, *row[3]}).second) << station << " " << *row[3] << " recorded twice";
        } else {
            // Only a serial whose transaction the stop cut off may stay unfinished.
            EXPECT_EQ(result, "unfinished") << station << " " << *row[3];
        }
    }
    for (int s = 0; s < kStations; ++s)
        EXPECT_EQ(passedPerStation["st" + std::to_string(s)], kBoards) << "station " << s;

    // Nothing waits in any station's journal any more.
    for (int s = 0; s < kStations; ++s) {
        CPgJournal journal(root + "/station" + std::to_string(s) + "/data/vtq4620/pg-journal.db");
        std::vector<BOARD_RECORD> pending;
        std::vector<RUN_RECORD> runs;
        ASSERT_TRUE(journal.Boards(PgDisplayName(url), pending, why)) << why;
        ASSERT_TRUE(journal.Runs(PgDisplayName(url), runs, why)) << why;
        EXPECT_TRUE(pending.empty() && runs.empty()) << "station " << s << " still keeps rows";
    }
    // The runs ended with their counts, and report --sync finds nothing left to send.
    ASSERT_EQ(conn.Exec("SELECT count(*) FROM runs WHERE ended_at IS NOT NULL AND passed = $1::integer",
                        {std::to_string(kBoards)}, &rows),
              PG_OK);
    EXPECT_EQ(*rows.Rows.at(0).at(0), std::to_string(kStations));
    ASSERT_EQ(RunTool({"report", "--sync", "--db", url}, envs[0], root, out), 0) << out;
    EXPECT_NE(out.find("0 kept"), std::string::npos) << out;
}

}  // namespace

namespace {

// The command line never takes a password: the tool refuses it before connecting, names
// the password file, and echoes no part of the secret.
TEST(PgCli, APasswordInTheConnectionStringIsRefusedAndNeverEchoed)
{
    const VTQ_TEST::CTempDir scratch("vtq-pg-cli");
    const std::string dir = scratch.Path();
    const std::map<std::string, std::string> env = {{"HOME", dir}, {"XDG_DATA_HOME", dir + "/data"}};
    std::string out;
    ASSERT_EQ(RunTool({"new", "-o", dir + "/image.bin", "--size", "24C02"}, env, dir, out), 0) << out;
    // A bench without chips: program looks at the bus before the record.
    std::filesystem::create_directories(dir + "/bench");
    const std::vector<std::vector<std::string>> kCommands = {
        {"report", "--db", "postgresql://line:s3cret@127.0.0.1:1/production"},
        {"report", "--sync", "--db", "host=127.0.0.1 port=1 dbname=production user=line password=s3cret"},
        {"--simulate=" + dir + "/bench", "program", dir + "/image.bin", "--size", "24C02", "--count", "1", "--db",
         "postgresql://line:s3cret@127.0.0.1:1/production"},
    };
    for (const auto& args : kCommands) {
        EXPECT_EQ(RunTool(args, env, dir, out), 5) << out;
        EXPECT_NE(out.find(".pgpass"), std::string::npos) << out;
        EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    }
    // A server that cannot be reached is named without the string's other settings.
    EXPECT_EQ(RunTool({"report", "--sync", "--db", "postgresql://line@127.0.0.1:1/production"}, env, dir, out), 5);
    EXPECT_NE(out.find("line@127.0.0.1:1/production"), std::string::npos) << out;
}

}  // namespace
