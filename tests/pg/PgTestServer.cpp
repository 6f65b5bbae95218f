/*
 * Runs a throwaway PostgreSQL server for the test process and hands out connection strings to
 * databases on it. The first call of SharedPgServer starts the server, and later calls return the
 * same one or the remembered failure. Start makes a temporary directory, launches a watchdog
 * process over it, runs initdb and pg_ctl there and writes a password file, which the connection
 * strings refer to. FreshPgDatabase builds on this to create one database per call. Server tools
 * run through RunTool, as an unprivileged user when the tests run as root, while SQL goes through
 * libpq directly.
 */
#include "tests/pg/PgTestServer.h"
#include "tests/support/TempTree.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

extern char** environ;

namespace VTQ_TEST {

namespace fs = std::filesystem;

namespace {

// The newest installed server's programs.
std::string FindBinDir()
{
    // With the error code, a missing directory gives an empty loop instead of an exception, and
    // the function returns an empty string.
    std::error_code ec;
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(e.path() / "bin" / "pg_ctl") && fs::exists(e.path() / "bin" / "initdb"))
            found.push_back(e.path() / "bin");
    }
    if (found.empty())
        return {};
    // Compares the version directories as numbers: for /usr/lib/postgresql/16/bin the parent's
    // name gives 16. Compared as text, 9.6 would sort after 16.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.back().string();
}

// A local TCP port nobody listens on at this moment (the start retries if another
// process takes it in between).
int FreePort()
{
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one.
    // A result of 0 means failure, and Start uses up one attempt on it.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    // The port has to be released here, or the server could not bind it.
    close(s);
    return port;
}

std::string RandomPassword()
{
    // Letters and digits only, so the password needs no escaping in the password file, where a
    // colon separates fields. sizeof counts the terminating zero, so the index runs from 0 to 61.
    std::random_device rd;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    for (int i = 0; i < 24; ++i)
        out += kChars[rd() % (sizeof kChars - 1)];
    return out;
}

// Runs argv with stdout and stderr into `output`; true when it exited with 0.
bool Spawn(const std::vector<std::string>& argv, std::string& output)
{
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on stdout and
    // stderr do not carry the flag and stay open.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // The pointers refer to the strings in argv, which outlives the call. The list must end with a
    // null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The read below sees the end of the output only when no writing end is left open, this
    // process's own included.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        output = "cannot run " + argv[0];
        return false;
    }
    // Drains the pipe before waiting for the child: a child with more output than the pipe holds
    // would block in its write and never exit.
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed by a signal counts as failed, whatever it printed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

CPgTestServer::~CPgTestServer()
{
    // An immediate stop is enough, since the data is about to be deleted.
    std::string why;
    if (m_bRunning)
        Stop(true, why);
    // The watchdog removes the directory once its pipe closes; wait for it so that
    // nothing is left behind when the test program ends.
    if (m_nWatchdogPipe >= 0)
        close(m_nWatchdogPipe);
    // Without a watchdog, as when its start failed, the directory is removed here instead.
    if (m_nWatchdog > 0) {
        int status = 0;
        while (waitpid(m_nWatchdog, &status, 0) < 0 && errno == EINTR) {}
    } else if (!m_strDir.empty()) {
        std::string error;
        VTQ_TEST::RemoveTempTree(m_strDir, error);
    }
}

bool CPgTestServer::RunTool(const std::string& tool, const std::vector<std::string>& args, std::string& output)
{
    // m_Prefix is empty unless Start found itself running as root; then the command becomes
    // setpriv, its options, "--" and the tool with its arguments.
    std::vector<std::string> argv = m_Prefix;
    argv.push_back(m_strBinDir + "/" + tool);
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, output);
}

