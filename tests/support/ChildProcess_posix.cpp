/*
 * Starts programs with posix_spawn and collects them with waitpid. SpawnToFiles ties the child's
 * standard streams to files and gives a CSpawned that owns the pid; CChildProcess holds the
 * parent's ends of two pipes instead and cuts the output into lines. In both classes -1 means
 * there is no child, and Wait sets it again after reaping, so that a pid the system may have given
 * to another process is not signalled.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "tests/support/ChildProcess.h"

extern char** environ;

namespace VTQ_TEST {

namespace {

int Fd(intptr_t v) { return static_cast<int>(v); }

// An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// A signal handled in the test process can interrupt waitpid, which is then called again. Any
// other error gives -1.
int WaitPid(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return ExitCodeOf(status);
}

// The pointers lead into the strings of argv, which must stay alive and unchanged until the spawn
// has returned. The closing nullptr marks the end of the list.
std::vector<char*> CArgs(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace

// The kill comes first, since Wait has no time limit and would hang on a child that keeps running.
CSpawned::~CSpawned()
{
    if (m_nHandle > 0) {
        Kill(kKillSignal);
        Wait();
    }
}

CSpawned::CSpawned(CSpawned&& other) noexcept : m_nHandle(other.m_nHandle) { other.m_nHandle = -1; }

// The child held here before goes to `other`, whose destructor kills and reaps it.
CSpawned& CSpawned::operator=(CSpawned&& other) noexcept
{
    std::swap(m_nHandle, other.m_nHandle);
    return *this;
}

int CSpawned::Wait()
{
    if (m_nHandle <= 0)
        return -1;
    const int code = WaitPid(static_cast<pid_t>(m_nHandle));
    m_nHandle = -1;
    return code;
}

// The check on the pid matters: kill with -1 would signal every process the user may signal.
bool CSpawned::Kill(int signal) { return m_nHandle > 0 && kill(static_cast<pid_t>(m_nHandle), signal) == 0; }

CSpawned SpawnToFiles(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath,
                      const std::string& errPath, const std::string& inPath)
{
    CSpawned spawned;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added. The files are opened before the
    // change of directory, so relative paths to them count from the test's directory, not from
    // `dir`.
    posix_spawn_file_actions_addopen(&actions, 0, inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> args = CArgs(argv);
    pid_t pid = -1;
    // On failure the handle stays -1: Started is false and Wait gives -1.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        spawned.m_nHandle = pid;
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

int RunToFiles(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath,
               const std::string& errPath, const std::string& inPath)
{
    return SpawnToFiles(argv, dir, outPath, errPath, inPath).Wait();
}

CChildProcess::~CChildProcess()
{
    if (m_nProcess > 0) {
        Kill(kKillSignal);
        Wait();
    }
    CloseStdin();
    if (m_nStdout >= 0)
        close(Fd(m_nStdout));
}

bool CChildProcess::Start(const std::vector<std::string>& argv)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps our ends out of the child. If it held the write end of its own stdin, it
    // would never see the end of its input. The copies made by dup2 lose the flag and stay open.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> args = CArgs(argv);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. While we held the write end of its output open, ReadLine would
    // not see the end of that output.
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    // A write to a pipe whose reader has gone now fails instead of ending the test process. This
    // holds for the whole process from here on.
    std::signal(SIGPIPE, SIG_IGN);
    m_nProcess = pid;
    m_nStdin = toChild[1];
    m_nStdout = fromChild[0];
    return true;
}

// Bytes read beyond the newline wait in m_strPending: after "a\nb" the call gives "a" and keeps
// "b" for the next one. A last line without a newline is not handed out.
bool CChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    for (;;) {
        const size_t newline = m_strPending.find('\n');
        if (newline != std::string::npos) {
            line = m_strPending.substr(0, newline);
            m_strPending.erase(0, newline + 1);
            return true;
        }
        pollfd fd{Fd(m_nStdout), POLLIN, 0};
        const int ready = poll(&fd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[256];
        const ssize_t got = read(Fd(m_nStdout), chunk, sizeof chunk);
        if (got <= 0)
            return false;
        m_strPending.append(chunk, static_cast<size_t>(got));
    }
}

// Closing our end is how the child sees the end of its input. The reset to -1 makes a second call
// do nothing.
void CChildProcess::CloseStdin()
{
    if (m_nStdin >= 0) {
        close(Fd(m_nStdin));
        m_nStdin = -1;
    }
}

bool CChildProcess::Kill(int signal) { return m_nProcess > 0 && kill(static_cast<pid_t>(m_nProcess), signal) == 0; }

int CChildProcess::Wait()
{
    if (m_nProcess <= 0)
        return -1;
    const int code = WaitPid(static_cast<pid_t>(m_nProcess));
    m_nProcess = -1;
    return code;
}

}  // namespace VTQ_TEST
