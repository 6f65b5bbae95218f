// The command line: any bytes as the arguments of vtq4620 (one per line), parsed by
// the whole command tree with its value checks, and as the text of every value
// parser. Nothing is run: parsing alone must hold.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "cli/DeviceCommands.h"
#include "cli/OfflineCommands.h"
#include "cli/ValueParsers.h"
#include "image/EditorTables.h"
#include "image/GainSteps.h"
#include "image/ImageFiles.h"

namespace VTQ_FUZZ {
namespace {

constexpr size_t kMaxArgs = 32;

// The command tree as main builds it, once per process.
CLI::App& CommandLine()
{
    static CLI::App* s_pApp = [] {
        auto* pApp = new CLI::App{"vtq4620", "vtq4620"};
        pApp->require_subcommand(1);
        pApp->fallthrough();
        static bool s_bTrace = false;
        pApp->add_flag("--trace", s_bTrace, "");
        VTQ_CLI::AddOfflineCommands(*pApp);
        VTQ_CLI::AddDeviceCommands(*pApp);
        return pApp;
    }();
    return *s_pApp;
}

std::string Hex(unsigned value, const char* format)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, format, value);
    return sz;
}

void CheckParsers(const std::string& text)
{
    using namespace VTQ_CLI;
    std::string why;
    uint16_t w = 0;
    if (ParseHexId(text, w, why)) {
        uint16_t again = 0;
        FUZZ_CHECK(ParseHexId(Hex(w, "%X"), again, why) && again == w);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    uint16_t vid = 0, pid = 0;
    why.clear();
    if (ParseChipPair(text, vid, pid, why)) {
        uint16_t v2 = 0, p2 = 0;
        FUZZ_CHECK(ParseChipPair(Hex(vid, "%04X") + ":" + Hex(pid, "%04X"), v2, p2, why) && v2 == vid && p2 == pid);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    uint32_t speed = 0;
    why.clear();
    if (ParseI2CSpeed(text, speed, why))
        FUZZ_CHECK(speed >= kMinI2CSpeed && speed <= kMaxI2CSpeed);
    else
        FUZZ_CHECK(!why.empty());
    std::string digits;
    why.clear();
    if (ParseSerialDigits(text, digits, why))
        FUZZ_CHECK(digits.size() <= 12 + 2);  // twelve digits, perhaps with 0x
    else
        FUZZ_CHECK(!why.empty());
    uint8_t code = 0xFF;
    why.clear();
    if (ParseVolumeDb(text, code, why))
        FUZZ_CHECK(code < VTQ_IMAGE::kVolumeItemCount);
    else
        FUZZ_CHECK(!why.empty());
    why.clear();
    if (ParseRecordVolumeDb(text, code, why)) {
        bool bInTable = false;
        for (const auto& item : VTQ_IMAGE::g_RecordVolumeTable)
            bInTable = bInTable || item.btCode == code;
        FUZZ_CHECK(bInTable);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    why.clear();
    if (ParseHeadphonePower(text, code, why))
        FUZZ_CHECK(code < VTQ_IMAGE::kMaxPowerItemCount);
    else
        FUZZ_CHECK(!why.empty());
    int index = -1;
    why.clear();
    if (ParseRecordGainDb(text, index, why))
        FUZZ_CHECK(index >= 0 && index < VTQ_IMAGE::kRecGainStepCount);
    else
        FUZZ_CHECK(!why.empty());
    why.clear();
    if (CheckStationName(text, why)) {
        // Printable text of 1 to 64 characters: no control byte, at most 4 bytes each.
        FUZZ_CHECK(!text.empty() && text.size() <= 64 * 4);
        for (const char c : text)
            FUZZ_CHECK(static_cast<uint8_t>(c) >= 0x20 && c != 0x7F);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    const uint32_t dwSize = VTQ_IMAGE::GetRomSizeFromName(text);
    FUZZ_CHECK(dwSize == 0 || VTQ_IMAGE::GetRomSizeName(dwSize) != nullptr);
}

}  // namespace

int FuzzCliArguments(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckParsers(text);

    std::vector<std::string> args;
    size_t pos = 0;
    while (pos <= text.size() && args.size() < kMaxArgs) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        args.push_back(text.substr(pos, end - pos));
        CheckParsers(args.back());
        pos = end + 1;
    }
    std::vector<const char*> argv = {"vtq4620"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    CLI::App& app = CommandLine();
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        // A refusal is the answer to bad arguments; main turns it into exit code 2.
    }
    return 0;
}

}  // namespace VTQ_FUZZ