// A failure returns without cleaning up: the destructor and the watchdog remove whatever was made
// up to that point.
bool CPgTestServer::Start(const OPTIONS& options, std::string& why)
{
    // Kept because Restart starts the server again with the same options.
    m_Options = options;
    m_strBinDir = FindBinDir();
    if (m_strBinDir.empty()) {
        why = "no PostgreSQL server programs under /usr/lib/postgresql (install the postgresql package)";
        return false;
    }
    m_strDir = VTQ_TEST::MakeTempTree("vtq-pg", why);
    if (m_strDir.empty())
        return false;
    // Comes after the directory, whose path it needs, and before the server exists, so a kill at
    // any later step still gets cleaned up.
    if (!StartWatchdog(why))
        return false;

    // The server refuses to run as root: it runs as the system's PostgreSQL user, or
    // as nobody, with the directory handed to that user.
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (pw == nullptr)
            pw = getpwnam("nobody");
        if (pw == nullptr) {
            why = "running as root and no unprivileged user (postgres, nobody) to run the server";
            return false;
        }
        m_nUid = pw->pw_uid;
        m_nGid = pw->pw_gid;
        // The "--" ends setpriv's own options, so that it does not take the tool's -D and others
        // for its own. The supplementary groups are cleared so that the server does not keep
        // root's.
        m_Prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(m_nUid), "--regid=" + std::to_string(m_nGid),
                    "--clear-groups", "--"};
        if (!fs::exists(m_Prefix[0])) {
            why = "running as root and setpriv is missing";
            return false;
        }
        if (chown(m_strDir.c_str(), m_nUid, m_nGid) != 0) {
            why = "cannot hand the temporary directory to the server's user";
            return false;
        }
    }

    const std::string password = RandomPassword();
    const std::string pwFile = m_strDir + "/initpw";
    {
        // The inner block closes the stream, so the password is on file before initdb reads it.
        std::ofstream out(pwFile);
        out << password << "\n";
    }
    if (geteuid() == 0 && chown(pwFile.c_str(), m_nUid, m_nGid) != 0) {
        why = "cannot hand the password file to the server's user";
        return false;
    }
    std::string output;
    // Local socket connections are trusted (the directory is the server user's own);
    // TCP connections, which the tool makes, need the password from the password file.
    if (!RunTool("initdb",
                 {"-D", m_strDir + "/data", "-U", m_strUser, "--pwfile=" + pwFile, "--auth-local=trust",
                  "--auth-host=scram-sha-256", "--no-locale", "-E", "UTF8", "--no-sync"},
                 output)) {
        why = "initdb failed: " + output;
        return false;
    }
    fs::remove(pwFile);
    // The server creates its socket here (-k in StartServer), so the directory must exist before
    // the start.
    fs::create_directory(m_strDir + "/sock");
    if (geteuid() == 0 && chown((m_strDir + "/sock").c_str(), m_nUid, m_nGid) != 0) {
        why = "cannot hand the socket directory to the server's user";
        return false;
    }

    // Each of the five attempts picks a new port; after a failed start, why holds that attempt's
    // message.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_nPort = FreePort();
        if (m_nPort == 0)
            continue;
        if (StartServer(why))
            break;
    }
    if (!m_bRunning)
        return false;

    m_strPassFile = m_strDir + "/pgpass";
    {
        std::ofstream out(m_strPassFile);
        out << "127.0.0.1:" << m_nPort << ":*:" << m_strUser << ":" << password << "\n";
    }
    chmod(m_strPassFile.c_str(), 0600);  // libpq ignores a password file others can read
    return true;
}

