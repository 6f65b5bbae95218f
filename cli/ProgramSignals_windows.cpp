#include <windows.h>

#include <cstdio>

#include "cli/ProgramSignals.h"
#include "common/WinText.h"

namespace VTQ_CLI {

namespace {

std::atomic<bool>* g_pStop = nullptr;
std::atomic<bool> g_bSeen{false};
std::atomic<int> g_nPassed{0};
std::atomic<int> g_nFailed{0};

// Runs on a thread the system starts for the event. The first event asks for the
// stop and is taken (TRUE); a second one prints the summary and ends the process as
// Ctrl-C ends a console program (STATUS_CONTROL_C_EXIT).
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (!g_bSeen.exchange(true)) {
        if (g_pStop != nullptr)
            *g_pStop = true;
        return TRUE;
    }
    char line[256];
    const int n = std::snprintf(line, sizeof line,
                                "program: %d passed, %d failed; stopped at once: the boards under way may be partly "
                                "written\n",
                                g_nPassed.load(), g_nFailed.load());
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, n > 0 ? static_cast<DWORD>(n) : 0, &written, nullptr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

CStopOnInterrupt::CStopOnInterrupt(std::atomic<bool>& stop)
{
    g_pStop = &stop;
    g_bSeen = false;
    g_nPassed = 0;
    g_nFailed = 0;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

CStopOnInterrupt::~CStopOnInterrupt()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_pStop = nullptr;
}

void CStopOnInterrupt::CountBoard(bool bPassed) { (bPassed ? g_nPassed : g_nFailed)++; }

std::string HostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size == 0)
        return "station";
    return VTQ_COMMON::Utf8FromWide(name, size);
}

}  // namespace VTQ_CLI
