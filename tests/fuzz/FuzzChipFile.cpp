// The bench's chip files: any bytes as "<name>.chip", read as the bench reads a chip
// (header checked, content reached through its cells). A file taken has a header the bench could have
// written, which reads back to the same chip, and exactly its EEPROM's bytes after it.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzTargets.h"
#include "image/EepromTypes.h"
#include "sim/SimChipFile.h"

namespace VTQ_FUZZ {

int FuzzChipFile(const uint8_t* data, size_t size)
{
    static VTQ_SIM::CSimBenchDir s_Dir;
    static const bool s_bOpen = [] {
        std::string why;
        return s_Dir.Open(ScratchDir(), why);
    }();
    FUZZ_CHECK(s_bOpen);
    {
        std::ofstream out(std::string(ScratchDir()) + "/fuzz.chip", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }
    VTQ_SIM::SIM_CHIP_FILE chip;
    VTQ_SIM::SIM_FILE_ID id;
    std::shared_ptr<VTQ_SIM::CChipFileCells> storage;
    std::string error;
    const int r = VTQ_SIM::ReadChipFile(s_Dir, "fuzz", chip, id, &storage, error);
    if (r != VTQ_SIM::kBenchOk) {
        FUZZ_CHECK(r == VTQ_SIM::kBenchMalformed || r == VTQ_SIM::kBenchIo);
        FUZZ_CHECK(!error.empty() && storage == nullptr);
        return 0;
    }
    FUZZ_CHECK(chip.strName == "fuzz");
    FUZZ_CHECK(VTQ_IMAGE::FindEepromType(chip.dwEepromSize) != nullptr);
    FUZZ_CHECK(chip.btReportType <= 2);
    FUZZ_CHECK(chip.dwBusyPolls <= VTQ_SIM::kMaxBusyPolls);

    // The header the bench would write for this chip reads back to the same chip.
    const std::string header = VTQ_SIM::FormatChipHeader(chip);
    VTQ_SIM::SIM_CHIP_FILE again;
    again.strName = chip.strName;
    size_t againLength = 0;
    FUZZ_CHECK(VTQ_SIM::ParseChipHeader(header.data(), header.size(), again, againLength, error));
    FUZZ_CHECK(againLength == header.size());
    FUZZ_CHECK(again.wVID == chip.wVID && again.wPID == chip.wPID && again.btReportType == chip.btReportType &&
               again.dwEepromSize == chip.dwEepromSize && again.wChipId == chip.wChipId &&
               again.dwBusyPolls == chip.dwBusyPolls && again.dwLatencyUs == chip.dwLatencyUs &&
               again.Faults == chip.Faults);

    // The content is the file's last bytes, all of them readable.
    size_t headerLength = 0;
    VTQ_SIM::SIM_CHIP_FILE parsed;
    FUZZ_CHECK(VTQ_SIM::ParseChipHeader(reinterpret_cast<const char*>(data),
                                        std::min(size, VTQ_SIM::kMaxChipHeaderLength), parsed, headerLength, error));
    FUZZ_CHECK(headerLength + chip.dwEepromSize == size);
    FUZZ_CHECK(storage != nullptr);
    std::string content(chip.dwEepromSize, '\0');
    FUZZ_CHECK(storage->Load(0, reinterpret_cast<uint8_t*>(content.data()), content.size()));
    FUZZ_CHECK(std::memcmp(content.data(), data + headerLength, chip.dwEepromSize) == 0);
    return 0;
}

}  // namespace VTQ_FUZZ