bool CPgTestServer::StartServer(std::string& why)
{
    // Uses the port already in m_nPort and does not choose one, so a restart keeps earlier
    // connection strings and password file lines valid.
    std::string opts = "-p " + std::to_string(m_nPort) + " -k " + m_strDir + "/sock -c listen_addresses=127.0.0.1" +
                       " -c max_connections=" + std::to_string(m_Options.nMaxConnections);
    // fsync off keeps the tests quick and loses nothing when only the server dies (the
    // kernel still has the pages); synchronous commit stays on, or an immediate stop
    // would lose the last commits.
    if (!m_Options.bDurable)
        opts += " -c fsync=off -c full_page_writes=off";
    std::string output;
    // -l sends the server's output to a file. Otherwise the server would hold Spawn's pipe open
    // after pg_ctl exits, and the read there would not end. -w waits until the server accepts
    // connections, for at most 60 seconds.
    if (RunTool("pg_ctl",
                {"-D", m_strDir + "/data", "-l", m_strDir + "/server.log", "-w", "-t", "60", "-o", opts, "start"},
                output)) {
        m_bRunning = true;
        return true;
    }
    // The server's own reason is in its log. The log grows over the attempts, so the end is what
    // matters: of 5000 bytes, the last 2000 are kept.
    std::ifstream log(m_strDir + "/server.log");
    std::string tail((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (tail.size() > 2000)
        tail = tail.substr(tail.size() - 2000);
    why = "pg_ctl start failed: " + output + tail;
    return false;
}

// An immediate stop skips the shutdown checkpoint, so the next start recovers from the write-ahead
// log, as after a crash. A fast stop ends the sessions and shuts down in order.
bool CPgTestServer::Stop(bool bImmediate, std::string& why)
{
    std::string output;
    const bool ok =
        RunTool("pg_ctl", {"-D", m_strDir + "/data", "-m", bImmediate ? "immediate" : "fast", "-w", "stop"}, output);
    if (!ok)
        why = "pg_ctl stop failed: " + output;
    // Cleared even if pg_ctl failed, so the destructor does not try again; the watchdog still
    // stops a server whose postmaster.pid remains.
    m_bRunning = false;
    return ok;
}

// Does not stop a running server: call Stop first. The data directory stays, so databases and
// roles survive.
bool CPgTestServer::Restart(std::string& why) { return StartServer(why); }

bool CPgTestServer::StartWatchdog(std::string& why)
{
    // The watchdog is a shell that blocks on a pipe whose writing end only this process
    // holds; when the pipe closes (normal end, crash, kill -9) it stops the server and
    // removes the directory. Paths go in as arguments, never into the script's text.
    int fds[2];
    // Without close-on-exec, the server and other children would inherit the writing end, and the
    // watchdog would not see the pipe close while they live.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = "cannot create the watchdog's pipe";
        return false;
    }
    // The word sh after the script is $0, the directory $1 and pg_ctl $2. After shift 2, "$@"
    // holds the setpriv words, or nothing, so that pg_ctl itself is the command. The rm follows a
    // semicolon and runs even if the stop failed.
    static const char kScript[] =
        "d=$1; c=$2; shift 2; read -r _; "
        "[ -f \"$d/data/postmaster.pid\" ] && \"$@\" \"$c\" -D \"$d/data\" -m immediate -w stop >/dev/null 2>&1; "
        "rm -rf \"$d\"";
    std::vector<std::string> argv = {"/bin/sh", "-c", kScript, "sh", m_strDir, FindBinDir() + "/pg_ctl"};
    // Start calls this before it fills m_Prefix, so the same words are built here. pg_ctl refuses
    // to run as root too.
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (pw == nullptr)
            pw = getpwnam("nobody");
        if (pw != nullptr)
            for (const std::string& a :
                 {std::string("/usr/bin/setpriv"), "--reuid=" + std::to_string(pw->pw_uid),
                  "--regid=" + std::to_string(pw->pw_gid), std::string("--clear-groups"), std::string("--")})
                argv.push_back(a);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // A new process group, so that a Ctrl-C or ctest's kill of the test's group does
    // not take the watchdog before it has cleaned up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&m_nWatchdog, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        // The destructor takes a value that is not positive to mean that there is no process to
        // wait for.
        m_nWatchdog = -1;
        why = "cannot start the watchdog";
        return false;
    }
    // Must stay open as long as the server is wanted; closing it sets off the cleanup.
    m_nWatchdogPipe = fds[1];
    return true;
}

std::string CPgTestServer::ConnInfo(const std::string& dbName) const
{
    // The values are not quoted, so dbName must hold no spaces or quotes; the names from
    // FreshPgDatabase meet this.
    return "host=127.0.0.1 port=" + std::to_string(m_nPort) + " user=" + m_strUser + " dbname=" + dbName +
           " passfile=" + m_strPassFile;
}

std::string CPgTestServer::Url(const std::string& dbName) const
{
    // Holds neither a password nor the password file's path, so a client has to get the password
    // some other way.
    return "postgresql://" + m_strUser + "@127.0.0.1:" + std::to_string(m_nPort) + "/" + dbName;
}

std::string CPgTestServer::UrlWithPassFile(const std::string& dbName) const
{
    return Url(dbName) + "?passfile=" + m_strPassFile;
}

std::string CPgTestServer::UrlAs(const std::string& user, const std::string& dbName) const
{
    return "postgresql://" + user + "@127.0.0.1:" + std::to_string(m_nPort) + "/" + dbName;
}

bool CPgTestServer::RunSql(const std::string& dbName, const std::string& sql, std::string& why, const std::string& user)
{
    // An empty user means m_strUser. Another user needs a line in the password file, which
    // CreateLoginRole adds.
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(m_nPort) +
                                 " user=" + (user.empty() ? m_strUser : user) + " dbname=" + dbName +
                                 " passfile=" + m_strPassFile;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    // A failed connection still leaves an object to free. The message belongs to it, so it is
    // copied before PQfinish.
    if (PQstatus(conn) != CONNECTION_OK) {
        why = PQerrorMessage(conn);
        PQfinish(conn);
        return false;
    }
    PGresult* res = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(res);
    // A statement without rows ends with the first status, a query with the second, even if it
    // returns no rows.
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        why = PQerrorMessage(conn);
    PQclear(res);
    PQfinish(conn);
    return ok;
}

