// CSimEeprom: a 24C02/04/08/16 serial EEPROM as the chip's I2C master sees it:
// blocks of 256 bytes picked by the low slave-address bits, a byte address that
// wraps inside its block, and an internal write cycle during which the part does
// not acknowledge (writes are lost, reads return 0xFF). A block beyond the part's
// size does not acknowledge either. Seeded faults may lose an acknowledged write or
// flip a bit of the byte stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "image/EepromTypes.h"

namespace VTQ_SIM {

// The family's types come from the image library's table; these names are the
// bench's and the tests' shorthands for its rows.
constexpr uint32_t kEepromBlockSize = VTQ_IMAGE::kEepromBlockBytes;
constexpr uint32_t kEeprom24C02Size = VTQ_IMAGE::kEepromTypes[0].dwSize;
constexpr uint32_t kEeprom24C04Size = VTQ_IMAGE::kEepromTypes[1].dwSize;
constexpr uint32_t kEeprom24C08Size = VTQ_IMAGE::kEepromTypes[2].dwSize;
constexpr uint32_t kEeprom24C16Size = VTQ_IMAGE::kEepromTypes[3].dwSize;
constexpr uint32_t kDefaultWriteCycleUs = 3000;
// What the bus reads when no part acknowledges.
constexpr uint8_t kBusIdleByte = 0xFF;

// True for the size of a type of the family.
bool IsEepromSize(uint32_t size);
// The type name of a valid size, "" otherwise.
std::string EepromTypeName(uint32_t size);
// Size in bytes of a type name (case-blind); 0 for anything else.
uint32_t EepromSizeFromName(const std::string& name);

class CSimFaults;

// Where an EEPROM's bytes live when they are not the EEPROM's own memory: the bench
// hands in its chip file, so that every process on one bench sees one EEPROM.
class IEepromCells {
public:
    virtual ~IEepromCells() = default;
    // count bytes at offset (offset + count within the EEPROM's size). false: the
    // cells are out of reach (the file behind them was cut short), nothing moved.
    virtual bool Load(uint32_t offset, uint8_t* out, size_t count) = 0;
    virtual bool Store(uint32_t offset, const uint8_t* in, size_t count) = 0;
};
using EepromStorage = std::shared_ptr<IEepromCells>;

class CSimEeprom {
public:
    // An invalid size is taken as a 24C02. A null storage gives the part memory of its
    // own filled with 0xFF (an erased part); a given storage keeps its content.
    CSimEeprom(VTQ_COMMON::IClock& clock, uint32_t size = kEeprom24C02Size, EepromStorage storage = nullptr);
    // The faults of its cells (null: none).
    void SetFaults(std::shared_ptr<CSimFaults> faults) { m_pFaults = std::move(faults); }
    // True once the storage failed: the part is gone as far as the bus is concerned.
    bool CellsLost() const { return m_bCellsLost; }

    uint32_t Size() const { return m_dwSize; }
    // Blocks actually present; block numbers beyond are no part on the bus.
    uint32_t BlockCount() const { return VTQ_IMAGE::FindEepromType(m_dwSize)->dwBlockCount; }

    void SetWriteCycleUs(uint32_t us) { m_dwWriteCycleUs = us; }
    uint32_t WriteCycleUs() const { return m_dwWriteCycleUs; }
    // True while an internal write cycle runs.
    bool IsBusy() const;

    // Bus side. count bytes from (block, address), the address wrapping inside the
    // block. false: the part did not acknowledge (write cycle running, or a block
    // beyond its size); a read then fills 0xFF and a write is lost. A write that is
    // acknowledged starts a cycle.
    bool Read(uint8_t block, uint8_t address, uint8_t* out, size_t count);
    bool Write(uint8_t block, uint8_t address, const uint8_t* in, size_t count);

    // Test and bench side: direct access, no write cycle, no faults.
    uint8_t Peek(uint32_t address) const;
    void Poke(uint32_t address, uint8_t value);
    // The content: the part's own memory, or a copy of its storage's taken now (valid
    // until the next call).
    const uint8_t* Data() const;
    // Copies min(length, Size()) bytes in from address 0.
    void SetContent(const uint8_t* data, size_t length);
    void Fill(uint8_t value);
    // Writes acknowledged and lost since construction.
    uint32_t WritesDone() const { return m_dwWritesDone; }
    uint32_t WritesLost() const { return m_dwWritesLost; }

private:
    uint32_t Offset(uint8_t block, uint8_t address) const;
    bool Answers(uint8_t block) const { return block < BlockCount() && !IsBusy(); }

    VTQ_COMMON::IClock& m_Clock;
    bool Load(uint32_t offset, uint8_t* out, size_t count) const;
    bool Store(uint32_t offset, const uint8_t* in, size_t count);

    uint32_t m_dwSize;
    EepromStorage m_pStorage;
    std::vector<uint8_t> m_vMemory;  // without a storage; with one, Data()'s copy
    std::shared_ptr<CSimFaults> m_pFaults;
    mutable bool m_bCellsLost = false;
    uint32_t m_dwWriteCycleUs = kDefaultWriteCycleUs;
    uint64_t m_qwBusyUntilUs = 0;
    bool m_bCycleStarted = false;
    uint32_t m_dwWritesDone = 0;
    uint32_t m_dwWritesLost = 0;
};

}  // namespace VTQ_SIM
