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

#include <nlohmann/json.hpp>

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
    const std::vector<std::string> kRefused = {
        "postgresql://line:s3cret@127.0.0.1:1/production",
        "host=127.0.0.1 port=1 dbname=production user=line password=s3cret",
        "host=127.0.0.1 port=1 dbname=production user=line sslpassword=s3cret",
        "host=127.0.0.1 port=1 dbname='production password=s3cret' user=line",
        "host=127.0.0.1 port=1 dbname=postgresql://line:s3cret@127.0.0.1/production",
        "postgresql://line@127.0.0.1:1/production?password=s3cret",
    };
    for (const std::string& db : kRefused) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"report", "--db", db},
                 {"report", "--sync", "--json", "--db", db},
                 {"record", "init", "--db", db},
                 {"--simulate=" + dir + "/bench", "program", dir + "/image.bin", "--size", "24C02", "--count", "1",
                  "--db", db},
             }) {
            EXPECT_EQ(RunTool(args, env, dir, out), 5) << args[0] << " " << db << ": " << out;
            EXPECT_NE(out.find(".pgpass"), std::string::npos) << out;
            EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
        }
    }
    // Not refused, but its other settings never appear, whatever libpq says of them.
    EXPECT_EQ(RunTool({"report", "--db",
                       "host=127.0.0.1 port=1 dbname=production user=line application_name=s3cret "
                       "options='-c s3cret=1'"},
                      env, dir, out),
              5);
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    // A server that cannot be reached is named without the string's other settings.
    EXPECT_EQ(RunTool({"report", "--sync", "--db", "postgresql://line@127.0.0.1:1/production"}, env, dir, out), 5);
    EXPECT_NE(out.find("line@127.0.0.1:1/production"), std::string::npos) << out;
}

}  // namespace

namespace {

// The README's set-up of a station's and a reporting role, word for word: the test runs
// these lines and checks that they stand in the README (or the pages under docs/).
const char* const kRevoke = "REVOKE CREATE ON SCHEMA public FROM PUBLIC;";
const char* const kGrants[] = {
    "GRANT SELECT, INSERT, UPDATE ON runs, boards, serial_counter TO station;",
    "GRANT SELECT, UPDATE ON serial_lock TO station;",
    "GRANT SELECT ON schema_version TO station;",
    "GRANT USAGE ON SEQUENCE runs_id_seq, boards_id_seq TO station;",
    "GRANT SELECT ON schema_version, runs, boards TO reporting;",
};

std::string Documentation()
{
    std::string text = ReadFile(std::string(VTQ_SOURCE_DIR) + "/README.md");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(std::string(VTQ_SOURCE_DIR) + "/docs", ec))
        if (e.path().extension() == ".md")
            text += ReadFile(e.path().string());
    return text;
}

std::string Scalar(VTQ_TEST::CPgTestServer& server, const std::string& db, const char* pszSql)
{
    CPgConnection conn;
    PG_ROWS rows;
    if (conn.Connect(server.ConnInfo(db)) != PG_OK || conn.Exec(pszSql, {}, &rows) != PG_OK || rows.Rows.empty())
        return "failed: " + conn.LastError();
    return rows.Rows[0][0].value_or("");
}

