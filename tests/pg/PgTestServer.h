// A real PostgreSQL server for the tests: a fresh cluster (initdb) in a temporary
// directory, started with pg_ctl on a free local port as an unprivileged user, stopped
// and removed at the end, even when the test process dies (a watchdog process does it
// when the test's end of a pipe closes).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace VTQ_TEST {

class CPgTestServer {
public:
    struct OPTIONS {
        bool bDurable = false;  // fsync on (benchmarks); tests run with fsync off
        int nMaxConnections = 100;
    };

    CPgTestServer() = default;
    ~CPgTestServer();
    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;

    // initdb and the first start. false with why when no server can be started (no
    // PostgreSQL installed, no unprivileged user, initdb or start failing).
    bool Start(std::string& why) { return Start(OPTIONS{}, why); }
    bool Start(const OPTIONS& options, std::string& why);
    // Stops the server: immediately (as if it crashed or its machine went away) or with
    // a clean shutdown.
    bool Stop(bool bImmediate, std::string& why);
    // Starts the same cluster again on the same port.
    bool Restart(std::string& why);
    bool IsRunning() const { return m_bRunning; }

    // A fresh database owned by the test role; false with why.
    bool CreateDatabase(const std::string& name, std::string& why);
    // A role that may log in, with a password of its own put into the password file.
    bool CreateLoginRole(const std::string& name, std::string& why);
    // Runs SQL text (one statement, or several outside a transaction block) in a
    // database as `user` (the test role, a superuser, when empty); false with why.
    bool RunSql(const std::string& dbName, const std::string& sql, std::string& why, const std::string& user = "");
    // Connection strings of a database, without password: the password comes from the
    // password file that Start wrote (named in the string, or by PGPASSFILE for Url).
    std::string ConnInfo(const std::string& dbName) const;
    std::string Url(const std::string& dbName) const;
    std::string UrlWithPassFile(const std::string& dbName) const;
    // The URL of a database for another role (its password in PassFile()).
    std::string UrlAs(const std::string& user, const std::string& dbName) const;
    const std::string& User() const { return m_strUser; }
    int Port() const { return m_nPort; }
    const std::string& PassFile() const { return m_strPassFile; }
    const std::string& Directory() const { return m_strDir; }

private:
    bool RunTool(const std::string& tool, const std::vector<std::string>& args, std::string& output);
    bool StartServer(std::string& why);
    bool StartWatchdog(std::string& why);

    std::string m_strBinDir;
    std::string m_strDir;  // the temporary directory: data/, sock/, server.log, pgpass
    std::string m_strPassFile;
    std::string m_strUser = "vtq_test";
    std::vector<std::string> m_Prefix;  // setpriv ... when running as root
    uid_t m_nUid = 0;
    gid_t m_nGid = 0;
    int m_nPort = 0;
    bool m_bRunning = false;
    OPTIONS m_Options;
    pid_t m_nWatchdog = -1;
    int m_nWatchdogPipe = -1;
};

// The shared server of a test program, started on first use; nullptr with the reason
// printed once when none can be started. Tests then skip with VTQ_SKIP_WITHOUT_PG,
// and the program's main (PgTestMain.cpp) ends a run in which every other case
// passed with the exit code that ctest takes as a skip.
CPgTestServer* SharedPgServer();
// True once SharedPgServer was asked for the server and none could be started.
bool PgServerMissing();
// A fresh database on the shared server for one test, named after it.
std::string FreshPgDatabase(const std::string& hint);
const std::string& PgSkipReason();

}  // namespace VTQ_TEST

#define VTQ_SKIP_WITHOUT_PG()                                                                                          \
    do {                                                                                                               \
        if (VTQ_TEST::SharedPgServer() == nullptr)                                                                     \
            GTEST_SKIP() << "PostgreSQL tests skipped: " << VTQ_TEST::PgSkipReason();                                  \
    } while (0)
