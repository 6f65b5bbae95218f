/*
 * Both cases are a single poll call whose result is dropped, so readiness and timeout look alike
 * to the caller.
 */
#include <poll.h>

#include "common/NoticeWait.h"

namespace VTQ_COMMON {

void WaitForNotices(int fd, uint32_t dwTimeoutMs)
{
    // poll takes a negative timeout as endless, so values above INT32_MAX are capped.
    const int ms = dwTimeoutMs > INT32_MAX ? INT32_MAX : static_cast<int>(dwTimeoutMs);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, ms);
    } else {
        poll(nullptr, 0, ms);
    }
}

}  // namespace VTQ_COMMON
