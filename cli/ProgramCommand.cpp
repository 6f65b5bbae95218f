// vtq4620 program: the production run on the command line. Every check of the input
// and of the record comes before the first board is touched.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/RawImageFiles.h"
#include "cli/DeviceSession.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"
#include "cli/ProductionCommands.h"
#include "cli/ProgramSignals.h"
#include "cli/ValueParsers.h"
#include "common/Paths.h"
#include "image/EepromTypes.h"
#include "image/ImageFiles.h"
#include "production/ImageSerial.h"
#include "production/ProgramMgr.h"
#include "production/RecordStores.h"
#include "production/Sha256.h"
#include "wiring/DeviceWiring.h"

namespace VTQ_CLI {

namespace {

using namespace VTQ_PRODUCTION;

// The lines on stdout, one per board, as they end.
class CProgramLines final : public IProgramOutput {
public:
    // Reports one finished board: first to the interrupt handler's counts, then as a text line,
    // then as an entry in the JSON document.
    void BoardDone(const BOARD_RECORD& b) override
    {
        CStopOnInterrupt::CountBoard(b.nResult == BOARD_PASSED);
        // Milliseconds to seconds: a start of 1000 and an end of 13340 give 12.34, which the text
        // rounds to "12.3 s" and the JSON keeps in full.
        const double seconds = double(b.qwEndMs - b.qwStartMs) / 1000.0;
        std::string line = b.szPlace + "  " + FormatSerial(b.qwSerial) + "  " + BoardResultName(b.nResult);
        char time[32];
        std::snprintf(time, sizeof time, "  %.1f s", seconds);
        line += time;
        // The line has room for one remark, and an error goes before the name the board came back
        // under. The JSON entry carries both.
        if (!b.szError.empty())
            line += "  " + b.szError;
        else if (!b.szEnumeratedAs.empty())
            line += "  came back as " + b.szEnumeratedAs;
        PrintText(line);
        // Stdout is fully buffered when it goes to a pipe or a file; without the flush a reader
        // would see finished boards late.
        std::fflush(stdout);
        // The first push_back turns the missing "boards" value into an array, so a run in which no
        // board finished adds no such key here.
        if (JsonWanted())
            JsonDocument()["boards"].push_back({{"place", b.szPlace},
                                                {"serial", FormatSerial(b.qwSerial)},
                                                {"result", BoardResultName(b.nResult)},
                                                {"seconds", seconds},
                                                {"error", b.szError},
                                                {"enumerated_as", b.szEnumeratedAs}});
    }
    void Note(const std::string& text) override
    {
        // Notes go to stderr, which leaves stdout with the board lines and the final count.
        if (ProgressWanted())
            std::fprintf(stderr, "vtq4620: %s\n", text.c_str());
    }
};

int CheckArgs(const PROGRAM_ARGS& args, uint64_t& serialStart)
{
    std::string why;
    // serialStart is written only when the option was given; otherwise the caller's default stays.
    if (!args.strSerialStart.empty() && !ParseSerial(args.strSerialStart, serialStart, why)) {
        PrintError("--serial-start: " + why);
        return kExitBadInput;
    }
    // Zero has to be refused here, because RunProgram later uses 0 in the settings to mean no
    // limit.
    if (args.nCount == 0) {
        PrintError("--count 0 programs no board; give 1 or more, or leave it out to run until Ctrl-C");
        return kExitBadInput;
    }
    // -1 passes, being the default that stands for no --count.
    if (args.nCount < -1) {
        PrintError("--count takes a number of boards, 1 or more");
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace

int RunProgram(const DEVICE_OPTIONS& options, const PROGRAM_ARGS& args)
{
    PROGRAM_SETTINGS settings;
    int code = CheckArgs(args, settings.qwSerialStart);
    if (code != kExitOk)
        return code;
    if ((code = LoadWriteImage(args.strImage, args.strSize, settings.vImage, settings.dwSize)) != kExitOk)
        return code;
    // Makes the image exactly as long as the EEPROM: a longer buffer is cut, a shorter one filled
    // with zeros. The hash in the run record is taken over these bytes, so this must come before
    // it.
    settings.vImage.resize(settings.dwSize);
    // The record names the type as the table does, however the option was typed.
    const VTQ_IMAGE::EEPROM_TYPE* type = VTQ_IMAGE::FindEepromType(settings.dwSize);
    // Falls back to the typed text when the table has no type of this size.
    settings.szEepromType = type != nullptr ? type->szName : args.strSize;
    settings.szImagePath = args.strImage;
    // Giving --serial-start is what turns counting on; there is no separate switch. Without it
    // each board gets the image's own serial.
    settings.bSerialFromCounter = !args.strSerialStart.empty();
    // The unset -1 becomes 0, the settings' value for no limit.
    settings.nCount = args.nCount > 0 ? args.nCount : 0;
    settings.nParallel = args.nParallel;
    settings.bAllBytes = args.bAllBytes;
    settings.bLean = args.bLean;
    // Every global option means what it means for `write`.
    std::string why;
    if (!ApplyEngineeringOptions(options, settings.Transfer, why)) {
        PrintError(why);
        return kExitBadInput;
    }
    if (!options.strChip.empty() && !ParseChipPair(options.strChip, settings.wOnlyVid, settings.wOnlyPid, why)) {
        PrintError(why);
        return kExitBadInput;
    }
    settings.szOnlyPlace = options.strPort;
    // Seconds to whole milliseconds, rounded by the added half: 0.0307 s is 30.7 ms and becomes
    // 31, where the cast alone would give 30. Without the option the settings keep their own
    // timeout.
    if (options.dLockTimeout)
        settings.dwLockTimeoutMs = static_cast<uint32_t>(*options.dLockTimeout * 1000.0 + 0.5);

    // The bus before the record: a bench that is not there is no chip, as for every
    // chip command, and leaves no record behind.
    VTQ_WIRING::CDeviceWiring wiring;
    VTQ_WIRING::WIRING_OPTIONS wiringOptions;
    wiringOptions.bSimulate = options.bSimulate;
    wiringOptions.strBenchDir = options.strBenchDir;
    std::string error;
    std::vector<std::string> notes;
    const int wired = wiring.Open(wiringOptions, error, notes);
    // The notes are printed before the result is tested, so they also come out when opening fails.
    for (const auto& note : notes)
        PrintWarning(note);
    // A missing hardware backend or bench counts as no chip; other wiring failures count as bad
    // input.
    if (wired != VTQ_WIRING::WIRING_OK) {
        PrintError(error);
        return wired == VTQ_WIRING::WIRING_NO_HARDWARE_BACKEND || wired == VTQ_WIRING::WIRING_BENCH_MISSING
                   ? kExitNoChip
                   : kExitBadInput;
    }
    // A reference into `wiring`, which must therefore outlive the manager that is built from it.
    const USB46XX_MGR::USB46XX_DEPS& deps = wiring.Deps();

    // The record before any board: a database that cannot be used stops here.
    if (!RecordStoreAvailable(args.strDb, why)) {
        PrintError(why);
        return kExitBadInput;
    }
    // Only the default database gets its folder created. The error code keeps create_directories
    // from throwing; whether the store can be used is decided by Open below.
    if (args.strDb.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(VTQ_COMMON::FsPath(DefaultDatabasePath()).parent_path(), ec);
    }
    auto store = MakeRecordStore(args.strDb, args.strStation.empty() ? HostName() : args.strStation);
    if (store->Open() != STORE_OK) {
        PrintError(store->LastError());
        return kExitCannotWrite;
    }

    // Declared outside the if because settings keeps a raw pointer to it, which must stay valid
    // until mgr.Run has returned.
    std::unique_ptr<USBHID_MGR::IBoardReplug> replug;
    if (args.Confirm.bConfirm) {
        // A null result means that no restart is possible, and the command stops here rather than
        // run without the confirmation that was asked for.
        if (!(replug = MakeReplug(options))) {
            PrintError("--confirm: this build cannot restart a real board");
            return kExitBadInput;
        }
        settings.pReplug = replug.get();
        settings.Confirm = ConfirmSettings(args.Confirm);
    }

    // The run is started after the checks above, so a refused option leaves no run in the record.
    // The hash covers the image before any board's serial number is put in.
    RUN_RECORD run;
    run.szImagePath = args.strImage;
    run.szImageSha256 = Sha256Hex(settings.vImage.data(), settings.vImage.size());
    run.szEepromType = settings.szEepromType;
    run.bSerialFromCounter = settings.bSerialFromCounter;
    run.qwSerialStart = settings.qwSerialStart;
    if (store->StartRun(run) != STORE_OK) {
        PrintError(store->LastError());
        return kExitCannotWrite;
    }

    std::atomic<bool> bStop{false};
    // A steady clock, so that setting the system time during a long run does not distort the
    // duration.
    const auto start = std::chrono::steady_clock::now();
    CProgramLines lines;
    CProgramMgr mgr(*deps.pBackend, deps.pClock, *store, lines);
    PROGRAM_SUMMARY summary;
    {
        // The block ends the life of the interrupt object as soon as the run is over; bStop is
        // declared outside it, since the object and the manager both use it.
        const CStopOnInterrupt interrupt(bStop);
        mgr.Run(settings, run, bStop, summary);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The counts are printed before the end reason is looked at, so a run cut short still says how
    // many boards it finished.
    PrintTextF("program: %d passed, %d failed, %.1f s\n", summary.nPassed, summary.nFailed, seconds);
    if (JsonWanted()) {
        JsonDocument()["passed"] = summary.nPassed;
        JsonDocument()["failed"] = summary.nFailed;
        JsonDocument()["run_id"] = run.qwRunId;
    }
    // These three endings outrank failed boards: if the bus fails after two boards have failed,
    // the exit code is kExitNoChip and not kExitDifferent.
    if (summary.nEnd == PROGRAM_NO_SERIAL_LEFT) {
        // The serial start left too few numbers: the run is cut short, which says so.
        PrintError(summary.szEndReason);
        return kExitBadInput;
    }
    if (summary.nEnd == PROGRAM_BUS_FAILED) {
        PrintError(summary.szEndReason);
        return kExitNoChip;
    }
    if (summary.nEnd == PROGRAM_STORE_FAILED) {
        PrintError(summary.szEndReason);
        return kExitCannotWrite;
    }
    // Reached when none of the endings above applies; a single failed board is enough for
    // kExitDifferent.
    return summary.nFailed > 0 ? kExitDifferent : kExitOk;
}

void AddProductionCommands(CLI::App& app, std::function<const DEVICE_OPTIONS&()> options)
{
    // Shared with the callback for the same reason as in AddOfflineCommands: the options write
    // into it after this function has returned.
    auto program = std::make_shared<PROGRAM_ARGS>();
    CLI::App* p = app.add_subcommand(
        "program", "Program boards as they are plugged in: a serial number each, backup, write, verify, record");
    p->add_option("image", program->strImage, "Image file (.bin or .hex)")->required();
    // Required, with no default as `new` has, so the type is stated for each run.
    p->add_option("--size", program->strSize, "EEPROM type of the boards")->required()->check(EepromTypeValidator());
    // An empty string means "not given" in PROGRAM_ARGS, so an explicitly empty value is refused
    // here and cannot pass for the default. --db follows the same rule.
    p->add_option("--serial-start", program->strSerialStart,
                  "First serial number, 12 hexadecimal digits (default: the image's own serial on every board)")
        ->check(NonEmptyValidator())
        ->type_name("HEX12");
    // No range check here; CheckArgs refuses 0 and values below -1 with messages of its own.
    p->add_option("--count", program->nCount, "Stop after this many boards have passed (default: until Ctrl-C)");
    // The range keeps out 0, which stays reserved for the unset option.
    p->add_option("--parallel", program->nParallel, "Boards programmed at once (default: as many as are plugged in)")
        ->check(CLI::Range(1, 128));
    p->add_option("--db", program->strDb,
                  "The production record (default: " + VTQ_PRODUCTION::DefaultDatabasePath() + ")")
        ->check(NonEmptyValidator())
        ->type_name("PATH");
    p->add_option("--station", program->strStation, "The station's name, carried by every row (default: the host name)")
        ->check(StationNameValidator());
    p->add_flag("--all-bytes", program->bAllBytes, "Send every byte, not only those that differ from the backup");
    p->add_flag("--lean", program->bLean,
                "Skip the address register's read and write when it already holds the value (opt-in; not yet "
                "proven on real boards)");
    AddConfirmOptions(p, program->Confirm);
    // options() is called inside the callback and not here, because the global options have no
    // parsed values yet.
    BindCommand(p, [program, options] { return RunProgram(options(), *program); });

    AddRecordCommands(app);
}

}  // namespace VTQ_CLI
