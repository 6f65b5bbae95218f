// Waiting for plug notices: until a backend's notice descriptor becomes readable, or
// the time is up. A backend without one (-1; every backend on Windows) is served on
// the caller's schedule, so the wait is the time alone. NoticeWait_posix.cpp (poll)
// or NoticeWait_windows.cpp, by the build.
#pragma once

#include <cstdint>

namespace VTQ_COMMON {

void WaitForNotices(int fd, uint32_t dwTimeoutMs);

}  // namespace VTQ_COMMON