bool CPgTestServer::CreateLoginRole(const std::string& name, std::string& why)
{
    PGconn* conn = PQconnectdb(ConnInfo("postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        why = PQerrorMessage(conn);
        PQfinish(conn);
        return false;
    }
    const std::string password = RandomPassword();
    // CREATE ROLE takes no query parameters, so name and password are quoted into the text: a"b
    // becomes "a""b".
    char* role = PQescapeIdentifier(conn, name.c_str(), name.size());
    char* secret = PQescapeLiteral(conn, password.c_str(), password.size());
    const std::string sql =
        std::string("CREATE ROLE ") + (role ? role : "\"\"") + " LOGIN PASSWORD " + (secret ? secret : "''");
    PQfreemem(role);
    PQfreemem(secret);
    PGresult* res = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok)
        why = PQerrorMessage(conn);
    PQclear(res);
    PQfinish(conn);
    // Appended only once the role exists, so the earlier users' lines stay and this role can log
    // in over TCP through the same file.
    if (ok) {
        std::ofstream out(m_strPassFile, std::ios::app);
        out << "127.0.0.1:" << m_nPort << ":*:" << name << ":" << password << "\n";
    }
    return ok;
}

bool CPgTestServer::CreateDatabase(const std::string& name, std::string& why)
{
    // A new database is created from a session on an existing one; initdb always makes postgres. A
    // name already in use fails, with the server's message in why.
    PGconn* conn = PQconnectdb(ConnInfo("postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        why = PQerrorMessage(conn);
        PQfinish(conn);
        return false;
    }
    char* quoted = PQescapeIdentifier(conn, name.c_str(), name.size());
    const std::string sql = std::string("CREATE DATABASE ") + (quoted ? quoted : "\"\"");
    PQfreemem(quoted);
    PGresult* res = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok)
        why = PQerrorMessage(conn);
    PQclear(res);
    PQfinish(conn);
    return ok;
}

namespace {
std::mutex g_Mutex;
CPgTestServer* g_pServer = nullptr;
// Set before the start is tried, so a failure is not repeated: later tests skip at once.
bool g_bTried = false;
std::string g_strReason;
int g_nDatabases = 0;

// Stops the shared server when the test program ends normally; the watchdog covers
// every other end.
struct SHARED_SERVER_OWNER {
    // Deleting a null pointer does nothing, which covers a run that started no server.
    ~SHARED_SERVER_OWNER() { delete g_pServer; }
} g_Owner;
}  // namespace

CPgTestServer* SharedPgServer()
{
    // Held during the whole start, so a second caller waits for the result instead of starting
    // another server.
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (!g_bTried) {
        g_bTried = true;
        auto* server = new CPgTestServer;
        if (server->Start(g_strReason)) {
            g_pServer = server;
            // Whatever the tests' stores and children keep per user (the journal) stays
            // in the server's directory, not in the home of whoever runs the tests.
            setenv("XDG_DATA_HOME", (server->Directory() + "/data-home").c_str(), 1);
        } else {
            // The destructor waits for the cleanup; g_pServer stays null, which later callers read
            // as the failure.
            delete server;
            std::fprintf(stderr, "PostgreSQL tests skipped: %s\n", g_strReason.c_str());
        }
    }
    return g_pServer;
}

// Meaningful only after SharedPgServer has returned null: a start that succeeded on a later
// attempt leaves the earlier attempt's message here.
const std::string& PgSkipReason() { return g_strReason; }

bool PgServerMissing()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    // False when no test asked for a server, so a run of cases that need none is not taken for a
    // skip.
    return g_bTried && g_pServer == nullptr;
}

std::string FreshPgDatabase(const std::string& hint)
{
    CPgTestServer* server = SharedPgServer();
    if (server == nullptr)
        return {};
    // The number keeps equal test names apart. As the third database, "Keeps/Runs" becomes
    // t3_keeps_runs.
    std::string name = "t" + std::to_string(++g_nDatabases) + "_";
    for (char c : hint)
        name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    // Stays below PostgreSQL's limit of 63 bytes for a name. The number is in front, so the cut
    // cannot remove it.
    name = name.substr(0, 60);
    std::string why;
    // A failure is only printed here; the test meets it when it connects with the returned string.
    if (!server->CreateDatabase(name, why))
        std::fprintf(stderr, "cannot create database %s: %s\n", name.c_str(), why.c_str());
    return server->ConnInfo(name);
}

}  // namespace VTQ_TEST
