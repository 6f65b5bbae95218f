// doctor on Linux: the kernel, the hidraw nodes and their access, the udev rules,
// the lock directory, and the endpoint output reports take.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/DeviceAccess.h"
#include "cli/DoctorChecks.h"
#include "wiring/HardwareBackend.h"
#include "wiring/ReplugWiring.h"

namespace VTQ_CLI {

namespace {

// The usbhid quirk that sends output reports as SET_REPORT on the control pipe even
// when the interface has an interrupt OUT endpoint.
constexpr unsigned kQuirkNoOutputReportsOnInterruptEp = 0x00040000;

// Only the first two numbers of the release count: "6.1.0-13-amd64" gives 6 and 1. A release that
// does not start with a number leaves both at 0 and ends as FAIL, which raises nFailures; a failed
// uname only warns.
void CheckKernel(DOCTOR& doc)
{
    utsname u{};
    if (uname(&u) != 0) {
        doc.Line("warn", "kernel", std::string("version unknown: ") + std::strerror(errno));
        return;
    }
    unsigned major = 0, minor = 0;
    std::sscanf(u.release, "%u.%u", &major, &minor);
    // The major number decides first, so 6.1 passes although its minor is below 11, while 5.10
    // fails and 5.11 passes.
    const bool bNew = major > 5 || (major == 5 && minor >= 11);
    doc.Line(bNew ? "ok" : "FAIL", "kernel " + std::string(u.release),
             bNew ? "has the hidraw output and input report ioctls (5.11 or later)"
                  : "the hidraw output and input report ioctls need 5.11 or later");
}

// "options usbhid quirks=0x3a70:0x4620:0x00040000"
std::string QuirkLine(uint16_t vid, uint16_t pid)
{
    // The line is always 46 characters: 22 up to the '=', two IDs of 6, two colons and a mask of
    // 10. The buffer has room to spare.
    char quirk[96];
    std::snprintf(quirk, sizeof quirk, "options usbhid quirks=0x%04x:0x%04x:0x%08x", vid, pid,
                  kQuirkNoOutputReportsOnInterruptEp);
    return quirk;
}

// A board whose HID interface has an interrupt OUT endpoint gets its output reports
// there, which the chip does not take: it never answers, so it is no chip found below.
void CheckNodeEndpoint(DOCTOR& doc, const std::string& node)
{
    // The order of the three tests matters: HidNodeIds fills vid and pid, and only then can the
    // quirk be looked up for them. Nothing is printed for a node with no such endpoint, with
    // unreadable IDs, or with the quirk already in force.
    uint16_t vid = 0, pid = 0;
    if (VTQ_WIRING::InterruptOutEndpoints(node) <= 0 || !VTQ_WIRING::HidNodeIds(node, vid, pid) ||
        VTQ_WIRING::UsbhidQuirkInForce(vid, pid, kQuirkNoOutputReportsOnInterruptEp))
        return;
    doc.Line("warn", node + " (" + Hex4(vid) + ":" + Hex4(pid) + ")",
             "its interface has an interrupt OUT endpoint: if it is a board, the kernel sends the output reports "
             "there and the chip does not answer; to force SET_REPORT put \"" +
                 QuirkLine(vid, pid) + "\" in /etc/modprobe.d/vtq4620.conf and reload usbhid");
}

void CheckNodes(DOCTOR& doc)
{
    int count = 0;
    std::error_code error;
    // With the error code passed in, a /dev that cannot be opened gives an empty loop instead of
    // an exception, and the count of 0 then leads to the warning below.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string node = entry.path().string();
        if (entry.path().filename().string().rfind("hidraw", 0) != 0)
            continue;
        ++count;
        // Other HID devices, keyboards for example, have hidraw nodes too, so a node that cannot
        // be opened is a warning and leaves doctor's exit code alone. access() judges by the real
        // user and group, not the effective ones.
        if (access(node.c_str(), R_OK | W_OK) == 0)
            doc.Line("ok", node, "readable and writable");
        else
            doc.Line("warn", node,
                     std::string(std::strerror(errno)) + " (a board's node needs a udev rule; see below)");
        CheckNodeEndpoint(doc, node);
    }
    if (count == 0)
        doc.Line("warn", "hidraw nodes", "none: no HID device is plugged in, or hidraw is not loaded");
}

void CheckLockDirectory(DOCTOR& doc)
{
    const std::string dir = VTQ_WIRING::LockDirectory();
    // With no lock directory in use there is nothing to check, and no line is printed.
    if (dir.empty())
        return;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path is judged as itself and
    // reported as not a directory, even when it points to one.
    if (lstat(dir.c_str(), &st) != 0) {
        doc.Line("ok", "lock directory " + dir, "not there yet; the first transfer makes it");
        return;
    }
    char mode[8];
    // The mask keeps the permission, sticky, setuid and setgid bits and drops the file type: a
    // shared directory shows as 1777, an ordinary one as 0755.
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    const bool bDir = S_ISDIR(st.st_mode);
    const bool bRootOwned = st.st_uid == 0;
    const bool bSticky = (st.st_mode & S_ISVTX) != 0;
    const std::string detail = std::string(bDir ? "directory" : "not a directory") + ", owner uid " +
                               std::to_string(st.st_uid) + ", mode " + mode;
    // In a directory everyone can write to, the sticky bit keeps users from removing or renaming
    // each other's files, but the directory's owner still can. So root ownership is required as
    // well: root's 1777 is ok, root's 0777 warns, and 1777 owned by another user warns.
    if (!bDir)
        doc.Line("FAIL", "lock directory " + dir, detail);
    else if (!bRootOwned || ((st.st_mode & S_IWOTH) != 0 && !bSticky))
        doc.Line("warn", "lock directory " + dir, detail + "; another user could replace its lock files");
    else
        doc.Line("ok", "lock directory " + dir, detail);
}

// Unlike CheckNodeEndpoint, which looks at every node and speaks only of trouble, this prints one
// line for a chip already found, whatever the outcome. The count is negative without a USB
// interface, 0 without an interrupt OUT endpoint and positive with one. The worst verdict is warn,
// since the chip was found all the same.
void CheckEndpoint(DOCTOR& doc, const CHIP_INFO& chip)
{
    const int out = VTQ_WIRING::InterruptOutEndpoints(chip.strNode);
    const std::string what = "output reports of " + Hex4(chip.wVID) + ":" + Hex4(chip.wPID) + " at " + chip.strPlace;
    if (out < 0) {
        doc.Line("ok", what, "no USB interface behind " + chip.strNode + "; the HID driver carries them");
    } else if (out == 0) {
        doc.Line("ok", what, "sent as SET_REPORT on the control pipe, as the chip takes them");
    } else if (VTQ_WIRING::UsbhidQuirkInForce(chip.wVID, chip.wPID, kQuirkNoOutputReportsOnInterruptEp)) {
        doc.Line("ok", what,
                 "the interface has an interrupt OUT endpoint, and usbhid's quirk sends them as SET_REPORT on the "
                 "control pipe all the same");
    } else {
        doc.Line("warn", what,
                 "the interface has an interrupt OUT endpoint, so the kernel sends them there; to force SET_REPORT "
                 "put \"" +
                     QuirkLine(chip.wVID, chip.wPID) + "\" in /etc/modprobe.d/vtq4620.conf and reload usbhid");
    }
}

}  // namespace

