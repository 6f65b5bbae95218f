// A HID backend whose every answer comes from a byte stream, and the drive of the
// device library that the chip-answers target runs over it.
//
// Stream layout (all fields one byte unless said):
//   options    bits 0-1: interfaces - 1; bit 2: enumeration without IDs; bit 3: without
//              report lengths; bit 4: enumeration fails; bit 5: device names fail;
//              bit 6: each input report moves the clock on by 1 ms; bit 7: report ID 0
//   mode       data mode of the transfers: 0 byte, 1 word, 2 byte, 3 the value >> 2
//   time       time limit of the transfers in ms, 0 for none
//   refuse     2 bytes, little-endian: number of the output report to refuse (0: none)
//   interface  per interface: VID (2), PID (2), input length, output length, flags
//              (bit 0 open fails, 1 no attributes, 2 no report parser, 3 no lengths)
//   names      count (low 3 bits), then per name its length and its bytes
//   replies    the rest: each input report takes its length - 1 bytes (byte 0 stays
//              the report ID); when the rest is too short, the report is refused
// The first interface's pair is the chip the drive addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "devlib/IHidBackend.h"

namespace VTQ_FUZZ {

struct STREAM_INTERFACE {
    uint16_t wVID = 0;
    uint16_t wPID = 0;
    uint8_t btInputLength = 0;
    uint8_t btOutputLength = 0;
    uint8_t btFlags = 0;
};

struct STREAM_HEADER {
    uint8_t btOptions = 0;
    uint8_t btMode = 0;
    uint8_t btTimeLimit = 0;
    uint16_t wRefuseOutput = 0;
    std::vector<STREAM_INTERFACE> vInterfaces;
    std::vector<std::string> vNames;
};

constexpr uint8_t kOptEnumNoIds = 0x04;
constexpr uint8_t kOptEnumNoLengths = 0x08;
constexpr uint8_t kOptEnumFails = 0x10;
constexpr uint8_t kOptNamesFail = 0x20;
constexpr uint8_t kOptClockPerReport = 0x40;
constexpr uint8_t kOptReportIdZero = 0x80;
constexpr uint8_t kItfOpenFails = 0x01;
constexpr uint8_t kItfNoAttributes = 0x02;
constexpr uint8_t kItfNoParser = 0x04;
constexpr uint8_t kItfNoLengths = 0x08;

// The header's bytes, as a seed maker writes them.
std::vector<uint8_t> EncodeHeader(const STREAM_HEADER& header);

class CStreamBackend final : public USBHID_MGR::IHidBackend {
public:
    // The stream must outlive the backend; a short header reads as zeros.
    CStreamBackend(const uint8_t* data, size_t size, VTQ_COMMON::CFakeClock& clock);

    const STREAM_HEADER& Header() const { return m_Header; }
    // Reports exchanged either way, refused ones included.
    size_t Exchanges() const { return m_nExchanges; }
    // Handles opened and not yet closed.
    int OpenHandles() const { return m_nOpen; }

    bool EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out) override;
    USBHID_MGR::HidHandle Open(const std::string& path) override;
    void Close(USBHID_MGR::HidHandle handle) override;
    bool GetAttributes(USBHID_MGR::HidHandle handle, uint16_t& vid, uint16_t& pid) override;
    bool HasReportParser(USBHID_MGR::HidHandle handle) override;
    bool GetReportLengths(USBHID_MGR::HidHandle handle, uint32_t& inputLength, uint32_t& outputLength) override;
    bool SetOutputReport(USBHID_MGR::HidHandle handle, const uint8_t* data, size_t length) override;
    bool GetInputReport(USBHID_MGR::HidHandle handle, uint8_t* data, size_t length) override;
    bool ListUsbDeviceNames(std::vector<std::string>& out) override;
    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)>) override {}
    int NotifyFd() override { return -1; }
    void DispatchNotices() override {}

private:
    const STREAM_INTERFACE* Find(USBHID_MGR::HidHandle handle) const;

    STREAM_HEADER m_Header;
    const uint8_t* m_pReplies = nullptr;
    size_t m_nReplies = 0;
    VTQ_COMMON::CFakeClock& m_Clock;
    size_t m_nExchanges = 0;
    size_t m_nOutputs = 0;
    int m_nOpen = 0;
};

// The drive: the facade over `backend` goes through a selection, a search, a chip
// probe, the input report length, a register write and read, and a read and a write of
// every EEPROM type, then a read from another slave. Every result is checked against
// the codes its operation may give.
void DriveChip(USBHID_MGR::IHidBackend& backend, VTQ_COMMON::IClock& clock, const STREAM_HEADER& header);

}  // namespace VTQ_FUZZ
