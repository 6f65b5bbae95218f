// The stream backend of the chip-answers target.
#include "ChipStream.h"

#include <cstring>

namespace VTQ_FUZZ {
namespace {

using USBHID_MGR::HidHandle;

// Turns a byte stream into the answers of a HID device, and a header back into such bytes. The
// CStreamBackend constructor parses the header through CReader and keeps a pointer and a count for
// the bytes left. After that the header is only looked up, while GetInputReport uses up the rest
// from front to back. Open gives out handles that Find maps back to interfaces. EncodeHeader and
// the constructor must agree on field order and masks, so change them together.
constexpr size_t kMaxInterfaces = 4;
// Also serves as the mask for the low three bits of the count, so it must stay one less than a
// power of two: a count byte of 9 means 1 name.
constexpr size_t kMaxNames = 7;

class CReader {
public:
    CReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    // Past the end this gives 0 and leaves m_nPos alone, so m_nPos never exceeds m_nSize and the
    // subtractions in Text cannot wrap.
    uint8_t Byte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    uint16_t Word()
    {
        // Read in its own statement because the operands of | have no fixed evaluation order. The
        // bytes 0x34, 0x12 give 0x1234.
        const uint8_t lo = Byte();
        return static_cast<uint16_t>(lo | (Byte() << 8));
    }
    std::string Text(size_t n)
    {
        const size_t nTake = n < m_nSize - m_nPos ? n : m_nSize - m_nPos;
        std::string text(reinterpret_cast<const char*>(m_pData + m_nPos), nTake);
        m_nPos += nTake;
        return text;
    }
    size_t Pos() const { return m_nPos; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

void PutWord(std::vector<uint8_t>& out, uint16_t w)
{
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>(w >> 8));
}

// Handles are 1 + the interface index.
HidHandle HandleOf(size_t index) { return static_cast<HidHandle>(index + 1); }

}  // namespace

std::vector<uint8_t> EncodeHeader(const STREAM_HEADER& h)
{
    std::vector<uint8_t> out;
    // The stream stores the count minus one and cannot express zero, so an empty list is written
    // as one all-zero interface.
    const size_t nItf = h.vInterfaces.empty() ? 1 : h.vInterfaces.size();
    // Bits 0-1 of the caller's options give way to the real count: 0x43 with two interfaces
    // becomes 0x41.
    out.push_back(static_cast<uint8_t>((h.btOptions & ~3u) | ((nItf - 1) & 3u)));
    out.push_back(h.btMode);
    out.push_back(h.btTimeLimit);
    PutWord(out, h.wRefuseOutput);
    for (size_t i = 0; i < nItf; ++i) {
        const STREAM_INTERFACE itf = i < h.vInterfaces.size() ? h.vInterfaces[i] : STREAM_INTERFACE{};
        PutWord(out, itf.wVID);
        PutWord(out, itf.wPID);
        out.push_back(itf.btInputLength);
        out.push_back(itf.btOutputLength);
        out.push_back(itf.btFlags);
    }
    out.push_back(static_cast<uint8_t>(h.vNames.size() & kMaxNames));
    for (size_t i = 0; i < (h.vNames.size() & kMaxNames); ++i) {
        out.push_back(static_cast<uint8_t>(h.vNames[i].size()));
        // The length byte and the copy are cut to the same eight bits, so a 300-byte name is
        // written as 44 and its first 44 bytes, and the reader stays in step.
        out.insert(out.end(), h.vNames[i].begin(), h.vNames[i].begin() + (h.vNames[i].size() & 0xFF));
    }
    return out;
}

CStreamBackend::CStreamBackend(const uint8_t* data, size_t size, VTQ_COMMON::CFakeClock& clock) : m_Clock(clock)
{
    CReader r(data, size);
    m_Header.btOptions = r.Byte();
    m_Header.btMode = r.Byte();
    m_Header.btTimeLimit = r.Byte();
    m_Header.wRefuseOutput = r.Word();
    const size_t nItf = (m_Header.btOptions & 3u) + 1;
    for (size_t i = 0; i < nItf && i < kMaxInterfaces; ++i) {
        STREAM_INTERFACE itf;
        itf.wVID = r.Word();
        itf.wPID = r.Word();
        itf.btInputLength = r.Byte();
        itf.btOutputLength = r.Byte();
        itf.btFlags = r.Byte();
        m_Header.vInterfaces.push_back(itf);
    }
    const size_t nNames = r.Byte() & kMaxNames;
    for (size_t i = 0; i < nNames; ++i)
        m_Header.vNames.push_back(r.Text(r.Byte()));
    m_pReplies = data + r.Pos();
    m_nReplies = size - r.Pos();
}

const STREAM_INTERFACE* CStreamBackend::Find(HidHandle handle) const
{
    // Handle 0 has to be refused here, since the index below is the handle minus one.
    if (handle < 1 || static_cast<size_t>(handle) > m_Header.vInterfaces.size())
        return nullptr;
    return &m_Header.vInterfaces[static_cast<size_t>(handle - 1)];
}

bool CStreamBackend::EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out)
{
    out.clear();
    if (m_Header.btOptions & kOptEnumFails)
        return false;
    for (size_t i = 0; i < m_Header.vInterfaces.size(); ++i) {
        const STREAM_INTERFACE& itf = m_Header.vInterfaces[i];
        USBHID_MGR::HID_INTERFACE_INFO info;
        info.strPath = "stream" + std::to_string(i);
        info.bHasIds = (m_Header.btOptions & kOptEnumNoIds) == 0;
        info.wVID = itf.wVID;
        info.wPID = itf.wPID;
        // The option hides lengths in the enumeration alone; the interface's own flag makes
        // GetReportLengths fail as well.
        info.bHasLengths = (m_Header.btOptions & kOptEnumNoLengths) == 0 && (itf.btFlags & kItfNoLengths) == 0;
        info.dwInputLength = itf.btInputLength;
        info.dwOutputLength = itf.btOutputLength;
        out.push_back(info);
    }
    return true;
}

HidHandle CStreamBackend::Open(const std::string& path)
{
    for (size_t i = 0; i < m_Header.vInterfaces.size(); ++i)
        if (path == "stream" + std::to_string(i)) {
            if (m_Header.vInterfaces[i].btFlags & kItfOpenFails)
                return USBHID_MGR::kInvalidHidHandle;
            // Opening a path twice gives the same handle and counts twice, so each successful Open
            // needs its own Close.
            ++m_nOpen;
            return HandleOf(i);
        }
    return USBHID_MGR::kInvalidHidHandle;
}

void CStreamBackend::Close(HidHandle handle)
{
    if (Find(handle) != nullptr)
        --m_nOpen;
}

bool CStreamBackend::GetAttributes(HidHandle handle, uint16_t& vid, uint16_t& pid)
{
    const STREAM_INTERFACE* pItf = Find(handle);
    if (pItf == nullptr || (pItf->btFlags & kItfNoAttributes))
        return false;
    vid = pItf->wVID;
    pid = pItf->wPID;
    return true;
}

bool CStreamBackend::HasReportParser(HidHandle handle)
{
    const STREAM_INTERFACE* pItf = Find(handle);
    return pItf != nullptr && (pItf->btFlags & kItfNoParser) == 0;
}

bool CStreamBackend::GetReportLengths(HidHandle handle, uint32_t& inputLength, uint32_t& outputLength)
{
    const STREAM_INTERFACE* pItf = Find(handle);
    if (pItf == nullptr || (pItf->btFlags & kItfNoLengths))
        return false;
    inputLength = pItf->btInputLength;
    outputLength = pItf->btOutputLength;
    return true;
}

bool CStreamBackend::SetOutputReport(HidHandle handle, const uint8_t* data, size_t length)
{
    ++m_nExchanges;
    ++m_nOutputs;
    const STREAM_INTERFACE* pItf = Find(handle);
    if (pItf == nullptr || data == nullptr || length != pItf->btOutputLength)
        return false;
    // m_nOutputs is already 1 on the first call, so a wRefuseOutput of 0 refuses nothing. With 3,
    // the third call fails and the fourth can succeed; calls rejected above use up a number too.
    return m_nOutputs != m_Header.wRefuseOutput;
}

bool CStreamBackend::GetInputReport(HidHandle handle, uint8_t* data, size_t length)
{
    ++m_nExchanges;
    // Comes before the checks, so a refused read also costs time.
    if (m_Header.btOptions & kOptClockPerReport)
        m_Clock.AdvanceMs(1);
    const STREAM_INTERFACE* pItf = Find(handle);
    if (pItf == nullptr || data == nullptr || length == 0 || length != pItf->btInputLength)
        return false;
    // A length of 9 takes 8 bytes; with 7 left the read fails and those 7 stay for a shorter
    // report. The zero check above keeps length - 1 from wrapping.
    if (m_nReplies < length - 1)
        return false;
    std::memcpy(data + 1, m_pReplies, length - 1);
    m_pReplies += length - 1;
    m_nReplies -= length - 1;
    return true;
}

bool CStreamBackend::ListUsbDeviceNames(std::vector<std::string>& out)
{
    out = m_Header.vNames;
    return (m_Header.btOptions & kOptNamesFail) == 0;
}

}  // namespace VTQ_FUZZ
