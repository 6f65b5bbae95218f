#include <signal.h>
#include <unistd.h>

#include "cli/ProgramSignals.h"

namespace VTQ_CLI {

namespace {

std::atomic<bool>* g_pStop = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The first Ctrl-C lets the boards under way finish; a second one ends the process.
void OnStopSignal(int)
{
    if (g_pStop != nullptr)
        *g_pStop = true;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

}  // namespace

CStopOnInterrupt::CStopOnInterrupt(std::atomic<bool>& stop)
{
    g_pStop = &stop;
    signal(SIGINT, OnStopSignal);
    signal(SIGTERM, OnStopSignal);
}

CStopOnInterrupt::~CStopOnInterrupt()
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    g_pStop = nullptr;
}

std::string HostName()
{
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "station";
}

}  // namespace VTQ_CLI