// report needs only SELECT, a station no right to create tables once `record init` (as
// the database's owner) has made the schema; nothing makes it on a reader's behalf.
TEST(PgRoles, AStationWritesAndAReporterReadsWithTheReadmesGrants)
{
    VTQ_SKIP_WITHOUT_PG();
    VTQ_TEST::CPgTestServer server;
    std::string why;
    ASSERT_TRUE(server.Start(why)) << why;
    for (const char* role : {"line_owner", "station", "reporting"})
        ASSERT_TRUE(server.CreateLoginRole(role, why)) << why;
    ASSERT_TRUE(server.RunSql("postgres", "CREATE DATABASE production OWNER line_owner", why)) << why;
    ASSERT_TRUE(server.RunSql("production", kRevoke, why)) << why;
    const std::string root = server.Directory() + "/roles";
    fs::create_directories(root + "/home");
    const std::map<std::string, std::string> env = {
        {"HOME", root + "/home"}, {"XDG_DATA_HOME", root + "/data"}, {"PGPASSFILE", server.PassFile()}};
    const std::string owner = server.UrlAs("line_owner", "production");
    const std::string station = server.UrlAs("station", "production");
    const std::string reporting = server.UrlAs("reporting", "production");
    std::string out;
    ASSERT_EQ(RunTool({"new", "-o", root + "/image.bin", "--size", "24C02"}, env, root, out), 0) << out;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(RunTool({"--simulate=" + root + "/bench", "sim", "add"}, env, root, out), 0) << out;
    const auto tables = [&] {
        return Scalar(server, "production", "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
    };

    // An empty database: the reader says so and makes nothing; the station may not make it.
    EXPECT_EQ(RunTool({"report", "--db", reporting}, env, root, out), 5) << out;
    EXPECT_NE(out.find("does not exist"), std::string::npos) << out;
    EXPECT_EQ(RunTool({"report", "--db", owner}, env, root, out), 5) << out;
    EXPECT_EQ(tables(), "0");
    const std::vector<std::string> program = {"--simulate=" + root + "/bench",
                                              "program",
                                              root + "/image.bin",
                                              "--size",
                                              "24C02",
                                              "--serial-start",
                                              "000000000001",
                                              "--count",
                                              "2",
                                              "--db"};
    std::vector<std::string> args = program;
    args.push_back(station);
    EXPECT_EQ(RunTool(args, env, root, out), 5) << out;
    EXPECT_NE(out.find("record init"), std::string::npos) << out;
    EXPECT_EQ(tables(), "0");

    // The owner makes the schema once, and grants as the README says.
    ASSERT_EQ(RunTool({"record", "init", "--db", owner}, env, root, out), 0) << out;
    EXPECT_NE(out.find("schema version 2, made now"), std::string::npos) << out;
    ASSERT_EQ(RunTool({"record", "init", "--db", owner}, env, root, out), 0) << out;
    EXPECT_NE(out.find("already there"), std::string::npos) << out;
    for (const char* grant : kGrants)
        ASSERT_TRUE(server.RunSql("production", grant, why, "line_owner")) << grant << ": " << why;

    ASSERT_EQ(RunTool(args, env, root, out), 0) << out;
    EXPECT_NE(out.find("program: 2 passed, 0 failed"), std::string::npos) << out;
    EXPECT_EQ(RunTool({"report", "--db", reporting}, env, root, out), 0) << out;
    EXPECT_NE(out.find("report: 2 boards: 2 passed"), std::string::npos) << out;
    EXPECT_EQ(RunTool({"report", "--db", reporting, "--json"}, env, root, out), 0) << out;
    EXPECT_EQ(RunTool({"report", "--sync", "--db", reporting}, env, root, out), 0) << out;
    EXPECT_NE(out.find("sync: 0 row(s) sent, 0 kept"), std::string::npos) << out;
    // The reporting role is no station: it may read and nothing more.
    args.back() = reporting;
    EXPECT_EQ(RunTool(args, env, root, out), 5) << out;
    EXPECT_EQ(Scalar(server, "production", "SELECT count(*) FROM boards"), "2");

    // The server's own refusal of a setting is told with the setting blotted out.
    const std::string withOptions = "host=127.0.0.1 port=" + std::to_string(server.Port()) +
                                    " user=reporting dbname=production options='-c s3cret=1'";
    EXPECT_EQ(RunTool({"report", "--db", withOptions}, env, root, out), 5) << out;
    EXPECT_NE(out.find("***"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;

    const std::string docs = Documentation();
    EXPECT_NE(docs.find(kRevoke), std::string::npos) << kRevoke;
    for (const char* grant : kGrants)
        EXPECT_NE(docs.find(grant), std::string::npos) << "not in the README: " << grant;
}

// While the server is away, report --sync says what the journal keeps (and the JSON
// document the counts), and exits 5.
TEST(PgCli, SyncWhileTheServerIsAwayCountsWhatIsKept)
{
    const VTQ_TEST::CTempDir scratch("vtq-pg-cli");
    const std::string dir = scratch.Path();
    const std::map<std::string, std::string> env = {{"HOME", dir}, {"XDG_DATA_HOME", dir + "/data"}};
    const std::string url = "postgresql://line@127.0.0.1:1/production";
    std::string why;
    {
        CPgJournal journal(dir + "/data/vtq4620/pg-journal.db");
        for (int i = 1; i <= 2; ++i) {
            BOARD_RECORD b;
            b.qwBoardId = i;
            b.szStation = "st1";
            b.nResult = BOARD_PASSED;
            ASSERT_TRUE(journal.KeepBoard(PgDisplayName(url), b, why)) << why;
        }
        RUN_RECORD r;
        r.qwRunId = 1;
        r.szStation = "st1";
        ASSERT_TRUE(journal.KeepRun(PgDisplayName(url), r, why)) << why;
    }
    std::string out;
    EXPECT_EQ(RunTool({"report", "--sync", "--db", url}, env, dir, out), 5) << out;
    EXPECT_NE(out.find("sync: 0 row(s) sent, 3 kept"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot be reached"), std::string::npos) << out;
    CStation tool;
    ASSERT_TRUE(tool.Start({"report", "--sync", "--json", "--db", url}, env, dir + "/out", dir + "/err"));
    EXPECT_EQ(tool.Wait(60000), 5);
    const nlohmann::json doc = nlohmann::json::parse(ReadFile(dir + "/out"), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << ReadFile(dir + "/out");
    EXPECT_EQ(doc["sent"], 0);
    EXPECT_EQ(doc["kept"], 3);
    EXPECT_EQ(doc["exit_code"], 5);
}

}  // namespace
