/*
 * The descriptor is ignored; Sleep blocks the calling thread for the time given.
 */
#include <windows.h>

#include "common/NoticeWait.h"

namespace VTQ_COMMON {

void WaitForNotices(int, uint32_t dwTimeoutMs) { Sleep(dwTimeoutMs); }

}  // namespace VTQ_COMMON
