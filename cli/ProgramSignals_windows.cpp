#include <windows.h>

#include "cli/ProgramSignals.h"
#include "common/WinText.h"

namespace VTQ_CLI {

namespace {

std::atomic<bool>* g_pStop = nullptr;
std::atomic<bool> g_bSeen{false};

// Runs on the system's handler thread. The first event asks for the stop and is
// taken (TRUE); a second one goes on to the system's handler, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (g_bSeen.exchange(true))
        return FALSE;
    if (g_pStop != nullptr)
        *g_pStop = true;
    // A closing console gives the process a few seconds only; the boards under way
    // go on until the system ends it.
    return TRUE;
}

}  // namespace

CStopOnInterrupt::CStopOnInterrupt(std::atomic<bool>& stop)
{
    g_pStop = &stop;
    g_bSeen = false;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

CStopOnInterrupt::~CStopOnInterrupt()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_pStop = nullptr;
}

std::string HostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size == 0)
        return "station";
    return VTQ_COMMON::Utf8FromWide(name, size);
}

}  // namespace VTQ_CLI
