#include "sim/SimBoardReplug.h"

#include <chrono>
#include <thread>
#include <vector>

#include "common/Paths.h"
#include "image/UsbIdentity.h"
#include "sim/SimBenchDir.h"
#include "sim/SimChipFile.h"

namespace VTQ_SIM {

namespace {

constexpr char kPlacePrefix[] = "sim:";

// The chip name of a bench place ("sim:<name>"); "" for any other place.
std::string ChipOfPlace(const std::string& place)
{
    const std::string prefix = kPlacePrefix;
    if (place.compare(0, prefix.size(), prefix) != 0 || !IsValidChipName(place.substr(prefix.size())))
        return "";
    return place.substr(prefix.size());
}

// The chip's file and a copy of its EEPROM. kBenchOk or the bench's code.
int ReadChip(const CSimBenchDir& dir, const std::string& name, SIM_CHIP_FILE& chip, std::vector<uint8_t>& content,
             std::string& why)
{
    SIM_FILE_ID id;
    std::shared_ptr<CChipFileCells> cells;
    const int read = ReadChipFile(dir, name, chip, id, &cells, why);
    if (read != kBenchOk)
        return read;
    chip.strName = name;
    content.assign(chip.dwEepromSize, kBusIdleByte);
    if (!cells || !cells->Load(0, content.data(), content.size())) {
        why = name + ": the EEPROM's content cannot be read";
        return kBenchIo;
    }
    return kBenchOk;
}

int ReadChip(const std::string& path, const std::string& name, SIM_CHIP_FILE& chip, std::vector<uint8_t>& content,
             std::string& why)
{
    CSimBenchDir dir;
    std::string error;
    if (!dir.Open(path, error)) {
        why = path + ": " + error;
        return kBenchDirectory;
    }
    return ReadChip(dir, name, chip, content, why);
}

}  // namespace

CSimBoardReplug::CSimBoardReplug(std::string benchDir) : m_strDir(std::move(benchDir)) {}

bool CSimBoardReplug::CanPowerCycle(const std::string& place, std::string& why)
{
    if (ChipOfPlace(place).empty()) {
        why = place + " is no chip of the simulated bench";
        return false;
    }
    return true;
}

int CSimBoardReplug::PowerCycle(const std::string& place, uint32_t dwOffMs, std::string& why)
{
    const std::string name = ChipOfPlace(place);
    CSimBenchDir dir;
    std::string error;
    if (!dir.Open(m_strDir, error)) {
        why = m_strDir + ": " + error;
        return USBHID_MGR::REPLUG_CANNOT;
    }
    SIM_CHIP_FILE chip;
    std::vector<uint8_t> content;
    if (name.empty() || ReadChip(dir, name, chip, content, why) != kBenchOk) {
        if (why.empty())
            why = place + " is no chip of the simulated bench";
        return USBHID_MGR::REPLUG_CANNOT;
    }
    // Off: the file leaves the bench under a hidden name, which keeps the EEPROM safe
    // should this process die before the chip is back.
    const std::string file = name + kChipFileSuffix;
    const std::string off = "." + file + ".off-" + std::to_string(ThisProcessId());
    if (dir.RenameFile(file, off, error) != kBenchOk) {
        why = VTQ_COMMON::JoinPath(m_strDir, file) + ": " + error;
        return USBHID_MGR::REPLUG_CANNOT;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwOffMs));
    // On: the chip starts from its EEPROM.
    const VTQ_COMMON::USB_IDENTITY boot = VTQ_IMAGE::BootIdentity(content.data());
    chip.wVID = boot.wVID;
    chip.wPID = boot.wPID;
    const int made = CreateChipFile(dir, chip, content.data(), content.size(), why);
    if (made == kBenchOk)
        dir.RemoveFile(off, error);
    else
        dir.RenameFile(off, file, error);
    return made == kBenchOk ? USBHID_MGR::REPLUG_OK : USBHID_MGR::REPLUG_CANNOT;
}

int CSimBoardReplug::ReadIdentity(const std::string& place, VTQ_COMMON::USB_IDENTITY& out)
{
    const std::string name = ChipOfPlace(place);
    if (name.empty())
        return USBHID_MGR::REPLUG_NOT_USB;
    SIM_CHIP_FILE chip;
    std::vector<uint8_t> content;
    std::string why;
    if (ReadChip(m_strDir, name, chip, content, why) != kBenchOk)
        return USBHID_MGR::REPLUG_ABSENT;
    // The bench keeps no strings of its own: they are those its EEPROM gives now (the
    // same as at its start when nothing wrote it since); its IDs are the file's.
    out = VTQ_IMAGE::BootIdentity(content.data());
    out.wVID = chip.wVID;
    out.wPID = chip.wPID;
    return USBHID_MGR::REPLUG_OK;
}

}  // namespace VTQ_SIM
