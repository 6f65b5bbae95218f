// vtq_usb_board: serves one or more simulated VTQ4620 boards as USB devices on the
// kernel's virtual host controller (vhci-hcd), speaking USB/IP over a local stream
// socket, so that the USB core, usbhid and hidraw between the tool and the chip
// are the kernel's own. Run by the kernel end-to-end test in a VM, as root.
//
//   vtq_usb_board --name N [--count K] [--type 0|1|2] [--eeprom 24C02] [--from FILE]
//                 [--vid HEX --pid HEX] [--port P] [--interrupt-out 1]
//                 [--mute-after N] [--unplug-after N] [--refuse 1] [--log FILE]
//                 [--stats FILE]
//
// Each board boots from its EEPROM as the chip does: it enumerates with the VID,
// PID and strings the image holds when the image has a valid signature, else with
// the built-in identity (--vid/--pid change the built-in IDs). --from fills the
// EEPROM (default: erased). The boards take vhci ports P, P+1, ... (default: the
// first free ones); each prints "board NAME at PLACE" once attached.
//
// A board restarts, and so reads its EEPROM again, when its port's power is cut
// and restored through sysfs (the port's "disable" file, as a tool does it): vhci
// keeps the connection while the port is off and the host enumerates the board again
// once the power is back, which only a board that restarted sees. SIGUSR1 is an
// operator pulling and re-plugging the cable: the board leaves and starts afresh. SIGTERM or SIGINT unplugs
// every board and ends the program.
//
// Faults: --mute-after N: control transfers after the N-th GET_REPORT get no answer
// (usbhid's own time-out ends them); --unplug-after N: the board is unplugged at the
// N-th GET_REPORT; --refuse 1: GET_REPORT is stalled (an interface that is no chip).
// --interrupt-out 1 gives the HID interface an interrupt OUT endpoint: usbhid then
// sends output reports there, and the chip, which takes them only as SET_REPORT on
// the control pipe, ignores them (unless usbhid's quirk sends them as SET_REPORT).
// --stats FILE: the reports served (SET_REPORT and GET_REPORT) are written there at
// the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "image/GenConfig.h"
#include "image/UsbIdentity.h"
#include "sim/SimChip.h"

namespace {

using VTQ_IMAGE::USB_IDENTITY;

volatile sig_atomic_t g_bStop = 0;
volatile sig_atomic_t g_bReplug = 0;
int g_nWakeWrite = -1;

void OnSignal(int signal)
{
    if (signal == SIGUSR1)
        g_bReplug = 1;
    else
        g_bStop = 1;
    if (g_nWakeWrite >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = write(g_nWakeWrite, &c, 1);
    }
}

constexpr const char* kVhci = "/sys/devices/platform/vhci_hcd.0";
constexpr uint32_t kSpeedFull = 2;  // enum usb_device_speed
constexpr int kVhciPorts = 15;      // high-speed ports of one vhci controller, as built
constexpr uint8_t kReportId = 1;
constexpr uint8_t kIntervalMs = 4;

// USB/IP commands and the header's size.
constexpr uint32_t kCmdSubmit = 1;
constexpr uint32_t kCmdUnlink = 2;
constexpr uint32_t kRetSubmit = 3;
constexpr uint32_t kRetUnlink = 4;
constexpr size_t kHeaderSize = 48;
constexpr uint32_t kDirIn = 1;

// HID and standard requests.
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kHidGetReport = 0x01;
constexpr uint8_t kHidSetReport = 0x09;
constexpr uint8_t kHidInputReport = 1;
constexpr uint8_t kHidOutputReport = 2;

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

bool ReadAll(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

std::string ReadText(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return "";
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool WriteText(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// The bus number of vhci's high-speed root hub: full-speed boards attach there.
int HighSpeedBus()
{
    DIR* dir = opendir(kVhci);
    if (dir == nullptr)
        return -1;
    int bus = -1;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("usb", 0) == 0 && ReadText(std::string(kVhci) + "/" + name + "/speed") == "480")
            bus = std::atoi(name.c_str() + 3);
    }
    closedir(dir);
    return bus;
}

// A vendor-page application collection with one input and one output report of
// `bytes` data bytes; with a report ID when `id` is not 0 (the same reports as the
// real chip's HID interface).
std::vector<uint8_t> ReportDescriptor(uint8_t bytes, uint8_t id)
{
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    if (id != 0)
        d.insert(d.end(), {0x85, id});
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00,  0x75, 0x08, 0x95, bytes, 0x09,
                       0x01, 0x81, 0x02, 0x95, bytes, 0x09, 0x01, 0x91, 0x02,  0xC0});
    return d;
}

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// The EEPROM's bytes, kept by the board program across the chip's restarts.
class CMemoryCells final : public VTQ_SIM::IEepromCells {
public:
    explicit CMemoryCells(std::vector<uint8_t> bytes) : m_vBytes(std::move(bytes)) {}
    bool Load(uint32_t offset, uint8_t* out, size_t count) override
    {
        if (offset + count > m_vBytes.size())
            return false;
        std::memcpy(out, m_vBytes.data() + offset, count);
        return true;
    }
    bool Store(uint32_t offset, const uint8_t* in, size_t count) override
    {
        if (offset + count > m_vBytes.size())
            return false;
        std::memcpy(m_vBytes.data() + offset, in, count);
        return true;
    }

private:
    std::vector<uint8_t> m_vBytes;
};

