// sim add|remove|list: managing the chips of the simulated bench.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "cli/DeviceSession.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/DeviceCommands.h"
#include "cli/ExitCodes.h"
#include "cli/ImageIo.h"
#include "cli/ValueParsers.h"
#include "image/ImageFiles.h"
#include "image/ImageState.h"
#include "sim/SimBench.h"

namespace VTQ_CLI {

namespace {

// Only `sim add` (bCreate) makes a missing bench; list and remove on a mistyped
// directory say so instead of showing an empty bench.
int OpenBench(const DEVICE_OPTIONS& options, VTQ_SIM::CSimBench& bench, bool bCreate = false)
{
    // Without a bench directory in the options the default one is used, and both messages below
    // name the directory actually tried.
    const std::string dir = options.strBenchDir.empty() ? DefaultBenchDirectory() : options.strBenchDir;
    struct stat st {};
    // A path that exists but is not a directory is refused like a missing one. With bCreate the
    // test is skipped, so bench.Open gets the path whatever its state.
    if (!bCreate && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        PrintError("no simulated bench at " + dir + "; create one with: vtq4620 --simulate=" + dir + " sim add");
        return kExitNoChip;
    }
    if (bench.Open(dir) != VTQ_SIM::kBenchOk) {
        PrintError("cannot open the simulated bench " + dir);
        return kExitBadInput;
    }
    return kExitOk;
}

// The texts are clauses without a capital or full stop, as the callers put them after "sim add: "
// or "sim remove NAME: ". A code without its own case gets the general text, so the result is
// never null.
const char* BenchError(int code)
{
    switch (code) {
    case VTQ_SIM::kBenchBadArgument:
        return "the bench cannot take that name or content";
    case VTQ_SIM::kBenchDirectory:
        return "the bench directory cannot be used";
    case VTQ_SIM::kBenchIo:
        return "a chip file cannot be written";
    case VTQ_SIM::kBenchExists:
        return "a chip of that name is there already";
    case VTQ_SIM::kBenchNotFound:
        return "no chip of that name";
    default:
        return "the bench refused";
    }
}

}  // namespace

// Checks every argument and reads the image before the bench is opened, because opening here may
// create the directory: a mistyped option must not leave a new, empty bench behind.
int RunSimAdd(const DEVICE_OPTIONS& options, const SIM_ADD_ARGS& args)
{
    VTQ_SIM::SIM_CHIP_FILE chip;
    chip.strName = args.strName;
    std::string why;
    auto state = std::make_unique<VTQ_IMAGE::CImageState>();
    state->LoadDefaultImage();
    // The default image supplies the vendor ID when --vid is absent; the product ID keeps the
    // initial value of SIM_CHIP_FILE unless --pid is given.
    chip.wVID = state->m_RecInternalOpt.wVID;
    if (!args.strVid.empty() && !ParseHexId(args.strVid, chip.wVID, why)) {
        PrintError("--vid: " + why);
        return kExitBadInput;
    }
    if (!args.strPid.empty() && !ParseHexId(args.strPid, chip.wPID, why)) {
        PrintError("--pid: " + why);
        return kExitBadInput;
    }
    chip.btReportType = static_cast<uint8_t>(args.nReportType);
    chip.dwBusyPolls = args.dwBusyPolls;
    chip.dwLatencyUs = args.dwLatencyUs;
    if (!args.strFaults.empty() && !VTQ_SIM::ParseFaultSpec(args.strFaults, chip.Faults, why)) {
        PrintError("--faults: " + why);
        return kExitBadInput;
    }
    // Size 0 is the parser's failure value, with the reason in `why`; the image check further down
    // relies on a real size here.
    chip.dwEepromSize = ParseEepromType(args.strEeprom, why);
    if (chip.dwEepromSize == 0) {
        PrintError(why);
        return kExitBadInput;
    }
    // An empty name passes, since AddChip hands back the name used, and that one is printed at the
    // end.
    if (!chip.strName.empty() && !VTQ_SIM::IsValidChipName(chip.strName)) {
        PrintError("chip name '" + chip.strName + "': 1 to 64 of A-Z a-z 0-9 _ -");
        return kExitBadInput;
    }

    // Stays 0 without --from, which later makes AddChip get a null image pointer.
    uint32_t length = 0;
    if (!args.strFrom.empty()) {
        const auto type = VTQ_IMAGE::GetImageFileType(args.strFrom);
        std::string reason;
        // -1 marks a name that is neither type, so no reader ran and `reason` is empty; the
        // message below tells the two failures apart by the sign.
        const int read = type == VTQ_IMAGE::IMAGE_FILE_BIN   ? VTQ_IMAGE::ReadBinFile(args.strFrom, *state, &reason)
                         : type == VTQ_IMAGE::IMAGE_FILE_HEX ? VTQ_IMAGE::ReadHexFile(args.strFrom, *state, &reason)
                                                             : -1;
        if (read != VTQ_IMAGE::READ_FILE_OK) {
            PrintError(args.strFrom + (read < 0 ? ": unknown file type (the name must end in .bin or .hex)"
                                                : ": cannot read the image: " + reason));
            return kExitBadInput;
        }
        length = state->m_dwImageSize;
        // An image that fills the EEPROM exactly is accepted: 2048 bytes fit a size of 2048, 2049
        // do not.
        if (length > chip.dwEepromSize) {
            PrintError(args.strFrom + ": the image (" + std::to_string(length) + " bytes) does not fit a " +
                       args.strEeprom);
            return kExitBadInput;
        }
    }

    VTQ_SIM::CSimBench bench;
    int code = OpenBench(options, bench, true);
    if (code != kExitOk)
        return code;
    std::string name;
    const int added = bench.AddChip(chip, length ? state->m_btLoadBuf : nullptr, length, &name);
    if (added != VTQ_SIM::kBenchOk) {
        PrintError(std::string("sim add: ") + BenchError(added));
        // Failures of the directory or a chip file count as output errors; a bad or duplicate name
        // counts as bad input.
        return added == VTQ_SIM::kBenchIo || added == VTQ_SIM::kBenchDirectory ? kExitCannotWrite : kExitBadInput;
    }
    PrintTextF("added %s: %04X:%04X report type %u %s\n", name.c_str(), chip.wVID, chip.wPID, chip.btReportType,
               args.strEeprom.c_str());
    if (chip.Faults.Any())
        PrintTextF("faults: %s\n", VTQ_SIM::FormatFaultSpec(chip.Faults).c_str());
    return kExitOk;
}

int RunSimRemove(const DEVICE_OPTIONS& options, const std::string& name)
{
    VTQ_SIM::CSimBench bench;
    int code = OpenBench(options, bench);
    if (code != kExitOk)
        return code;
    const int removed = bench.RemoveChip(name);
    if (removed != VTQ_SIM::kBenchOk) {
        PrintError("sim remove " + name + ": " + BenchError(removed));
        // An unknown chip gives the same exit code as a missing bench, so a script sees "nothing
        // there" in both cases.
        return removed == VTQ_SIM::kBenchNotFound ? kExitNoChip : kExitBadInput;
    }
    PrintTextF("removed %s\n", name.c_str());
    return kExitOk;
}

// One loop feeds both the text lines and the JSON array, so the two show the same chips in the
// same order.
int RunSimList(const DEVICE_OPTIONS& options)
{
    VTQ_SIM::CSimBench bench;
    int code = OpenBench(options, bench);
    if (code != kExitOk)
        return code;
    std::vector<VTQ_SIM::SIM_CHIP_FILE> chips;
    std::vector<std::string> errors;
    if (bench.ListChips(chips, &errors) != VTQ_SIM::kBenchOk) {
        PrintError("cannot list the simulated bench " + bench.Directory());
        return kExitBadInput;
    }
    // These errors do not stop the listing or change the exit code; the chips that were returned
    // are still shown.
    for (const auto& e : errors)
        PrintWarning(e);
    // Made an array explicitly, so that an empty bench gives [] in the JSON and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& c : chips) {
        const std::string eeprom = VTQ_SIM::EepromTypeName(c.dwEepromSize);
        // Two 16-bit IDs need 10 bytes with the colon and the terminator, as in "3A70:4620".
        char id[16];
        std::snprintf(id, sizeof id, "%04X:%04X", c.wVID, c.wPID);
        PrintTextF("%s  %s  report type %u  %s\n", c.strName.c_str(), id, c.btReportType, eeprom.c_str());
        // Each inner pair starts with a string, so the braces build an object and not an array of
        // arrays; `id` is copied into it before the buffer goes out of scope.
        list.push_back({{"name", c.strName}, {"chip", id}, {"report_type", c.btReportType}, {"eeprom", eeprom}});
    }
    if (JsonWanted()) {
        JsonDocument()["bench"] = bench.Directory();
        JsonDocument()["chips"] = std::move(list);
    }
    return kExitOk;
}

}  // namespace VTQ_CLI
