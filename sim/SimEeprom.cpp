#include "sim/SimEeprom.h"

#include <algorithm>
#include <cstring>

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

CSimEeprom::CSimEeprom(VTQ_COMMON::IClock& clock, uint32_t size, EepromStorage storage)
    : m_Clock(clock), m_dwSize(IsEepromSize(size) ? size : kEeprom24C02Size), m_pStorage(std::move(storage))
{
    if (!m_pStorage) {
        m_pStorage = EepromStorage(new uint8_t[m_dwSize], std::default_delete<uint8_t[]>());
        std::memset(m_pStorage.get(), kBusIdleByte, m_dwSize);
    }
}

bool CSimEeprom::IsBusy() const { return m_bCycleStarted && m_Clock.NowUs() < m_qwBusyUntilUs; }

uint32_t CSimEeprom::Offset(uint8_t block, uint8_t address) const { return block * kEepromBlockSize + address; }

bool CSimEeprom::Read(uint8_t block, uint8_t address, uint8_t* out, size_t count)
{
    if (!Answers(block)) {
        std::memset(out, kBusIdleByte, count);
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = m_pStorage.get()[Offset(block, static_cast<uint8_t>(address + i))];
    return true;
}

bool CSimEeprom::Write(uint8_t block, uint8_t address, const uint8_t* in, size_t count)
{
    if (!Answers(block)) {
        ++m_dwWritesLost;
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        m_pStorage.get()[Offset(block, static_cast<uint8_t>(address + i))] = in[i];
    ++m_dwWritesDone;
    m_bCycleStarted = true;
    m_qwBusyUntilUs = m_Clock.NowUs() + m_dwWriteCycleUs;
    return true;
}

uint8_t CSimEeprom::Peek(uint32_t address) const { return m_pStorage.get()[address % m_dwSize]; }

void CSimEeprom::Poke(uint32_t address, uint8_t value) { m_pStorage.get()[address % m_dwSize] = value; }

void CSimEeprom::SetContent(const uint8_t* data, size_t length)
{
    std::memcpy(m_pStorage.get(), data, std::min<size_t>(length, m_dwSize));
}

void CSimEeprom::Fill(uint8_t value) { std::memset(m_pStorage.get(), value, m_dwSize); }

}  // namespace VTQ_SIM
