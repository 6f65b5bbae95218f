// Small helpers shared by the simulator's tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim/SimHidBackend.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSystem.h"

namespace SIM_TEST {

// Sets the report type and ID only, so nKind keeps the default SIM_INTERFACE gives it.
inline VTQ_SIM::SIM_INTERFACE ChipInterface(uint8_t reportType, uint8_t reportId = 1)
{
    VTQ_SIM::SIM_INTERFACE itf;
    itf.btReportType = reportType;
    itf.btReportId = reportId;
    return itf;
}

// The counterpart for other kinds: report type and ID stay at their defaults.
inline VTQ_SIM::SIM_INTERFACE OtherInterface(VTQ_SIM::SIM_IF_KIND kind)
{
    VTQ_SIM::SIM_INTERFACE itf;
    itf.nKind = kind;
    return itf;
}

inline VTQ_SIM::SIM_DEVICE_CONFIG Device(uint16_t vid, uint16_t pid, std::vector<VTQ_SIM::SIM_INTERFACE> itfs,
                                         const char* serial = "")
{
    VTQ_SIM::SIM_DEVICE_CONFIG cfg;
    cfg.wVID = vid;
    cfg.wPID = pid;
    cfg.strSerial = serial;
    cfg.vInterfaces = std::move(itfs);
    return cfg;
}

// Must also take -1, which NotifyFd gives where notices have no descriptor; the bench tests then
// expect false.
inline bool Readable(int fd) { return VTQ_TEST::FdReadable(fd); }

using VTQ_TEST::CTempDir;

}  // namespace SIM_TEST
