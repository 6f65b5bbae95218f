// The transfer settings a read or write takes at its start: the engineering row's
// edit values and switches, the report-ID flag, the selected chip and the language.
// The front end fills one TRANSFER_SETTINGS; the workflows write back what they change.
#pragma once

#include <cstdint>

namespace VTQ_TRANSFER {

// Values the transfers use while the read/write time override is off.
constexpr int32_t kDefaultTimeOutMs = 128;
constexpr int32_t kDefaultContinueSleepMs = 5;
// The I2C speed forced at every transfer while the speed override is off.
constexpr uint32_t kDefaultI2CSpeed = 0x20;

struct TRANSFER_SETTINGS {
    // Edit values, as the edits hold them (decimal, 0 for text that is no number).
    // They go to the log whether or not the override is on.
    int32_t nReadTimeOut = kDefaultTimeOutMs;
    int32_t nReadContinueSleep = kDefaultContinueSleepMs;
    int32_t nWriteTimeOut = kDefaultTimeOutMs;
    int32_t nWriteContinueSleep = kDefaultContinueSleepMs;
    bool bRWTimeOverride = false;  // the four edit values are used only when set
    bool bI2CSpeedOverride = false;
    uint32_t dwI2CSpeed = kDefaultI2CSpeed;  // the window's m_dwI2CSpeed; low byte to register 0x111
    bool bLogFile = false;                   // the diagnostic log switch
    uint8_t btReportId = 0;                  // the window's m_btReportId, 0 or 1
    uint16_t wSelVID = 0;                    // the chip every transfer addresses
    uint16_t wSelPID = 0;
    int nLanguage = 1;  // 0 Chinese, 1 English (message boxes of the table)
};

// The time values (ms) one transfer runs with: the defaults, or the four edit values
// under the read/write time override.
struct TRANSFER_TIMES {
    uint32_t dwReadTimeOut = kDefaultTimeOutMs;
    uint32_t dwReadSleep = kDefaultContinueSleepMs;
    uint32_t dwWriteTimeOut = kDefaultTimeOutMs;
    uint32_t dwWriteSleep = kDefaultContinueSleepMs;
};

// The times of settings; a negative edit value under the override must have been
// refused before (CTransferMgr checks it), here it would wrap.
TRANSFER_TIMES PickTimes(const TRANSFER_SETTINGS& settings);

}  // namespace VTQ_TRANSFER
