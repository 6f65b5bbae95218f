/*
 * Confirms that a board restarts with the identity its image gives it. ConfirmBoard power cycles
 * the port, or asks through say for the board to be replugged, then polls the place until a board
 * can be read there and compares what it reads with the image's identity. The steps must keep this
 * order, since only a board read after the restart says anything about the image. Timeouts,
 * failures and differences come back in the outcome with a reason.
 */
#include "production/BoardConfirm.h"

#include <chrono>
#include <thread>

#include "image/GenConfig.h"
#include "image/UsbIdentity.h"

namespace VTQ_PRODUCTION {

namespace {

using Clock = std::chrono::steady_clock;

// Polls the place until it is `present` (true) or gone (false), up to the deadline.
bool WaitFor(USBHID_MGR::IBoardReplug& replug, const std::string& place, bool present, Clock::time_point deadline,
             uint32_t pollMs, VTQ_COMMON::USB_IDENTITY& seen)
{
    // Any result but REPLUG_OK counts as gone. The place is read before the clock is checked, so
    // even a deadline already past gets one read.
    while (true) {
        const bool there = replug.ReadIdentity(place, seen) == USBHID_MGR::REPLUG_OK;
        if (there == present)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

// Rounds up, so 1500 ms reads "2 s" and 1 ms reads "1 s", not "0 s".
std::string Seconds(uint32_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }

}  // namespace

const char* ConfirmResultName(int nResult)
{
    switch (nResult) {
    case CONFIRM_OK:
        return "ok";
    case CONFIRM_MISMATCH:
        return "mismatch";
    case CONFIRM_TIMED_OUT:
        return "timed_out";
    default:
        return "failed";
    }
}

CONFIRM_OUTCOME ConfirmBoard(USBHID_MGR::IBoardReplug& replug, const std::string& place, const uint8_t* image,
                             const CONFIRM_SETTINGS& settings, const std::function<void(const std::string&)>& say)
{
    CONFIRM_OUTCOME out;
    VTQ_COMMON::USB_IDENTITY seen;
    if (replug.ReadIdentity(place, seen) == USBHID_MGR::REPLUG_NOT_USB) {
        out.strWhy = "the board at " + place + " is on no USB port the system tells of, so its restart cannot be seen";
        return out;
    }
    std::string why;
    const Clock::time_point start = Clock::now();
    // When this is false, why holds the reason, which opens the message passed to say.
    if (replug.CanPowerCycle(place, why)) {
        out.bPowerCycled = true;
        const int cycled = replug.PowerCycle(place, settings.dwPowerOffMs, why);
        if (cycled != USBHID_MGR::REPLUG_OK) {
            out.nResult = cycled == USBHID_MGR::REPLUG_TIMED_OUT ? CONFIRM_TIMED_OUT : CONFIRM_FAILED;
            out.strWhy = "port power cycle: " + why;
            return out;
        }
    } else {
        say("confirm: " + why + "; unplug the board at " + place + " and plug it in again (waiting up to " +
            Seconds(settings.dwTimeoutMs) + ")");
        // The board must first be seen gone; otherwise the one still plugged in would pass at once
        // for the restarted one.
        if (!WaitFor(replug, place, false, start + std::chrono::milliseconds(settings.dwTimeoutMs), settings.dwPollMs,
                     seen)) {
            out.nResult = CONFIRM_TIMED_OUT;
            out.strWhy = "the board at " + place + " was not unplugged within " + Seconds(settings.dwTimeoutMs);
            return out;
        }
    }
    // Back: the time limit runs from the restart.
    const Clock::time_point back = Clock::now();
    if (!WaitFor(replug, place, true, back + std::chrono::milliseconds(settings.dwTimeoutMs), settings.dwPollMs,
                 seen)) {
        out.nResult = CONFIRM_TIMED_OUT;
        out.strWhy = "no board came back at " + place + " within " + Seconds(settings.dwTimeoutMs);
        return out;
    }
    out.bSeen = true;
    out.Seen = seen;
    out.vDifferences = VTQ_IMAGE::IdentityDifferences(VTQ_IMAGE::ImageIdentity(image), seen);
    if (out.vDifferences.empty()) {
        out.nResult = CONFIRM_OK;
        return out;
    }
    out.nResult = CONFIRM_MISMATCH;
    out.strWhy = "the board came back as " + VTQ_IMAGE::DescribeIdentity(seen) + ": ";
    for (size_t i = 0; i < out.vDifferences.size(); ++i)
        out.strWhy += (i == 0 ? "" : ", ") + out.vDifferences[i];
    // This only lengthens the reason; the result stays CONFIRM_MISMATCH.
    if (!VTQ_IMAGE::IsValidSignature(image))
        out.strWhy += " (the image has no valid signature, so the chip starts with its built-in identity)";
    return out;
}

}  // namespace VTQ_PRODUCTION
