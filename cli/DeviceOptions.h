// The global options of the device commands (--simulate, --chip, --port, --log, the
// engineering overrides, --lock-timeout) as parsed, their ranges and their parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wiring/DeviceWiring.h"

namespace VTQ_CLI {

// The global options of the device commands, as parsed.
struct DEVICE_OPTIONS {
    bool bSimulate = false;
    std::string strBenchDir;  // empty: the per-user default
    std::string strChip;      // "VID:PID"; empty: the first chip found
    std::string strPort;      // a board's place (see list); empty: any place
    bool bLog = false;
    std::optional<int32_t> nReadTimeOut;
    std::optional<int32_t> nReadPause;
    std::optional<int32_t> nWriteTimeOut;
    std::optional<int32_t> nWritePause;
    std::string strI2CSpeed;             // hexadecimal, as the window's I2C edit; empty: not given
    std::optional<double> dLockTimeout;  // seconds; not given: wait as long as it takes
};

// Range of --lock-timeout, seconds.
constexpr double kMaxLockTimeoutS = 86400.0;

// Ranges of the engineering overrides.
constexpr int32_t kMinTimeOutMs = 1;
constexpr int32_t kMaxTimeOutMs = 60000;
constexpr int32_t kMinPauseMs = 0;
// The CLI's read pause without --read-pause (the window keeps its 5 ms).
constexpr int32_t kCliReadPauseMs = 0;
constexpr int32_t kMaxPauseMs = 1000;
constexpr uint32_t kMinI2CSpeed = 0x01;
constexpr uint32_t kMaxI2CSpeed = 0xFF;

using VTQ_WIRING::DefaultBenchDirectory;
// "3A70:4620" or "0x3A70:0x4620".
bool ParseChipPair(const std::string& text, uint16_t& vid, uint16_t& pid, std::string& why);
// Hexadecimal 01..FF with or without 0x, as the I2C edit takes it.
bool ParseI2CSpeed(const std::string& text, uint32_t& speed, std::string& why);

}  // namespace VTQ_CLI