struct ARGS {
    std::string strName = "board";
    int nCount = 1;
    int nType = 2;
    uint32_t dwEeprom = VTQ_SIM::kEeprom24C02Size;
    std::string strFrom;
    uint16_t wVid = 0;
    uint16_t wPid = 0;
    bool bHasIds = false;
    int nPort = -1;  // 1-based vhci port; -1: the first free
    bool bInterruptOut = false;
    long nMuteAfter = -1;
    long nUnplugAfter = -1;
    bool bRefuse = false;
    std::string strLog;
    std::string strStats;
};

// A URB the board holds without an answer: an interrupt IN with nothing to say, or
// a control transfer of a board that stopped answering.
struct HELD {
    uint32_t dwSeqnum = 0;
};

struct BOARD {
    std::string strName;
    int nPort = 0;  // 1-based vhci port
    uint32_t dwDevid = 0;
    int nFd = -1;
    VTQ_SIM::EepromStorage Storage;
    std::unique_ptr<VTQ_SIM::CSimChip> pChip;
    USB_IDENTITY Identity;
    uint8_t btType = 2;
    uint8_t btId = 1;
    std::vector<uint8_t> vDevice, vConfig, vReport, vHid;
    std::vector<HELD> vHeld;
    long nInputs = 0;
    bool bMuted = false;
    bool bConfigured = false;  // SET_CONFIGURATION seen since it started
};

class CBoards {
public:
    explicit CBoards(const ARGS& a) : m_Args(a) {}

    bool Start();
    void Serve();
    void Stop();
    long Reports() const { return m_nReports; }

private:
    void Boot(BOARD& b);
    bool Attach(BOARD& b);
    void Unplug(BOARD& b);
    bool HandleMessage(BOARD& b);
    void Submit(BOARD& b, const uint8_t* h, const std::vector<uint8_t>& out);
    void Control(BOARD& b, uint32_t seqnum, const uint8_t* setup, const std::vector<uint8_t>& out);
    void Reply(BOARD& b, uint32_t seqnum, int32_t status, const uint8_t* data, size_t length, size_t outLength = 0);
    void ReplyUnlink(BOARD& b, uint32_t seqnum, int32_t status);
    std::vector<uint8_t> StringDescriptor(const BOARD& b, uint8_t index, bool& ok) const;
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    const ARGS& m_Args;
    std::vector<std::unique_ptr<BOARD>> m_vBoards;
    int m_nBus = -1;
    long m_nReports = 0;
    FILE* m_pLog = nullptr;
    int m_nWake[2] = {-1, -1};
};

