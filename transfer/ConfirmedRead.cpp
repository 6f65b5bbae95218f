// The read that a saved file, a verify and a backup are taken from: a USB link or a
// chip may garble an answer now and then, and a single pass cannot tell, so a read
// counts only once two passes over the EEPROM read alike.
#include <cstring>
#include <memory>
#include <vector>

#include "common/Trace.h"
#include "transfer/LoadQuietUi.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

namespace {

// Three is the fewest passes that let one garbled read be outvoted.
constexpr int kMaxPasses = 3;

}  // namespace

// Every new pass is compared with all earlier ones, and the loop ends at the first match: A, A
// stops after two passes, while A, B, A and A, B, B take three.
int CTransferMgr::ReadConfirmed(TRANSFER_SETTINGS& settings, VTQ_IMAGE::CImageState& state)
{
    const uint32_t size = state.m_dwImageSize;
    // The plain read refuses such a size with its own box and code; the compares and copies below
    // count on size fitting the buffers.
    if (size > VTQ_IMAGE::kMaxImageSize)
        return LoadDataFromEEPROM(settings, state);
    // All passes are one conversation with the board.
    USB46XX_MGR::CUsb46xxMgr::CTransferSection section(m_Device, settings.wSelVID, settings.wSelPID);
    if (section.Result() != 0)
        return LoadDataFromEEPROM(settings, state);

    // Holds back each pass's OK or failed box, so that one box at the end speaks for the whole.
    CLoadQuietUi ui(m_Ui, true);
    CTransferMgr reader(m_Device, m_Log, ui);
    std::unique_ptr<VTQ_IMAGE::CImageState> passes[kMaxPasses];
    // A copy, so that turning the log off after the first pass leaves the caller's settings alone.
    TRANSFER_SETTINGS passSettings = settings;
    int result = 0;
    int agreed = -1;
    for (int n = 0; n < kMaxPasses && agreed < 0; ++n) {
        passes[n] = std::make_unique<VTQ_IMAGE::CImageState>();
        passes[n]->m_dwImageSize = size;
        passes[n]->m_dwReadRomSize = state.m_dwReadRomSize;
        result = reader.LoadDataFromEEPROM(passSettings, *passes[n]);
        // Copied before the result is looked at, so that the counters are also right on the
        // failure return.
        m_dwLastRead = reader.LastReadCount();
        m_nLastDeviceResult = reader.LastDeviceResult();
        // The log holds the first pass; the others would only repeat it.
        passSettings.bLogFile = false;
        // A failed pass ends the whole read without a retry, even after a good one; the caller
        // gets what this pass left in its buffer.
        if (result != 0) {
            std::memcpy(state.m_btLoadBuf, passes[n]->m_btLoadBuf, size);
            m_Ui.ShowTextMessage(kTextLoadFailed);
            return result;
        }
        for (int m = 0; m < n && agreed < 0; ++m)
            if (std::memcmp(passes[m]->m_btLoadBuf, passes[n]->m_btLoadBuf, size) == 0)
                agreed = n;
        if (n > 0 && agreed < 0)
            VTQ_COMMON::Trace("[ReadConfirmed] pass %d differs from the passes before it", n + 1);
    }
    if (agreed < 0) {
        VTQ_COMMON::Trace("[ReadConfirmed] no two of %d passes agree", kMaxPasses);
        // Filled with 0xFF so that none of the disputed readings reaches the caller as data.
        std::memset(state.m_btLoadBuf, 0xFF, size);
        m_nLastDeviceResult = kTransferReadsDisagree;
        m_Ui.ShowTextMessage(kTextLoadFailed);
        return kTransferReadsDisagree;
    }
    std::memcpy(state.m_btLoadBuf, passes[agreed]->m_btLoadBuf, size);
    m_Ui.ShowTextMessage(kTextLoadOk);
    return 0;
}

// Bytes of dest between the runs stay untouched, and dest must reach past the highest dwLast.
// Device preparation is left to the caller.
int CTransferMgr::ReadRuns(const TRANSFER_SETTINGS& settings, const std::vector<VTQ_IMAGE::BYTE_RANGE>& runs,
                           uint8_t* dest)
{
    const TRANSFER_TIMES times = PickTimes(settings);
    for (const VTQ_IMAGE::BYTE_RANGE& r : runs) {
        // dwLast is inclusive: a run from 16 to 19 reads 4 bytes into dest + 16.
        const int ret = m_Device.ReadI2C(
            settings.wSelVID, settings.wSelPID, kDataModeByte, static_cast<uint16_t>(r.dwFirst), dest + r.dwFirst,
            static_cast<uint16_t>(r.dwLast - r.dwFirst + 1), times.dwReadTimeOut,
            [this](uint16_t total, uint16_t done) { return SilentProgress(total, done); }, times.dwReadSleep,
            settings.btReportId);
        if (ret != 0)
            return ret;
    }
    return 0;
}

// Votes byte by byte. With old 5 and second 7, a third read of 7 changes old to 7, 5 keeps it, and
// 9 returns -2. On -1 old is unchanged; on -2 bytes settled earlier keep their corrections.
int CTransferMgr::ConfirmBytes(const TRANSFER_SETTINGS& settings, const std::vector<VTQ_IMAGE::BYTE_RANGE>& runs,
                               uint8_t* old, const uint8_t* pSecond, int* pCode)
{
    if (runs.empty())
        return 0;
    // Runs must be in ascending order, since the last one sizes the buffers that all of them index
    // by EEPROM address.
    const uint32_t end = runs.back().dwLast + 1;
    std::vector<uint8_t> second(end, 0xFF);
    if (pSecond != nullptr) {
        for (const VTQ_IMAGE::BYTE_RANGE& r : runs)
            std::memcpy(second.data() + r.dwFirst, pSecond + r.dwFirst, r.dwLast - r.dwFirst + 1);
    } else if (const int ret = ReadRuns(settings, runs, second.data()); ret != 0) {
        *pCode = ret;
        return -1;
    }
    // The bytes of the runs the two reads disagree on.
    std::vector<VTQ_IMAGE::BYTE_RANGE> differ;
    // DiffBytes counts from the start of the run, so its ranges are moved back to EEPROM
    // addresses: 3 to 4 in a run starting at 32 becomes 35 to 36.
    for (const VTQ_IMAGE::BYTE_RANGE& r : runs)
        for (const VTQ_IMAGE::BYTE_RANGE& d : VTQ_IMAGE::DiffBytes(old + r.dwFirst, r.dwLast - r.dwFirst + 1,
                                                                   second.data() + r.dwFirst, r.dwLast - r.dwFirst + 1))
            differ.push_back({r.dwFirst + d.dwFirst, r.dwFirst + d.dwLast});
    if (differ.empty())
        return 0;
    VTQ_COMMON::Trace("[ConfirmBytes] %zu byte(s) read differently twice; a third read settles them",
                      VTQ_IMAGE::CountBytes(differ));
    std::vector<uint8_t> third(end, 0xFF);
    if (const int ret = ReadRuns(settings, differ, third.data()); ret != 0) {
        *pCode = ret;
        return -1;
    }
    int changed = 0;
    for (const VTQ_IMAGE::BYTE_RANGE& d : differ) {
        for (uint32_t a = d.dwFirst; a <= d.dwLast; ++a) {
            if (third[a] == old[a])
                continue;
            // The third read already differs from old here, so only a match with the second makes
            // two of three.
            if (third[a] != second[a]) {
                *pCode = kTransferReadsDisagree;
                return -2;
            }
            old[a] = second[a];
            ++changed;
        }
    }
    return changed;
}

}  // namespace VTQ_TRANSFER
