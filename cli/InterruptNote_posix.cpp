#include "cli/InterruptNote.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace VTQ_CLI {

namespace {

// Filled before the handler is installed; the handler only reads it.
char g_szNote[512];
size_t g_nNoteLength = 0;

void OnSignal(int signal)
{
    ssize_t ignored = ::write(STDERR_FILENO, g_szNote, g_nNoteLength);
    (void)ignored;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

const int kSignals[] = {SIGINT, SIGTERM};
struct sigaction g_Before[2];
bool g_bTaken[2] = {false, false};

}  // namespace

CInterruptNote::CInterruptNote(const std::string& text)
{
    const size_t length = std::min(text.size(), sizeof g_szNote - 2);
    std::memcpy(g_szNote, text.data(), length);
    g_szNote[length] = '\n';
    g_nNoteLength = length + 1;
    // What was printed so far (the backup's line above all) must not die in a buffer.
    std::fflush(stdout);
    for (int i = 0; i < 2; ++i) {
        // A signal the caller ignores (a background job's SIGINT) stays ignored.
        struct sigaction now = {};
        now.sa_handler = OnSignal;
        sigemptyset(&now.sa_mask);
        g_bTaken[i] = sigaction(kSignals[i], nullptr, &g_Before[i]) == 0 && g_Before[i].sa_handler != SIG_IGN &&
                      sigaction(kSignals[i], &now, nullptr) == 0;
    }
}

CInterruptNote::~CInterruptNote()
{
    for (int i = 0; i < 2; ++i)
        if (g_bTaken[i])
            sigaction(kSignals[i], &g_Before[i], nullptr);
}

}  // namespace VTQ_CLI
