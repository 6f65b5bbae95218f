// A child program with its stdin and stdout on pipes, for the tests that need a
// second process: the lock holder, and the one killed while holding.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace VTQ_TEST {

class CChildProcess {
public:
    CChildProcess() = default;
    // Kills and reaps a child still running, so no test leaves one behind.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Start(const std::vector<std::string>& argv);
    // One line of the child's output without its newline; false at end of output or
    // when none came within timeoutMs (a guard against hanging, not a measurement).
    bool ReadLine(std::string& line, int timeoutMs);
    void CloseStdin();
    bool Kill(int signal);
    // The wait status of the ended child, or -1.
    int Wait();

private:
    pid_t m_nPid = -1;
    int m_nStdin = -1;
    int m_nStdout = -1;
    std::string m_strPending;
};

}  // namespace VTQ_TEST
