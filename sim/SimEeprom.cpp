/*
 * Plays a serial EEPROM on the bus. Read and Write first ask Answers, then move one byte at a time
 * through Load and Store, which reach either the part's own vector or the shared storage. Peek,
 * Poke, SetContent and Fill go straight to Load and Store, past the write cycle and the fault
 * draws.
 */
#include "sim/SimEeprom.h"

#include <algorithm>
#include <cstring>

#include "sim/SimFaults.h"

namespace VTQ_SIM {

bool IsEepromSize(uint32_t size) { return VTQ_IMAGE::IsEepromSize(size); }

std::string EepromTypeName(uint32_t size)
{
    const VTQ_IMAGE::EEPROM_TYPE* type = VTQ_IMAGE::FindEepromType(size);
    return type != nullptr ? type->szName : std::string();
}

uint32_t EepromSizeFromName(const std::string& name)
{
    const VTQ_IMAGE::EEPROM_TYPE* type = VTQ_IMAGE::FindEepromTypeByName(name);
    return type != nullptr ? type->dwSize : 0;
}

// The fallback keeps m_dwSize a size from the type table; BlockCount dereferences the table lookup
// without a null check.
CSimEeprom::CSimEeprom(VTQ_COMMON::IClock& clock, uint32_t size, EepromStorage storage)
    : m_Clock(clock), m_dwSize(IsEepromSize(size) ? size : kEeprom24C02Size), m_pStorage(std::move(storage))
{
    if (!m_pStorage)
        m_vMemory.assign(m_dwSize, kBusIdleByte);
}

const uint8_t* CSimEeprom::Data() const
{
    if (m_pStorage) {
        auto& copy = const_cast<std::vector<uint8_t>&>(m_vMemory);
        // With a storage the vector starts out empty, so it must be sized before Load writes into
        // it.
        copy.assign(m_dwSize, kBusIdleByte);
        Load(0, copy.data(), m_dwSize);
    }
    return m_vMemory.data();
}

bool CSimEeprom::Load(uint32_t offset, uint8_t* out, size_t count) const
{
    if (!m_pStorage) {
        std::memcpy(out, m_vMemory.data() + offset, count);
        return true;
    }
    if (!m_bCellsLost && m_pStorage->Load(offset, out, count))
        return true;
    // The loss is latched: after one failure the storage is not asked again, even if it would
    // answer.
    m_bCellsLost = true;
    std::memset(out, kBusIdleByte, count);
    return false;
}

bool CSimEeprom::Store(uint32_t offset, const uint8_t* in, size_t count)
{
    if (!m_pStorage) {
        std::memcpy(m_vMemory.data() + offset, in, count);
        return true;
    }
    if (!m_bCellsLost && m_pStorage->Store(offset, in, count))
        return true;
    m_bCellsLost = true;
    return false;
}

bool CSimEeprom::IsBusy() const { return m_bCycleStarted && m_Clock.NowUs() < m_qwBusyUntilUs; }

uint32_t CSimEeprom::Offset(uint8_t block, uint8_t address) const { return block * kEepromBlockSize + address; }

bool CSimEeprom::Read(uint8_t block, uint8_t address, uint8_t* out, size_t count)
{
    if (!Answers(block)) {
        std::memset(out, kBusIdleByte, count);
        return false;
    }
    bool ok = true;
    // The cast wraps inside the block: four bytes from 0xFE use 0xFE, 0xFF, 0x00, 0x01. Load
    // stands left of && so that it still runs after a failure and fills the rest of out with 0xFF.
    for (size_t i = 0; i < count; ++i)
        ok = Load(Offset(block, static_cast<uint8_t>(address + i)), &out[i], 1) && ok;
    return ok;
}

bool CSimEeprom::Write(uint8_t block, uint8_t address, const uint8_t* in, size_t count)
{
    if (!Answers(block)) {
        ++m_dwWritesLost;
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        uint8_t value = in[i];
        // The part acknowledged; what reaches the cell is another matter.
        if (m_pFaults && m_pFaults->NextCellWrite(value) == SIM_CELL_FAULT::kLose)
            continue;
        if (!Store(Offset(block, static_cast<uint8_t>(address + i)), &value, 1))
            return false;
    }
    // A byte lost to a fault still ends up here, so the master sees an ordinary write and its
    // cycle.
    ++m_dwWritesDone;
    m_bCycleStarted = true;
    m_qwBusyUntilUs = m_Clock.NowUs() + m_dwWriteCycleUs;
    return true;
}

uint8_t CSimEeprom::Peek(uint32_t address) const
{
    uint8_t value = kBusIdleByte;
    // Addresses past the end wrap: 256 on a 256-byte part is cell 0.
    Load(address % m_dwSize, &value, 1);
    return value;
}

void CSimEeprom::Poke(uint32_t address, uint8_t value) { Store(address % m_dwSize, &value, 1); }

void CSimEeprom::SetContent(const uint8_t* data, size_t length) { Store(0, data, std::min<size_t>(length, m_dwSize)); }

void CSimEeprom::Fill(uint8_t value)
{
    const std::vector<uint8_t> bytes(m_dwSize, value);
    Store(0, bytes.data(), bytes.size());
}

}  // namespace VTQ_SIM
