// A transfer test bench: one chip on the simulated bench rig, the transfer manager
// over its facade, a recording front end and a log writing into a temporary directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "devlib/Usb46xxMgr.h"
#include "image/ImageState.h"
#include "sim/SimHidBackend.h"
#include "tests/support/SimBenchRig.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TEST {

// Records every box and progress step in order; hooks let a test act in mid-transfer.
class CRecordingUi final : public VTQ_TRANSFER::ITransferUi {
public:
    void ShowTableMessage(int language, int msgNumber) override
    {
        m_vBoxes.push_back("msg" + std::to_string(msgNumber) + "/lang" + std::to_string(language));
    }
    void ShowTextMessage(const std::string& text) override { m_vBoxes.push_back(text); }
    void ShowReadProgress(int position, const std::string& percentText) override
    {
        m_vReadTexts.push_back(percentText);
        m_nReadPosition = position;
        if (m_OnRead)
            m_OnRead(position);
    }
    void ShowWriteProgress(int position, const std::string& percentText) override
    {
        m_vWriteTexts.push_back(percentText);
        m_nWritePosition = position;
        if (m_OnWrite)
            m_OnWrite(position);
    }
    void ProcessPendingMessages() override { ++m_nPumps; }

    std::vector<std::string> m_vBoxes;
    std::vector<std::string> m_vReadTexts;
    std::vector<std::string> m_vWriteTexts;
    int m_nReadPosition = 0;
    int m_nWritePosition = 0;
    int m_nPumps = 0;
    std::function<void(int)> m_OnRead;
    std::function<void(int)> m_OnWrite;
};

// One register write as it crossed the wire.
struct REG_WRITE {
    uint16_t wAddress;
    uint8_t btValue;
    bool operator==(const REG_WRITE&) const = default;
};

// The register writes of the accepted output reports, decoded from the frames of the
// three report types (told apart by their lengths 5, 4 and 8).
inline std::vector<REG_WRITE> DecodeRegisterWrites(const std::vector<VTQ_SIM::SIM_REPORT_RECORD>& records)
{
    std::vector<REG_WRITE> out;
    uint16_t pending = 0;
    for (const auto& r : records) {
        if (r.nDirection != VTQ_SIM::SIM_DIRECTION::kOut || !r.bAccepted)
            continue;
        const auto& d = r.btData;
        if (r.dwLength == VTQ_SIM::kReportLength0) {
            if (d[4] == VTQ_SIM::kType0AddressTag)
                pending = static_cast<uint16_t>(d[2] | (d[3] << 8));
            if (d[4] == VTQ_SIM::kType0DataTag)
                out.push_back({pending, d[2]});
        } else if (r.dwLength == VTQ_SIM::kReportLength1) {
            if (d[3] == VTQ_SIM::kType1AddressTag)
                pending = static_cast<uint16_t>(d[1] | (d[2] << 8));
            if (d[3] == VTQ_SIM::kType1DataTag)
                out.push_back({pending, d[1]});
        } else if (r.dwLength == VTQ_SIM::kReportLength2) {
            const uint8_t count = static_cast<uint8_t>(d[7] & ~VTQ_SIM::kType2CountFlag);
            for (uint8_t i = 0; i < count && i < VTQ_SIM::kType2MaxData; ++i)
                out.push_back({static_cast<uint16_t>((d[1] | (d[2] << 8)) + i), d[3 + i]});
        }
    }
    return out;
}

// The transfer manager over the shared bench rig, with its log in a directory of its
// own (the bench's files stay out of the log's).
class CTransferRig {
public:
    explicit CTransferRig(uint8_t reportType = VTQ_SIM::kReportType2, uint32_t eepromSize = 256, bool plugChip = true)
        : m_Log([this] { return m_Time; })
    {
        RIG_CHIP chip;
        chip.btReportType = reportType;
        chip.dwEepromSize = eepromSize;
        if (plugChip)
            m_nDevice = m_Bench.AddChip(chip);
        m_pTransfer = std::make_unique<VTQ_TRANSFER::CTransferMgr>(m_Bench.Facade(), m_Log, m_Ui);
        m_Log.SetBaseDirectory(m_Dir.Path());

        m_Settings = CSimBenchRig::SettingsFor(chip);
        m_State.m_dwImageSize = eepromSize;
        m_State.m_dwReadRomSize = eepromSize;
    }

    VTQ_SIM::CSimEeprom& Eeprom() { return m_Bench.Eeprom(m_nDevice); }
    std::vector<REG_WRITE> RegisterWrites() const { return DecodeRegisterWrites(m_Sim.Records()); }
    std::string LogPath() const { return m_Dir.File(m_Log.MakeLogFileName().substr(2)); }

    CSimBenchRig m_Bench;
    VTQ_COMMON::CFakeClock& m_Clock = m_Bench.m_Clock;
    VTQ_SIM::CSimHidBackend& m_Sim = m_Bench.m_Sim;
    VTQ_SIM::SimDeviceId m_nDevice = VTQ_SIM::kNoSimDevice;
    CTempDir m_Dir{"vtq-transfer"};
    VTQ_TRANSFER::LOCAL_TIME m_Time{2026, 3, 14, 9, 26, 53};
    VTQ_TRANSFER::CLogManager m_Log;
    CRecordingUi m_Ui;
    std::unique_ptr<VTQ_TRANSFER::CTransferMgr> m_pTransfer;
    VTQ_TRANSFER::TRANSFER_SETTINGS m_Settings;
    VTQ_IMAGE::CImageState m_State;
};

// A byte pattern that differs at every address of a 24C16 and between seeds.
inline std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (uint32_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>((i * 7 + (i >> 8) * 13 + seed) & 0xFF);
    return v;
}

}  // namespace VTQ_TEST
