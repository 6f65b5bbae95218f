// The progress callbacks of the transfers and their arithmetic.
#include "transfer/TextFormat.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

namespace {

constexpr uint32_t kReadSpan = 100;
constexpr uint32_t kWriteSpan = 70;   // the write phase fills the bar to 70 ...
constexpr uint32_t kVerifySpan = 30;  // ... the read-back the last 30

// done is the index of the byte just moved, hence the + 1: with total 2048 and span 70, done 1023
// gives 35 and done 2047 gives 70. Fractions are dropped.
int Scaled(uint16_t total, uint16_t done, uint32_t span)
{
    // Avoids a division by zero; an empty transfer shows its phase as complete.
    if (total == 0)
        return static_cast<int>(span);
    return static_cast<int>(((uint32_t(done) + 1) * span) / total);
}

}  // namespace

int ReadPercent(uint16_t total, uint16_t done) { return Scaled(total, done, kReadSpan); }
int WritePercent(uint16_t total, uint16_t done) { return Scaled(total, done, kWriteSpan); }
int VerifyPercent(uint16_t total, uint16_t done)
{
    // With total 4 and done 1, 2 * 30 / 4 = 15, so the bar stands at 85.
    return Scaled(total, done, kVerifySpan) + static_cast<int>(kWriteSpan);
}
std::string FormatPercent(int percent) { return FormatText("%d%%", percent); }

int CTransferMgr::ReadProgress(uint16_t total, uint16_t done)
{
    // Kept up to date on each call, so the count survives a read that stops midway.
    m_dwLastRead = uint32_t(done) + 1;
    const int percent = ReadPercent(total, done);
    m_Ui.ShowReadProgress(percent, FormatPercent(percent));
    m_Ui.ProcessPendingMessages();
    return 0;
}

int CTransferMgr::WriteProgress(uint16_t total, uint16_t done)
{
    // SendImage adds its failing address from this count when it writes the whole image.
    m_dwLastWritten = uint32_t(done) + 1;
    const int percent = WritePercent(total, done);
    m_Ui.ShowWriteProgress(percent, FormatPercent(percent));
    m_Ui.ProcessPendingMessages();
    return 0;
}

int CTransferMgr::VerifyProgress(uint16_t total, uint16_t done)
{
    const int percent = VerifyPercent(total, done);
    m_Ui.ShowWriteProgress(percent, FormatPercent(percent));
    m_Ui.ProcessPendingMessages();
    return 0;
}

// Leaves the bar and the counters alone, so the extra reads of ReadRuns do not disturb
// LastReadCount().
int CTransferMgr::SilentProgress(uint16_t /*total*/, uint16_t /*done*/)
{
    m_Ui.ProcessPendingMessages();
    return 0;
}

}  // namespace VTQ_TRANSFER
