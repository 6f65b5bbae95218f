/*
 * Starts a program with its stdin and stdout on pipes and collects its output line by line. Start
 * sets the pid and both pipe ends, and ReadLine keeps what arrives after a newline for its next
 * call. Wait sets the pid back to -1, so later calls of Kill and Wait fail at once and the
 * destructor has nothing left to reap.
 */
#include "tests/platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace VTQ_TEST {

CChildProcess::~CChildProcess()
{
    if (m_nPid > 0) {
        Kill(SIGKILL);
        Wait();
    }
    CloseStdin();
    if (m_nStdout >= 0) {
        close(m_nStdout);
    }
}

bool CChildProcess::Start(const std::vector<std::string>& argv)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's ends out of the child. A child holding the write end of its
    // own stdin would never see it end after CloseStdin.
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int spawned = posix_spawn(&m_nPid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // While the parent held this write end too, reading would never reach the end of output.
    close(fromChild[1]);
    if (spawned != 0) {
        m_nPid = -1;
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    m_nStdin = toChild[1];
    m_nStdout = fromChild[0];
    return true;
}

bool CChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    for (;;) {
        const size_t newline = m_strPending.find('\n');
        if (newline != std::string::npos) {
            line = m_strPending.substr(0, newline);
            m_strPending.erase(0, newline + 1);
            return true;
        }
        // The limit applies to each wait for data, not to the whole line.
        pollfd fd{m_nStdout, POLLIN, 0};
        const int ready = poll(&fd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char chunk[256];
        const ssize_t got = read(m_nStdout, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        m_strPending.append(chunk, static_cast<size_t>(got));
    }
}

void CChildProcess::CloseStdin()
{
    if (m_nStdin >= 0) {
        close(m_nStdin);
        m_nStdin = -1;
    }
}

// The check matters because kill with pid -1 would signal every process it may.
bool CChildProcess::Kill(int signal) { return m_nPid > 0 && kill(m_nPid, signal) == 0; }

int CChildProcess::Wait()
{
    if (m_nPid <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(m_nPid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    m_nPid = -1;
    return status;
}

}  // namespace VTQ_TEST
