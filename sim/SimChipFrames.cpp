// The report frames of the three report types, decoded byte for byte.
//
//   type 0 (5 bytes, no report ID): 00 60 aL aH 10 address, 00 60 D0 01 20 data,
//                                   reply 00 xx VALUE xx xx
//   type 1 (4 bytes):               ID aL aH 90 address, ID D0 01 A0 data,
//                                   reply ID VALUE xx xx
//   type 2 (8 bytes):               ID aL aH D0 D1 D2 D3 (count|80) write,
//                                   ID aL aH 00 00 00 00 80 read,
//                                   reply ID xx xx R0 R1 R2 R3 xx
//
// An address report latches the address for the data report or the input report
// that follows; either consumes it. Anything else is refused, so that a wrong byte
// on the library's side shows up as a refused report.
#include <algorithm>
#include <cstring>

#include "sim/SimChip.h"

namespace VTQ_SIM {

bool CSimChip::HandleOutputReport(uint8_t reportType, uint8_t reportId, const uint8_t* data, size_t length)
{
    if (data == nullptr || length != ReportLengthOfType(reportType))
        return false;
    switch (reportType) {
    case kReportType0:
        return DecodeType0(data);
    case kReportType1:
        return DecodeType1(reportId, data);
    case kReportType2:
        return DecodeType2(reportId, data);
    default:
        return false;
    }
}

bool CSimChip::DecodeType0(const uint8_t* data)
{
    if (data[0] != 0 || data[1] != kType0Prefix)
        return false;
    if (data[4] == kType0AddressTag) {
        m_nPending = PENDING::kAddress;
        m_btPendingType = kReportType0;
        m_wPendingAddress = static_cast<uint16_t>(data[2] | (data[3] << 8));
        return true;
    }
    if (data[4] == kType0DataTag && data[3] == kDataMarker && m_nPending == PENDING::kAddress &&
        m_btPendingType == kReportType0) {
        m_nPending = PENDING::kNone;
        WriteRegister(m_wPendingAddress, data[2]);
        return true;
    }
    return false;
}

bool CSimChip::DecodeType1(uint8_t reportId, const uint8_t* data)
{
    if (reportId == 0 || data[0] != reportId)
        return false;
    if (data[3] == kType1AddressTag) {
        m_nPending = PENDING::kAddress;
        m_btPendingType = kReportType1;
        m_wPendingAddress = static_cast<uint16_t>(data[1] | (data[2] << 8));
        return true;
    }
    if (data[3] == kType1DataTag && data[2] == kDataMarker && m_nPending == PENDING::kAddress &&
        m_btPendingType == kReportType1) {
        m_nPending = PENDING::kNone;
        WriteRegister(m_wPendingAddress, data[1]);
        return true;
    }
    return false;
}

bool CSimChip::DecodeType2(uint8_t reportId, const uint8_t* data)
{
    if (reportId == 0 || data[0] != reportId || !(data[7] & kType2CountFlag))
        return false;
    const uint16_t address = static_cast<uint16_t>(data[1] | (data[2] << 8));
    const uint8_t count = static_cast<uint8_t>(data[7] & ~kType2CountFlag);
    const uint8_t used = std::min(count, kType2MaxData);
    // Data bytes past the count must be 0; a count of 0 with all four 0 is a read.
    for (uint8_t i = used; i < kType2MaxData; ++i)
        if (data[3 + i] != 0)
            return false;
    if (count == 0) {
        m_nPending = PENDING::kRead4;
        m_btPendingType = kReportType2;
        m_wPendingAddress = address;
        return true;
    }
    m_nPending = PENDING::kNone;
    for (uint8_t i = 0; i < used; ++i)
        WriteRegister(static_cast<uint16_t>(address + i), data[3 + i]);
    return true;
}

bool CSimChip::HandleInputReport(uint8_t reportType, uint8_t reportId, uint8_t* data, size_t length, SIM_GARBLE garble,
                                 uint32_t salt)
{
    if (data == nullptr || length != ReportLengthOfType(reportType) || m_btPendingType != reportType)
        return false;
    // A garbled answer of the register kind is a neighbour's value, read without
    // the side effects of the register asked for (no poll counted, no byte latched).
    const uint16_t asked = m_wPendingAddress;
    const uint16_t answered = garble == SIM_GARBLE::kRegister ? static_cast<uint16_t>(asked + 1 + salt % 3) : asked;
    const bool poll = garble != SIM_GARBLE::kRegister;
    size_t valueAt = 0;
    switch (reportType) {
    case kReportType0:
        if (data[0] != 0 || m_nPending != PENDING::kAddress)
            return false;
        std::memset(data + 1, kReplyFillByte, length - 1);
        data[2] = ReadRegisterAs(answered, poll);
        valueAt = 2;
        break;
    case kReportType1:
        if (reportId == 0 || data[0] != reportId || m_nPending != PENDING::kAddress)
            return false;
        std::memset(data + 1, kReplyFillByte, length - 1);
        data[1] = ReadRegisterAs(answered, poll);
        valueAt = 1;
        break;
    case kReportType2:
        if (reportId == 0 || data[0] != reportId || m_nPending != PENDING::kRead4)
            return false;
        std::memset(data + 1, kReplyFillByte, length - 1);
        for (uint8_t i = 0; i < kType2MaxData; ++i)
            data[3 + i] = ReadRegisterAs(static_cast<uint16_t>(answered + i), poll && i == 0);
        valueAt = 3;
        break;
    default:
        return false;
    }
    if (garble == SIM_GARBLE::kValue)
        data[valueAt] = static_cast<uint8_t>(data[valueAt] ^ (1 + salt % 255));
    m_nPending = PENDING::kNone;
    return true;
}

}  // namespace VTQ_SIM
