// The transfers' front end on a terminal (DeviceProgress.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "transfer/TransferUi.h"

namespace VTQ_CLI {

// The transfers' front end on a terminal: a progress bar with percentage and time
// left on stderr when it is a terminal, one line per phase otherwise; the boxes'
// texts as lines on stderr.
class CCliTransferUi final : public VTQ_TRANSFER::ITransferUi {
public:
    CCliTransferUi();
    // The next transfer's phases: a read of `bytes`, or a write that sends `bytesSent`
    // followed by its read-back of `bytesRead`.
    void BeginRead(uint32_t bytes);
    void BeginWrite(uint32_t bytesSent, uint32_t bytesRead);
    // Ends the bar's line, if one is drawn.
    void Finish();
    // Bytes the last read had moved (its progress steps).
    uint32_t BytesRead() const { return m_dwReadCalls; }

    void ShowTableMessage(int language, int msgNumber) override;
    void ShowTextMessage(const std::string& text) override;
    void ShowReadProgress(int position, const std::string& percentText) override;
    void ShowWriteProgress(int position, const std::string& percentText) override;
    void ProcessPendingMessages() override {}

private:
    void StartPhase(const char* name, uint32_t bytes);
    void Draw(int position);

    bool m_bTerminal;
    bool m_bLineOpen = false;
    uint32_t m_dwBytes = 0;        // a read's bytes, or the bytes a write sends
    uint32_t m_dwVerifyBytes = 0;  // the read-back's, after a write
    uint32_t m_dwWriteCalls = 0;
    uint32_t m_dwReadCalls = 0;
    bool m_bWriting = false;
    const char* m_pszPhase = "";
    int m_nPhaseStartPosition = 0;
    int m_nLastDrawn = -1;
    std::chrono::steady_clock::time_point m_tPhaseStart;
};

}  // namespace VTQ_CLI
