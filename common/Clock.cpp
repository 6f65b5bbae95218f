/*
 * Reads time from the steady clock, so setting the system's wall clock does not disturb intervals.
 */
#include "common/Clock.h"

#include <chrono>
#include <thread>

namespace VTQ_COMMON {

// Whole division drops the rest: 1999 us reads as 1 ms.
uint64_t CSystemClock::NowMs() { return NowUs() / 1000; }

uint64_t CSystemClock::NowUs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void CSystemClock::SleepMs(uint32_t ms)
{
    if (ms != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CSystemClock::SleepUs(uint32_t us)
{
    if (us != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

CSystemClock& CSystemClock::Instance()
{
    // Built once, on the first call, even if several threads arrive together.
    static CSystemClock s_Clock;
    return s_Clock;
}

}  // namespace VTQ_COMMON
