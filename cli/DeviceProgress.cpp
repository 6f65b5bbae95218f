// The transfers' progress and boxes on stderr: a bar with percentage and time left on
// a terminal, one line per phase in a log or pipe.
#include <cstdio>

#include "cli/CliTransferUi.h"
#include "transfer/TransferMgr.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ConsoleIo.h"
#include "cli/DeviceCommands.h"
#include "common/MsgTable.h"

namespace VTQ_CLI {

namespace {

constexpr int kBarWidth = 30;
// Where the read-back starts on the write's bar (the write fills 0..70).
constexpr int kVerifyStart = 70;

}  // namespace

CCliTransferUi::CCliTransferUi() : m_bTerminal(IsTerminal(2)) {}

void CCliTransferUi::BeginRead(uint32_t bytes)
{
    m_dwBytes = bytes;
    m_dwReadCalls = 0;
    m_bWriting = false;
    m_nPhaseStartPosition = 0;
    StartPhase("read", bytes);
}

void CCliTransferUi::BeginWrite(uint32_t bytesSent, uint32_t bytesRead)
{
    m_dwBytes = bytesSent;
    m_dwVerifyBytes = bytesRead;
    m_bWriting = true;
    m_dwWriteCalls = 0;
    m_nPhaseStartPosition = 0;
    StartPhase("write", bytesSent);
}

void CCliTransferUi::StartPhase(const char* name, uint32_t bytes)
{
    Finish();
    m_pszPhase = name;
    m_tPhaseStart = std::chrono::steady_clock::now();
    m_nLastDrawn = -1;
    if (!m_bTerminal && ProgressWanted())
        std::fprintf(stderr, "%s: %u bytes\n", name, bytes);
}

void CCliTransferUi::Finish()
{
    if (m_bLineOpen)
        std::fputc('\n', stderr);
    m_bLineOpen = false;
}

void CCliTransferUi::Draw(int position)
{
    if (!m_bTerminal || !ProgressWanted() || position == m_nLastDrawn)
        return;
    m_nLastDrawn = position;
    const int filled = position * kBarWidth / 100;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    // Time left from this phase's pace; the first steps give no estimate yet.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tPhaseStart).count();
    const int done = position - m_nPhaseStartPosition;
    const int total = (m_bWriting && m_nPhaseStartPosition == 0 ? kVerifyStart : 100) - m_nPhaseStartPosition;
    char left[32] = "";
    if (done > 0 && total > done) {
        const int secs = static_cast<int>(elapsed * (total - done) / done + 0.5);
        std::snprintf(left, sizeof left, "  %d:%02d left", secs / 60, secs % 60);
    }
    std::fprintf(stderr, "\r%-6s [%s] %3d%%%-14s", m_pszPhase, bar, position, left);
    std::fflush(stderr);
    m_bLineOpen = true;
}

void CCliTransferUi::ShowTableMessage(int language, int msgNumber)
{
    Finish();
    const char* text = VTQ_COMMON::GetMsgText(language, msgNumber);
    PrintError(text != nullptr ? text : "message " + std::to_string(msgNumber));
}

void CCliTransferUi::ShowTextMessage(const std::string& text)
{
    Finish();
    // The window's success box; the command's summary line says it already.
    if (text == VTQ_TRANSFER::kTextLoadOk)
        return;
    PrintError(text);
}

void CCliTransferUi::ShowReadProgress(int position, const std::string& /*percentText*/)
{
    ++m_dwReadCalls;
    Draw(position);
}

void CCliTransferUi::ShowWriteProgress(int position, const std::string& /*percentText*/)
{
    // The first m_dwBytes steps are the write (the bytes sent), the rest the read-back.
    if (++m_dwWriteCalls == m_dwBytes + 1) {
        StartPhase("verify", m_dwVerifyBytes);
        m_nPhaseStartPosition = kVerifyStart;
    }
    Draw(position);
}

}  // namespace VTQ_CLI
