// One chip of the persistent bench as a file: a short text header naming the
// chip's identity, report type, EEPROM type and seeded faults, followed by the
// EEPROM content. The content is reached by offset on the file kept open, so
// two processes on one bench see one EEPROM, and a file cut short under a running
// tool makes a board that is gone (never a signal, never bytes no chip held); the
// header is written once, through a temporary name and a rename, so a crash never
// leaves a file half made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/SimBenchDir.h"
#include "sim/SimChip.h"
#include "sim/SimEeprom.h"
#include "sim/SimFaults.h"

namespace VTQ_SIM {

constexpr uint16_t kDefaultBenchPid = 0x4620;
constexpr char kChipFileSuffix[] = ".chip";
// "<name>.faults" beside a chip with seeded faults: one line per fault met.
constexpr char kFaultJournalSuffix[] = ".faults";
constexpr size_t kMaxChipNameLength = 64;
// Room for the header; a file whose header runs longer is malformed.
constexpr size_t kMaxChipHeaderLength = 1024;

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
    // Seeded faults ("faults SPEC"); the header names them only when a rate is not 0.
    SIM_FAULT_SPEC Faults;
};

// The EEPROM content of a chip file, by offset on the file it was read through
// (kept open with the cells). Load and Store fail once the file no longer has the
// size and header it was read with (Intact).
class CChipFileCells final : public IEepromCells {
public:
    CChipFileCells(std::unique_ptr<CSimBenchFile> file, std::string header, uint32_t size);
    CChipFileCells(const CChipFileCells&) = delete;
    CChipFileCells& operator=(const CChipFileCells&) = delete;

    bool Load(uint32_t offset, uint8_t* out, size_t count) override;
    bool Store(uint32_t offset, const uint8_t* in, size_t count) override;
    // True while the file still has the size and the header it was read with; a file
    // truncated or rewritten in place is another board, or none.
    bool Intact() const;

private:
    std::unique_ptr<CSimBenchFile> m_pFile;
    std::string m_strHeader;
    uint32_t m_dwSize;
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
// With pCells, opens it for reading and writing and gives its content as cells.
// kBenchOk, kBenchMalformed, kBenchNotFound or kBenchIo, with error set.
int ReadChipFile(const CSimBenchDir& dir, const std::string& name, SIM_CHIP_FILE& chip, SIM_FILE_ID& fileId,
                 std::shared_ptr<CChipFileCells>* pCells, std::string& error);

// Creates "<chip.strName>.chip" with the header and the content (the rest of the
// EEPROM erased to 0xFF), atomically and without replacing an existing file.
int CreateChipFile(const CSimBenchDir& dir, const SIM_CHIP_FILE& chip, const uint8_t* content, size_t length,
                   std::string& error);

}  // namespace VTQ_SIM
