#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/InterruptNote.h"

namespace VTQ_CLI {

namespace {

// Filled before the handler is installed; the handler only reads it.
char g_szNote[512];
DWORD g_dwNoteLength = 0;

// The system runs console handlers on a thread of their own. The process then ends
// as Ctrl-C ends a console program, with STATUS_CONTROL_C_EXIT, here rather than in
// the system's handler, whose exit code not every Windows (nor wine) keeps.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_szNote, g_dwNoteLength, &written, nullptr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

CInterruptNote::CInterruptNote(const std::string& text)
{
    const size_t length = std::min(text.size(), sizeof g_szNote - 2);
    std::memcpy(g_szNote, text.data(), length);
    g_szNote[length] = '\n';
    g_dwNoteLength = static_cast<DWORD>(length + 1);
    // What was printed so far (the backup's line above all) must not die in a buffer.
    std::fflush(stdout);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

CInterruptNote::~CInterruptNote() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

}  // namespace VTQ_CLI
