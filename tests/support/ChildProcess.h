// Child programs for the tests. RunToFiles runs one to its end with its output in
// files (the command-line tool's end-to-end tests), SpawnToFiles starts one that
// way in the background; CChildProcess has its stdin and stdout on pipes (the lock
// holder, the one killed while holding). An exit code of 128 + N stands for an end
// by signal N, as a shell shows it. ChildProcess_posix.cpp or ChildProcess_windows.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VTQ_TEST {

// The ends a test asks for by number: Ctrl-C, and a kill nothing can catch.
constexpr int kInterruptSignal = 2;
constexpr int kKillSignal = 9;

// A program started in the background; Wait it (or let it be killed at destruction).
class CSpawned {
public:
    CSpawned() = default;
    ~CSpawned();
    CSpawned(CSpawned&& other) noexcept;
    CSpawned& operator=(CSpawned&& other) noexcept;
    CSpawned(const CSpawned&) = delete;
    CSpawned& operator=(const CSpawned&) = delete;

    bool Started() const { return m_nHandle != -1; }
    // Its exit code (128 + N after signal N); -1 when it was never started.
    int Wait();
    bool Kill(int signal);

private:
    friend CSpawned SpawnToFiles(const std::vector<std::string>&, const std::string&, const std::string&,
                                 const std::string&, const std::string&);
    intptr_t m_nHandle = -1;  // a pid, or a process handle
    // Windows: the signal a Kill stood for, for the exit status Wait gives.
    [[maybe_unused]] bool m_bKilled = false;
    [[maybe_unused]] int m_nKillSignal = 0;
};

// argv[0] is the program's path. `dir` (empty: the test's) is its working directory;
// stdout and stderr go to the files (made anew), stdin comes from `inPath` (empty: an
// empty input).
CSpawned SpawnToFiles(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath,
                      const std::string& errPath, const std::string& inPath = {});
// The same, waited for: the exit code, -1 when it cannot be started.
int RunToFiles(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath,
               const std::string& errPath, const std::string& inPath = {});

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
    // kInterruptSignal or kKillSignal. false when it cannot be sent (Windows has no
    // way to send Ctrl-C to a child without a console of its own).
    bool Kill(int signal);
    // The exit code of the ended child (128 + N after signal N), or -1.
    int Wait();

private:
    intptr_t m_nProcess = -1;  // a pid, or a process handle
    intptr_t m_nStdin = -1;
    intptr_t m_nStdout = -1;
    // Windows: the signal a Kill stood for, for the exit status Wait gives.
    [[maybe_unused]] bool m_bKilled = false;
    [[maybe_unused]] int m_nKillSignal = 0;
    std::string m_strPending;
};

}  // namespace VTQ_TEST
