#include <signal.h>
#include <unistd.h>

#include "cli/ProgramSignals.h"

namespace VTQ_CLI {

namespace {

std::atomic<bool>* g_pStop = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// The boards done so far, for the summary a second Ctrl-C still prints.
std::atomic<int> g_nPassed{0};
std::atomic<int> g_nFailed{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// Appends the decimal digits of a count (async-signal-safe).
size_t AppendCount(char* buf, size_t at, int value)
{
    char digits[12];
    size_t n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < sizeof digits);
    while (n > 0)
        buf[at++] = digits[--n];
    return at;
}

size_t AppendText(char* buf, size_t at, const char* text)
{
    while (*text != '\0')
        buf[at++] = *text++;
    return at;
}

// The second Ctrl-C ends the process by the signal, after the summary of the boards
// done (the boards under way may be left partly written, and it says so).
void OnSecondStopSignal(int sig)
{
    char line[256];
    size_t at = AppendText(line, 0, "program: ");
    at = AppendCount(line, at, g_nPassed.load());
    at = AppendText(line, at, " passed, ");
    at = AppendCount(line, at, g_nFailed.load());
    at = AppendText(line, at, " failed; stopped at once: the boards under way may be partly written\n");
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line, at);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The first Ctrl-C lets the boards under way finish; a second one ends the process.
void OnStopSignal(int)
{
    if (g_pStop != nullptr)
        *g_pStop = true;
    signal(SIGINT, OnSecondStopSignal);
    signal(SIGTERM, OnSecondStopSignal);
}

}  // namespace

CStopOnInterrupt::CStopOnInterrupt(std::atomic<bool>& stop)
{
    g_pStop = &stop;
    g_nPassed = 0;
    g_nFailed = 0;
    signal(SIGINT, OnStopSignal);
    signal(SIGTERM, OnStopSignal);
}

CStopOnInterrupt::~CStopOnInterrupt()
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    g_pStop = nullptr;
}

void CStopOnInterrupt::CountBoard(bool bPassed) { (bPassed ? g_nPassed : g_nFailed)++; }

std::string HostName()
{
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "station";
}

}  // namespace VTQ_CLI