// Looks at the installed rules and not at a node, so it needs no board plugged in; that lets
// RunDoctor ask it about the IDs in an image file. `where` is filled in for the ok line.
void CheckAccessFor(DOCTOR& doc, uint16_t vid, uint16_t pid, const std::string& whose)
{
    std::string where;
    if (InstalledRuleCovers(vid, pid, &where))
        doc.Line("ok", "udev rule for " + Hex4(vid) + ":" + Hex4(pid), whose + "; covered by " + where);
    else
        doc.Line("warn", "udev rule for " + Hex4(vid) + ":" + Hex4(pid),
                 whose + "; no installed rule covers it, so only root can open it: vtq4620 udev-rule --vid " +
                     Hex4(vid) + " --pid " + Hex4(pid) + " | sudo tee /etc/udev/rules.d/70-vtq4620.rules");
}

// The options are not used: these checks look at the real system even with --simulate.
void CheckSystem(DOCTOR& doc, const DEVICE_OPTIONS&)
{
    CheckKernel(doc);
    CheckNodes(doc);
    CheckLockDirectory(doc);
}

void CheckChip(DOCTOR& doc, const CHIP_INFO& chip, const DEVICE_OPTIONS& options)
{
    CheckAccessFor(doc, chip.wVID, chip.wPID, "the chip's IDs now");
    // A simulated chip still gets the udev rule line for its IDs, but its endpoints are not looked
    // up.
    if (!options.bSimulate)
        CheckEndpoint(doc, chip);
}

}  // namespace VTQ_CLI
