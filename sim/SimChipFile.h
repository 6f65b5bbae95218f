// One chip of the persistent bench as a file: a short text header naming the
// chip's identity, report type and EEPROM type, followed by the EEPROM content.
// The content is mapped shared, so two processes on one bench see one EEPROM;
// the header is written once, through a temporary name and a rename, so a crash
// never leaves a file half made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/SimBenchDir.h"
#include "sim/SimChip.h"
#include "sim/SimEeprom.h"

namespace VTQ_SIM {

constexpr uint16_t kDefaultBenchPid = 0x4620;
constexpr char kChipFileSuffix[] = ".chip";
constexpr size_t kMaxChipNameLength = 64;
// Room for the header; a file whose header runs longer is malformed.
constexpr size_t kMaxChipHeaderLength = 256;

struct SIM_CHIP_FILE {
    std::string strName;  // file name without ".chip"; also the device's serial
    uint16_t wVID = 0;
    uint16_t wPID = kDefaultBenchPid;
    uint8_t btReportType = kReportType2;
    uint32_t dwEepromSize = kEeprom24C02Size;
    uint16_t wChipId = kDefaultChipId;
    // Polls the master reads busy after a start (0..kMaxBusyPolls). Written to the
    // header only when not 0, so that files of chips without it read as before.
    uint32_t dwBusyPolls = 0;
    uint32_t dwLatencyUs = 0;  // wire time per report; the header names it only when not 0
};

// 1 to 64 of A-Z a-z 0-9 _ - (no dot, no slash: a name is never a path).
bool IsValidChipName(const std::string& name);
// The name of a directory entry that is a chip file ("x.chip" gives "x"); "" otherwise.
std::string ChipNameOfFile(const std::string& fileName);

std::string FormatChipHeader(const SIM_CHIP_FILE& chip);
// Parses a header from the start of data. The name is not part of the header and
// is left alone. false: error says what is wrong.
bool ParseChipHeader(const char* data, size_t length, SIM_CHIP_FILE& chip, size_t& headerLength, std::string& error);

// Reads and checks the chip file "<name>.chip" in dir, never following a symlink.
// With pStorage, maps its content shared into *pStorage. kBenchOk, kBenchMalformed,
// kBenchNotFound or kBenchIo, with error set.
int ReadChipFile(const CSimBenchDir& dir, const std::string& name, SIM_CHIP_FILE& chip, SIM_FILE_ID& fileId,
                 EepromStorage* pStorage, std::string& error);

// Creates "<chip.strName>.chip" with the header and the content (the rest of the
// EEPROM erased to 0xFF), atomically and without replacing an existing file.
int CreateChipFile(const CSimBenchDir& dir, const SIM_CHIP_FILE& chip, const uint8_t* content, size_t length,
                   std::string& error);

}  // namespace VTQ_SIM
