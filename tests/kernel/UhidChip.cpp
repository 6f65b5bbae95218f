// vtq_uhid_chip: serves one simulated chip (or a keyboard-like device that is no
// chip) to the kernel through /dev/uhid, so that the tool meets the kernel's own
// HID stack, hidraw nodes and uevents. Run by the kernel end-to-end test in a VM.
//
//   vtq_uhid_chip --name N --vid HEX --pid HEX --type 0|1|2|keyboard [--eeprom 24C02]
//                 [--phys TEXT] [--mute-after N] [--unplug-after N] [--log FILE]
//
// --mute-after N: the chip stops answering after N input reports (no reply at all);
// --unplug-after N: the device is destroyed at the N-th input report request;
// --refuse 1: the device answers no input report (a HID interface that is no chip);
// --log FILE: every report that reaches the device is logged there.
// SIGTERM or SIGINT unplugs the device and ends the program.
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "sim/SimChip.h"

namespace {

volatile sig_atomic_t g_bStop = 0;

void OnSignal(int) { g_bStop = 1; }

constexpr uint8_t kReportId = 1;
constexpr int kKeyboard = -1;

// A vendor-page application collection with one input and one output report of
// `bytes` data bytes; with a report ID when `id` is not 0. The report lengths the
// tool sees are the data bytes plus the report-ID byte: 4+1, 3+1, 7+1.
std::vector<uint8_t> VendorDescriptor(uint8_t bytes, uint8_t id)
{
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    if (id != 0)
        d.insert(d.end(), {0x85, id});
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00,  0x75, 0x08, 0x95, bytes, 0x09,
                       0x01, 0x81, 0x02, 0x95, bytes, 0x09, 0x01, 0x91, 0x02,  0xC0});
    return d;
}

// A boot keyboard: 8-byte input report, 1-byte LED output report, no report IDs.
const std::vector<uint8_t> kKeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

struct ARGS {
    std::string strName = "chip";
    uint16_t wVid = 0x3A70;
    uint16_t wPid = 0x4620;
    int nType = 2;
    uint32_t dwEeprom = VTQ_SIM::kEeprom24C02Size;
    std::string strPhys;
    long nMuteAfter = -1;
    long nUnplugAfter = -1;
    std::string strLog;
    bool bRefuse = false;
};

bool ParseArgs(int argc, char** argv, ARGS& a)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--name")
            a.strName = value;
        else if (key == "--vid")
            a.wVid = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
        else if (key == "--pid")
            a.wPid = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
        else if (key == "--type")
            a.nType = value == "keyboard" ? kKeyboard : std::atoi(value.c_str());
        else if (key == "--eeprom")
            a.dwEeprom = value == "24C16" ? 2048 : value == "24C08" ? 1024 : value == "24C04" ? 512 : 256;
        else if (key == "--phys")
            a.strPhys = value;
        else if (key == "--mute-after")
            a.nMuteAfter = std::atol(value.c_str());
        else if (key == "--unplug-after")
            a.nUnplugAfter = std::atol(value.c_str());
        else if (key == "--log")
            a.strLog = value;
        else if (key == "--refuse")
            a.bRefuse = value == "1";
        else
            return false;
    }
    return (argc % 2) == 1 && (a.nType == kKeyboard || (a.nType >= 0 && a.nType <= 2));
}

bool Send(int fd, const uhid_event& ev) { return write(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev); }

}  // namespace

int main(int argc, char** argv)
{
    ARGS a;
    if (!ParseArgs(argc, argv, a)) {
        std::fprintf(stderr, "usage: vtq_uhid_chip --name N --vid HEX --pid HEX --type 0|1|2|keyboard ...\n");
        return 2;
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    FILE* pLog = a.strLog.empty() ? nullptr : std::fopen(a.strLog.c_str(), "a");

    const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "vtq_uhid_chip: /dev/uhid: %s\n", std::strerror(errno));
        return 1;
    }
    const uint8_t reportType = a.nType == kKeyboard ? 0 : static_cast<uint8_t>(a.nType);
    const uint8_t reportId = reportType == VTQ_SIM::kReportType0 ? 0 : kReportId;
    const std::vector<uint8_t> descriptor =
        a.nType == kKeyboard
            ? kKeyboardDescriptor
            : VendorDescriptor(static_cast<uint8_t>(VTQ_SIM::ReportLengthOfType(reportType) - 1), reportId);

    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name, "VTQ test %s",
                  a.strName.c_str());
    std::snprintf(reinterpret_cast<char*>(ev.u.create2.phys), sizeof ev.u.create2.phys, "%s",
                  (a.strPhys.empty() ? "vtq-test/" + a.strName : a.strPhys).c_str());
    std::snprintf(reinterpret_cast<char*>(ev.u.create2.uniq), sizeof ev.u.create2.uniq, "%s", a.strName.c_str());
    ev.u.create2.rd_size = static_cast<uint16_t>(descriptor.size());
    ev.u.create2.bus = 0x03;  // USB, as a real board
    ev.u.create2.vendor = a.wVid;
    ev.u.create2.product = a.wPid;
    std::memcpy(ev.u.create2.rd_data, descriptor.data(), descriptor.size());
    if (!Send(fd, ev)) {
        std::fprintf(stderr, "vtq_uhid_chip: create: %s\n", std::strerror(errno));
        return 1;
    }

    VTQ_SIM::SIM_CHIP_CONFIG config;
    config.dwEepromSize = a.dwEeprom;
    VTQ_SIM::CSimChip chip(VTQ_COMMON::CSystemClock::Instance(), config);
    long nInputs = 0;

    while (!g_bStop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        uhid_event in{};
        if (read(fd, &in, sizeof in) <= 0)
            continue;
        if (in.type == UHID_OUTPUT) {
            if (pLog != nullptr)
                std::fprintf(pLog, "output %u bytes\n", in.u.output.size), std::fflush(pLog);
            if (a.nType != kKeyboard && !a.bRefuse)
                chip.HandleOutputReport(reportType, reportId, in.u.output.data, in.u.output.size);
        } else if (in.type == UHID_GET_REPORT) {
            if (pLog != nullptr)
                std::fprintf(pLog, "get_report %u\n", in.u.get_report.rnum), std::fflush(pLog);
            ++nInputs;
            if (a.nUnplugAfter >= 0 && nInputs >= a.nUnplugAfter)
                break;
            if (a.nMuteAfter >= 0 && nInputs > a.nMuteAfter)
                continue;  // no reply: the kernel gives up on its own
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = in.u.get_report.id;
            const size_t length = VTQ_SIM::ReportLengthOfType(reportType);
            // The reply carries the report-ID byte, as the kernel hands it on as is.
            uint8_t data[16] = {in.u.get_report.rnum};
            if (a.nType != kKeyboard && !a.bRefuse && chip.HandleInputReport(reportType, reportId, data, length)) {
                reply.u.get_report_reply.size = static_cast<uint16_t>(length);
                std::memcpy(reply.u.get_report_reply.data, data, length);
            } else {
                reply.u.get_report_reply.err = EIO;
            }
            Send(fd, reply);
        } else if (in.type == UHID_SET_REPORT) {
            if (pLog != nullptr)
                std::fprintf(pLog, "set_report %u\n", in.u.set_report.rnum), std::fflush(pLog);
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = in.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            Send(fd, reply);
        }
    }
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    Send(fd, destroy);
    close(fd);
    if (pLog != nullptr)
        std::fclose(pLog);
    return 0;
}
