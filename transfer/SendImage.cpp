// The write phase of the write workflow: every byte, or only those that differ from
// the backup just read (each byte sent costs its reports and the EEPROM's write cycle).
#include <vector>

#include "image/ByteRanges.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

int CTransferMgr::SendImage(const TRANSFER_SETTINGS& settings, uint32_t size, const uint8_t* pOld, uint32_t timeOut,
                            uint32_t pause, uint8_t reportId)
{
    m_dwFailedAddress = 0;
    if (pOld == nullptr) {
        const int ret = m_Device.WriteI2C(
            settings.wSelVID, settings.wSelPID, kDataModeByte, kStartAddress, m_btWriteBuf, static_cast<uint16_t>(size),
            timeOut, [this](uint16_t total, uint16_t done) { return WriteProgress(total, done); }, pause, reportId);
        // The bytes before it were confirmed, so the one after them failed.
        if (ret != 0)
            m_dwFailedAddress = kStartAddress + m_dwLastWritten;
        return ret;
    }

    const std::vector<VTQ_IMAGE::BYTE_RANGE> runs = VTQ_IMAGE::DiffBytes(m_btWriteBuf, size, pOld, size);
    // One bar over the bytes sent; LastWrittenCount() counts them across the runs, so a
    // failure in a later run still says that earlier ones were written.
    const auto total = static_cast<uint16_t>(VTQ_IMAGE::CountBytes(runs));
    uint32_t sent = 0;
    for (const VTQ_IMAGE::BYTE_RANGE& r : runs) {
        const uint32_t length = r.dwLast - r.dwFirst + 1;
        uint32_t confirmed = 0;
        const int ret = m_Device.WriteI2C(
            settings.wSelVID, settings.wSelPID, kDataModeByte, static_cast<uint16_t>(r.dwFirst),
            m_btWriteBuf + r.dwFirst, static_cast<uint16_t>(length), timeOut,
            [this, sent, total, &confirmed](uint16_t, uint16_t done) {
                confirmed = uint32_t(done) + 1;
                return WriteProgress(total, static_cast<uint16_t>(sent + done));
            },
            pause, reportId);
        if (ret != 0) {
            m_dwFailedAddress = r.dwFirst + confirmed;
            return ret;
        }
        sent += length;
    }
    return 0;
}

}  // namespace VTQ_TRANSFER