void CBoards::Log(const char* fmt, ...)
{
    if (m_pLog == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(m_pLog, fmt, ap);
    va_end(ap);
    std::fputc('\n', m_pLog);
    std::fflush(m_pLog);
}

// The chip starts: its registers from reset, its identity from the EEPROM.
void CBoards::Boot(BOARD& b)
{
    VTQ_SIM::SIM_CHIP_CONFIG config;
    config.dwEepromSize = m_Args.dwEeprom;
    b.pChip = std::make_unique<VTQ_SIM::CSimChip>(VTQ_COMMON::CSystemClock::Instance(), config, b.Storage);
    const VTQ_SIM::CSimEeprom& eeprom = b.pChip->Eeprom();
    std::vector<uint8_t> image(eeprom.Data(), eeprom.Data() + eeprom.Size());
    b.Identity = VTQ_IMAGE::BootIdentity(image.data());
    if (m_Args.bHasIds && !VTQ_IMAGE::IsValidSignature(image.data())) {
        b.Identity.wVID = m_Args.wVid;
        b.Identity.wPID = m_Args.wPid;
    }
    b.nInputs = 0;
    b.bMuted = false;
    b.bConfigured = false;
    b.vHeld.clear();

    const uint8_t reportLength = static_cast<uint8_t>(VTQ_SIM::ReportLengthOfType(b.btType));
    b.vReport = ReportDescriptor(static_cast<uint8_t>(reportLength - 1), b.btId);
    b.vDevice = {18, 1};
    Put16(b.vDevice, 0x0110);
    b.vDevice.insert(b.vDevice.end(), {0, 0, 0, 64});
    Put16(b.vDevice, b.Identity.wVID);
    Put16(b.vDevice, b.Identity.wPID);
    Put16(b.vDevice, 0x0100);
    b.vDevice.push_back(b.Identity.bHasManufacturer ? 1 : 0);
    b.vDevice.push_back(b.Identity.bHasProduct ? 2 : 0);
    b.vDevice.push_back(b.Identity.bHasSerial ? 3 : 0);
    b.vDevice.push_back(1);

    const uint8_t endpoints = m_Args.bInterruptOut ? 2 : 1;
    b.vHid = {9, 0x21, 0x11, 0x01, 0, 1, 0x22};
    Put16(b.vHid, static_cast<uint16_t>(b.vReport.size()));
    std::vector<uint8_t> rest = {9, 4, 0, 0, endpoints, 3, 0, 0, 0};
    rest.insert(rest.end(), b.vHid.begin(), b.vHid.end());
    rest.insert(rest.end(), {7, 5, 0x81, 3});
    Put16(rest, reportLength);
    rest.push_back(kIntervalMs);
    if (m_Args.bInterruptOut) {
        rest.insert(rest.end(), {7, 5, 0x02, 3});
        Put16(rest, reportLength);
        rest.push_back(kIntervalMs);
    }
    b.vConfig = {9, 2};
    Put16(b.vConfig, static_cast<uint16_t>(9 + rest.size()));
    b.vConfig.insert(b.vConfig.end(), {1, 1, 0, 0x80, 50});
    b.vConfig.insert(b.vConfig.end(), rest.begin(), rest.end());
}

// Plugs the board into its vhci port: one end of a socket pair goes to the kernel.
bool CBoards::Attach(BOARD& b)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    const std::string line = std::to_string(b.nPort - 1) + " " + std::to_string(sv[1]) + " " +
                             std::to_string(b.dwDevid) + " " + std::to_string(kSpeedFull);
    // A port just freed by a disconnect may take a moment to be free again.
    bool ok = false;
    for (int i = 0; i < 40 && !(ok = WriteText(std::string(kVhci) + "/attach", line)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int saved = errno;
    close(sv[1]);
    if (!ok) {
        close(sv[0]);
        std::fprintf(stderr, "vtq_usb_board: %s: attach to port %d: %s\n", b.strName.c_str(), b.nPort,
                     std::strerror(saved));
        return false;
    }
    b.nFd = sv[0];
    Log("attach %s port %d as %s", b.strName.c_str(), b.nPort, VTQ_IMAGE::DescribeIdentity(b.Identity).c_str());
    return true;
}

// Pulls the cable: the kernel sees the connection end and disconnects the device.
void CBoards::Unplug(BOARD& b)
{
    if (b.nFd >= 0) {
        shutdown(b.nFd, SHUT_RDWR);
        close(b.nFd);
        b.nFd = -1;
        Log("unplug %s", b.strName.c_str());
    }
}

bool CBoards::Start()
{
    if (!m_Args.strLog.empty())
        m_pLog = std::fopen(m_Args.strLog.c_str(), "a");
    m_nBus = HighSpeedBus();
    if (m_nBus < 0) {
        std::fprintf(stderr, "vtq_usb_board: no vhci-hcd (%s)\n", kVhci);
        return false;
    }
    if (pipe2(m_nWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_nWakeWrite = m_nWake[1];
    std::vector<uint8_t> content;
    if (!m_Args.strFrom.empty()) {
        FILE* f = std::fopen(m_Args.strFrom.c_str(), "rb");
        if (f == nullptr) {
            std::fprintf(stderr, "vtq_usb_board: %s: %s\n", m_Args.strFrom.c_str(), std::strerror(errno));
            return false;
        }
        content.resize(m_Args.dwEeprom);
        content.resize(std::fread(content.data(), 1, content.size(), f));
        std::fclose(f);
    }
    int port = m_Args.nPort > 0 ? m_Args.nPort : 1;
    for (int i = 0; i < m_Args.nCount; ++i) {
        auto b = std::make_unique<BOARD>();
        b->strName = m_Args.nCount == 1 ? m_Args.strName : m_Args.strName + std::to_string(i + 1);
        b->btType = static_cast<uint8_t>(m_Args.nType);
        b->btId = b->btType == VTQ_SIM::kReportType0 ? 0 : kReportId;
        std::vector<uint8_t> cells(m_Args.dwEeprom, 0xFF);
        std::copy(content.begin(), content.begin() + long(std::min<size_t>(content.size(), cells.size())),
                  cells.begin());
        b->Storage = std::make_shared<CMemoryCells>(std::move(cells));
        Boot(*b);
        // A port someone else holds is skipped unless it was asked for.
        bool attached = false;
        for (; port <= kVhciPorts && !attached; ++port) {
            b->nPort = port;
            b->dwDevid = (1u << 16) | static_cast<uint32_t>(port);
            attached = Attach(*b);
            if (m_Args.nPort > 0)
                break;
        }
        if (!attached)
            return false;
        if (m_Args.nPort > 0)
            ++port;
        std::printf("board %s at %d-%d\n", b->strName.c_str(), m_nBus, b->nPort);
        m_vBoards.push_back(std::move(b));
    }
    std::fflush(stdout);
    return true;
}

void CBoards::Reply(BOARD& b, uint32_t seqnum, int32_t status, const uint8_t* data, size_t length, size_t outLength)
{
    std::vector<uint8_t> m(kHeaderSize + length, 0);
    PutBe32(&m[0], kRetSubmit);
    PutBe32(&m[4], seqnum);
    PutBe32(&m[20], static_cast<uint32_t>(status));
    PutBe32(&m[24], static_cast<uint32_t>(length != 0 ? length : outLength));
    if (length != 0)
        std::memcpy(&m[kHeaderSize], data, length);
    if (b.nFd >= 0 && !WriteAll(b.nFd, m.data(), m.size()))
        Unplug(b);
}

void CBoards::ReplyUnlink(BOARD& b, uint32_t seqnum, int32_t status)
{
    uint8_t m[kHeaderSize] = {};
    PutBe32(&m[0], kRetUnlink);
    PutBe32(&m[4], seqnum);
    PutBe32(&m[20], static_cast<uint32_t>(status));
    if (b.nFd >= 0 && !WriteAll(b.nFd, m, sizeof m))
        Unplug(b);
}

std::vector<uint8_t> CBoards::StringDescriptor(const BOARD& b, uint8_t index, bool& ok) const
{
    ok = true;
    if (index == 0)
        return {4, 3, 0x09, 0x04};
    const USB_IDENTITY& id = b.Identity;
    std::string text;
    if (index == 1 && id.bHasManufacturer)
        text = id.strManufacturer;
    else if (index == 2 && id.bHasProduct)
        text = id.strProduct;
    else if (index == 3 && id.bHasSerial)
        text = id.strSerial;
    else
        ok = false;
    std::vector<uint8_t> d = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (unsigned char c : text)
        d.insert(d.end(), {c, 0});  // one byte a character, as the image holds them
    return d;
}

void CBoards::Control(BOARD& b, uint32_t seqnum, const uint8_t* s, const std::vector<uint8_t>& out)
{
    const uint8_t requestType = s[0], request = s[1];
    const uint16_t value = static_cast<uint16_t>(s[2] | (s[3] << 8));
    const uint16_t length = static_cast<uint16_t>(s[6] | (s[7] << 8));
    auto answer = [&](const std::vector<uint8_t>& d) {
        Reply(b, seqnum, 0, d.data(), std::min<size_t>(d.size(), length));
    };
    auto stall = [&] { Reply(b, seqnum, -EPIPE, nullptr, 0); };

    if (b.bMuted) {
        b.vHeld.push_back({seqnum});
        return;
    }
    if (requestType == 0x80 && request == kGetDescriptor) {
        const uint8_t type = static_cast<uint8_t>(value >> 8);
        // Enumerated again while configured: the host cut the port's power and switched
        // it on again (vhci keeps the connection meanwhile), so the board has started
        // afresh and reads its EEPROM again.
        if (type == 1 && b.bConfigured) {
            Log("re-enumerated %s: it starts afresh", b.strName.c_str());
            Boot(b);
        }
        if (type == 1)
            answer(b.vDevice);
        else if (type == 2)
            answer(b.vConfig);
        else if (type == 3) {
            bool ok = false;
            const std::vector<uint8_t> d = StringDescriptor(b, static_cast<uint8_t>(value & 0xFF), ok);
            ok ? answer(d) : stall();
        } else {
            stall();  // no device qualifier: a full-speed device
        }
    } else if (requestType == 0x81 && request == kGetDescriptor) {
        const uint8_t type = static_cast<uint8_t>(value >> 8);
        type == 0x22 ? answer(b.vReport) : type == 0x21 ? answer(b.vHid) : stall();
    } else if ((requestType & 0x80) != 0 && request == kGetStatus && (requestType & 0x60) == 0) {
        answer({0, 0});
    } else if (requestType == 0x80 && request == kGetConfiguration) {
        answer({1});
    } else if ((requestType & 0x60) == 0 && (requestType & 0x80) == 0) {
        if (requestType == 0x00 && request == kSetConfiguration)
            b.bConfigured = value != 0;
        Reply(b, seqnum, 0, nullptr, 0);  // SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE ...
    } else if (requestType == 0x21 && request == kHidSetReport && (value >> 8) == kHidOutputReport) {
        ++m_nReports;
        const uint8_t id = static_cast<uint8_t>(value & 0xFF);
        // The kernel leaves the report-ID byte out of a report without one.
        uint8_t frame[64] = {};
        const size_t skip = id == 0 ? 1 : 0;
        const size_t n = std::min(out.size(), sizeof frame - skip);
        for (size_t i = 0; i < n; ++i)
            frame[skip + i] = out[i];
        b.pChip->HandleOutputReport(b.btType, b.btId, frame, skip + n);
        Reply(b, seqnum, 0, nullptr, 0, out.size());
    } else if (requestType == 0xA1 && request == kHidGetReport && (value >> 8) == kHidInputReport) {
        ++m_nReports;
        ++b.nInputs;
        if (m_Args.nUnplugAfter >= 0 && b.nInputs >= m_Args.nUnplugAfter) {
            Unplug(b);
            return;
        }
        if (m_Args.nMuteAfter >= 0 && b.nInputs > m_Args.nMuteAfter) {
            b.bMuted = true;
            b.vHeld.push_back({seqnum});
            return;
        }
        const uint8_t id = static_cast<uint8_t>(value & 0xFF);
        const size_t reportLength = VTQ_SIM::ReportLengthOfType(b.btType);
        uint8_t data[16] = {id};
        if (m_Args.bRefuse || !b.pChip->HandleInputReport(b.btType, b.btId, data, reportLength)) {
            stall();
            return;
        }
        std::vector<uint8_t> reply(data + (id == 0 ? 1 : 0), data + reportLength);
        answer(reply);
    } else if (requestType == 0x21) {
        Reply(b, seqnum, 0, nullptr, 0);  // SET_IDLE and the like: nothing to keep
    } else {
        stall();
    }
}

void CBoards::Submit(BOARD& b, const uint8_t* h, const std::vector<uint8_t>& out)
{
    const uint32_t seqnum = Be32(h + 4);
    const uint32_t direction = Be32(h + 12);
    const uint32_t ep = Be32(h + 16);
    if (ep == 0) {
        Control(b, seqnum, h + 40, out);
    } else if (ep == 1 && direction == kDirIn) {
        // The chip has no input of its own to report: the endpoint NAKs, and the URB
        // stays with the board until the host takes it back.
        b.vHeld.push_back({seqnum});
    } else if (ep == 2 && m_Args.bInterruptOut && direction != kDirIn) {
        Log("%s: interrupt OUT, %zu bytes, ignored", b.strName.c_str(), out.size());
        Reply(b, seqnum, 0, nullptr, 0, out.size());
    } else {
        Reply(b, seqnum, -EPIPE, nullptr, 0);
    }
}

// One message from the kernel. false: the connection is gone.
bool CBoards::HandleMessage(BOARD& b)
{
    uint8_t h[kHeaderSize];
    if (!ReadAll(b.nFd, h, sizeof h))
        return false;
    const uint32_t command = Be32(h);
    if (command == kCmdSubmit) {
        const uint32_t direction = Be32(h + 12);
        const int32_t length = static_cast<int32_t>(Be32(h + 24));
        const int32_t packets = static_cast<int32_t>(Be32(h + 32));
        std::vector<uint8_t> out;
        if (direction != kDirIn && length > 0) {
            out.resize(static_cast<size_t>(length));
            if (!ReadAll(b.nFd, out.data(), out.size()))
                return false;
        }
        if (packets > 0) {  // isochronous descriptors: no such endpoint here
            std::vector<uint8_t> iso(static_cast<size_t>(packets) * 16);
            if (!ReadAll(b.nFd, iso.data(), iso.size()))
                return false;
            Reply(b, Be32(h + 4), -EPIPE, nullptr, 0);
            return b.nFd >= 0;
        }
        Submit(b, h, out);
    } else if (command == kCmdUnlink) {
        const uint32_t victim = Be32(h + 20);
        auto it = std::find_if(b.vHeld.begin(), b.vHeld.end(), [&](const HELD& x) { return x.dwSeqnum == victim; });
        if (it != b.vHeld.end()) {
            b.vHeld.erase(it);
            ReplyUnlink(b, Be32(h + 4), -ECONNRESET);
        } else {
            ReplyUnlink(b, Be32(h + 4), 0);  // answered already
        }
    } else {
        return false;
    }
    return b.nFd >= 0;
}

void CBoards::Serve()
{
    while (!g_bStop) {
        std::vector<pollfd> fds;
        std::vector<BOARD*> of;
        fds.push_back({m_nWake[0], POLLIN, 0});
        of.push_back(nullptr);
        for (auto& b : m_vBoards) {
            if (b->nFd >= 0) {
                fds.push_back({b->nFd, POLLIN, 0});
                of.push_back(b.get());
            }
        }
        if (poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR)
            break;
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[64];
            while (read(m_nWake[0], drain, sizeof drain) > 0) {}
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !HandleMessage(*of[i]))
                Unplug(*of[i]);
        }
        if (g_bReplug) {
            g_bReplug = 0;
            for (auto& b : m_vBoards) {
                Unplug(*b);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                Boot(*b);
                Attach(*b);
            }
        }
    }
}

void CBoards::Stop()
{
    for (auto& b : m_vBoards)
        Unplug(*b);
    if (!m_Args.strStats.empty()) {
        if (FILE* f = std::fopen(m_Args.strStats.c_str(), "w")) {
            std::fprintf(f, "%ld\n", m_nReports);
            std::fclose(f);
        }
    }
    if (m_pLog != nullptr)
        std::fclose(m_pLog);
}

bool ParseArgs(int argc, char** argv, ARGS& a)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--name")
            a.strName = value;
        else if (key == "--count")
            a.nCount = std::atoi(value.c_str());
        else if (key == "--type")
            a.nType = std::atoi(value.c_str());
        else if (key == "--eeprom")
            a.dwEeprom = VTQ_SIM::EepromSizeFromName(value);
        else if (key == "--from")
            a.strFrom = value;
        else if (key == "--vid")
            a.wVid = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 16)), a.bHasIds = true;
        else if (key == "--pid")
            a.wPid = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 16)), a.bHasIds = true;
        else if (key == "--port")
            a.nPort = std::atoi(value.c_str());
        else if (key == "--interrupt-out")
            a.bInterruptOut = value == "1";
        else if (key == "--mute-after")
            a.nMuteAfter = std::atol(value.c_str());
        else if (key == "--unplug-after")
            a.nUnplugAfter = std::atol(value.c_str());
        else if (key == "--refuse")
            a.bRefuse = value == "1";
        else if (key == "--log")
            a.strLog = value;
        else if (key == "--stats")
            a.strStats = value;
        else
            return false;
    }
    if (a.bHasIds && (a.wVid == 0 || a.wPid == 0))
        return false;
    return (argc % 2) == 1 && a.nType >= 0 && a.nType <= 2 && a.dwEeprom != 0 && a.nCount >= 1 &&
           a.nCount <= kVhciPorts && a.nPort <= kVhciPorts;
}

}  // namespace

int main(int argc, char** argv)
{
    ARGS a;
    if (!ParseArgs(argc, argv, a)) {
        std::fprintf(stderr, "usage: vtq_usb_board --name N [--count K] [--type 0|1|2] [--eeprom TYPE] "
                             "[--from FILE] [--vid HEX --pid HEX] [--port P] ...\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    CBoards boards(a);
    const bool started = boards.Start();
    if (started)
        boards.Serve();
    boards.Stop();
    return started ? 0 : 1;
}
