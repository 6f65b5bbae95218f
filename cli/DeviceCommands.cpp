// Registers the device commands and their global options on the command line.
#include "cli/DeviceAccess.h"
#include "cli/DeviceSession.h"
#include "cli/DeviceCommands.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "cli/CliCommand.h"
#include "cli/ExitCodes.h"
#include "transfer/Backup.h"
#include "transfer/TextFormat.h"
#include "cli/ImageIo.h"
#include "cli/ProductionCommands.h"
#include "cli/ValueParsers.h"
#include "image/EepromTypes.h"
#include "sim/SimChip.h"

namespace VTQ_CLI {

namespace {

// Everything the parse fills in; shared by the bound commands, which run after it.
struct DEVICE_CLI {
    // The text options and --log are parsed straight into this; the numeric ones go through the
    // fields below until Parsed() copies them.
    DEVICE_OPTIONS Options;
    // Plain landing places for the parser. Their zeros are not defaults: a value counts only if
    // its option was given, which the pointers below tell.
    int32_t nReadTimeOut = 0, nReadPause = 0, nWriteTimeOut = 0, nWritePause = 0;
    // The app owns the options these point to. AddGlobalOptions must have set them before Parsed()
    // runs, as it uses them without a null check.
    CLI::Option* pReadTimeOut = nullptr;
    CLI::Option* pReadPause = nullptr;
    CLI::Option* pWriteTimeOut = nullptr;
    CLI::Option* pWritePause = nullptr;
    CLI::Option* pSimulate = nullptr;
    CLI::Option* pLockTimeout = nullptr;
    double dLockTimeout = 0.0;
    READ_ARGS Read;
    WRITE_ARGS Write;
    VERIFY_ARGS Verify;
    SIM_ADD_ARGS SimAdd;
    std::string strSimRemove;

    // The options as the commands take them, once parsing is done.
    const DEVICE_OPTIONS& Parsed()
    {
        // The directory text cannot answer this: --simulate alone leaves it empty, which means the
        // default bench, not real hardware.
        Options.bSimulate = pSimulate->count() > 0;
        // Copying only what was given keeps the optional empty otherwise, so the session can tell
        // "--write-pause 0" (a pause of 0) from no option at all (the transfer's own default).
        if (pReadTimeOut->count() > 0)
            Options.nReadTimeOut = nReadTimeOut;
        if (pReadPause->count() > 0)
            Options.nReadPause = nReadPause;
        if (pWriteTimeOut->count() > 0)
            Options.nWriteTimeOut = nWriteTimeOut;
        if (pWritePause->count() > 0)
            Options.nWritePause = nWritePause;
        if (pLockTimeout->count() > 0)
            Options.dLockTimeout = dLockTimeout;
        // A reference into this struct, valid as long as the struct lives. Calling again is
        // harmless, since the same counts give the same result.
        return Options;
    }
};

const CLI::Validator kEepromType = EepromTypeValidator();

// Turns a parser with a bool result into a CLI11 check, where an empty string means accepted. The
// text is left as typed, so the command parses it again when it needs the numbers.
CLI::Validator TextValidator(const char* name, bool (*parse)(const std::string&, std::string&))
{
    return CLI::Validator(
        [parse](std::string& text) -> std::string {
            std::string why;
            // A parser that refuses must fill why: a false with an empty reason would pass as
            // accepted.
            return parse(text, why) ? "" : why;
        },
        name, name);
}

// NaN passes every range check and infinity is no time limit: both are refused.
CLI::Validator FiniteSecondsValidator()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod gives 0 for text that does not start with a number, so end has to show that
            // something was read. "inf", "nan" and an overflowing "1e999" do parse, and isfinite
            // turns them away.
            return end != text.c_str() && std::isfinite(value) ? "" : "'" + text + "' is not a number of seconds";
        },
        "SECONDS", "finite seconds");
}

bool CheckChip(const std::string& text, std::string& why)
{
    // The numbers are dropped here; only the verdict and the reason count. SelectChip parses the
    // same text again with the same function, so both accept the same forms.
    uint16_t vid = 0, pid = 0;
    return ParseChipPair(text, vid, pid, why);
}

bool CheckSpeed(const std::string& text, std::string& why)
{
    uint32_t speed = 0;
    return ParseI2CSpeed(text, speed, why);
}

// CLI11 keeps references to the fields of d and writes them during the parse, so d must stay at
// its address until the parse is over.
void AddGlobalOptions(CLI::App& app, DEVICE_CLI& d)
{
    // expected(0, 1) makes the directory optional; the pointer is kept because presence alone
    // switches the simulation on.
    d.pSimulate = app.add_option("--simulate", d.Options.strBenchDir,
                                 "Use the simulated chips of a bench directory instead of hardware "
                                 "(default bench: $XDG_DATA_HOME/vtq4620/bench, or ~/.local/share/vtq4620/bench)")
                      ->expected(0, 1)
                      ->type_name("DIR");
    app.add_option("--chip", d.Options.strChip, "The chip to use, VID:PID in hexadecimal (default: the first found)")
        ->check(TextValidator("VID:PID", CheckChip));
    app.add_option("--port", d.Options.strPort,
                   "The board at this place (USB port path, phys or node, as list shows it); "
                   "needed when two boards carry the same VID:PID")
        ->check(NonEmptyValidator())
        ->type_name("PLACE");
    app.add_flag("--log", d.Options.bLog, "Write the diagnostic log and data dumps in the current directory");
    // Serves the help texts only. The default itself is not stored in the fields; it stays with
    // the transfer settings when the option is left out.
    const std::string timeOut = std::to_string(VTQ_TRANSFER::kDefaultTimeOutMs);
    d.pReadTimeOut =
        app.add_option("--read-timeout", d.nReadTimeOut, "Read time-out per byte, ms (default " + timeOut + ")")
            ->check(CLI::Range(kMinTimeOutMs, kMaxTimeOutMs))
            ->type_name("MS");
    d.pReadPause = app.add_option("--read-pause", d.nReadPause,
                                  "Pause after each byte read, ms (default " + std::to_string(kCliReadPauseMs) +
                                      ": a read has no write cycle)")
                       ->check(CLI::Range(kMinPauseMs, kMaxPauseMs))
                       ->type_name("MS");
    d.pWriteTimeOut =
        app.add_option("--write-timeout", d.nWriteTimeOut, "Write time-out per byte, ms (default " + timeOut + ")")
            ->check(CLI::Range(kMinTimeOutMs, kMaxTimeOutMs))
            ->type_name("MS");
    d.pWritePause = app.add_option("--write-pause", d.nWritePause,
                                   "Pause after each byte written, ms (default " +
                                       std::to_string(VTQ_TRANSFER::kDefaultContinueSleepMs) +
                                       "; the EEPROM's write cycle needs it)")
                        ->check(CLI::Range(kMinPauseMs, kMaxPauseMs))
                        ->type_name("MS");
    // Needs no kept pointer, unlike the numeric options: an empty string already means not given.
    app.add_option("--i2c-speed", d.Options.strI2CSpeed,
                   VTQ_TRANSFER::FormatText("I2C speed register value, hexadecimal 01..FF (default %02X)",
                                            unsigned(VTQ_TRANSFER::kDefaultI2CSpeed)))
        ->check(TextValidator("HEX", CheckSpeed));
    // The finite check is added ahead of the range because a NaN would slip through the range. The
    // upper limit of 86400 s makes 86,400,000 ms, which still fits the 32-bit wait. A given 0 is a
    // limit of zero, while leaving the option out sets no limit.
    d.pLockTimeout = app.add_option("--lock-timeout", d.dLockTimeout,
                                    "Give up (exit 6) when another program holds the chip longer than this, "
                                    "seconds (default: wait)")
                         ->check(FiniteSecondsValidator())
                         ->check(CLI::Range(0.0, kMaxLockTimeoutS))
                         ->type_name("SECONDS");
}

}  // namespace

void AddDeviceCommands(CLI::App& app)
{
    // This function returns before the command line is parsed, so a local struct would be gone by
    // then. The callbacks hold copies of the pointer and keep it alive for the parser's references
    // and for the run.
    auto d = std::make_shared<DEVICE_CLI>();
    AddGlobalOptions(app, *d);

    CLI::App* list = app.add_subcommand(
        "list", "List the chips present, one line per board: VID:PID, report type, input report length, place");
    // Parsed() is called inside the callback, not here, because no option has a count until the
    // parse is done.
    BindCommand(list, [d] { return RunList(d->Parsed()); });
    // The return type must be spelled out: without it the lambda would return a copy, and the
    // const reference that the std::function hands on would refer to a dead temporary.
    AddWaitCommand(app, [d]() -> const DEVICE_OPTIONS& { return d->Parsed(); });
    AddUdevRuleCommand(app);
    AddDoctorCommand(app, [d]() -> const DEVICE_OPTIONS& { return d->Parsed(); });

    CLI::App* read = app.add_subcommand("read", "Read the whole EEPROM into a .bin or .hex file");
    // Checked during the parse, so a misspelt type ends the run before a chip is opened.
    read->add_option("--size", d->Read.strSize, "EEPROM type")->required()->check(kEepromType);
    read->add_option("-o,--output", d->Read.strOut, "Output file (.bin or .hex)")->required()->type_name("FILE");
    read->add_flag("--force", d->Read.bForce, "Replace an existing output file");
    BindCommand(read, [d] { return RunRead(d->Parsed(), d->Read); });

    CLI::App* write = app.add_subcommand(
        "write", "Write an image file into the EEPROM (only the bytes that differ from the backup), read it all back "
                 "and compare");
    write->add_option("file", d->Write.strFile, "Image file (.bin or .hex)")->required();
    write->add_option("--size", d->Write.strSize, "EEPROM type (the image may not be longer; the rest is erased)")
        ->required()
        ->check(kEepromType);
    // Kept so that --no-backup below can name it as its opposite.
    CLI::Option* backup =
        write
            ->add_option("--backup", d->Write.strBackup,
                         "Save the EEPROM's bytes into this file before writing (default: a new file under " +
                             VTQ_TRANSFER::DefaultBackupDirectory() + "); nothing is written if that fails")
            ->type_name("FILE");
    // CLI11 applies the exclusion both ways, so giving the two together fails in either order,
    // before anything is read or written.
    write
        ->add_flag("--no-backup", d->Write.bNoBackup,
                   "Write without saving the EEPROM's bytes first (nothing to compare with: every byte is sent)")
        ->excludes(backup);
    write->add_flag("--force", d->Write.bForce, "Replace an existing --backup file");
    write->add_flag("--all-bytes", d->Write.bAllBytes, "Send every byte, not only those that differ from the backup");
    write->add_flag("--lean", d->Write.bLean,
                    "Skip the address register's read and write when it already holds the value (opt-in; not yet "
                    "proven on real boards)");
    // Fills the Confirm part of the write arguments, so RunWrite receives it with the rest.
    AddConfirmOptions(write, d->Write.Confirm);
    BindCommand(write, [d] { return RunWrite(d->Parsed(), d->Write); });

    CLI::App* verify = app.add_subcommand("verify", "Read the EEPROM back and compare it with an image file");
    verify->add_option("file", d->Verify.strFile, "Image file (.bin or .hex)")->required();
    // Not required, unlike for read and write: an empty type leaves the choice to the file's
    // length.
    verify->add_option("--size", d->Verify.strSize, "EEPROM type (default: the file's length)")->check(kEepromType);
    BindCommand(verify, [d] { return RunVerify(d->Parsed(), d->Verify); });

    CLI::App* sim = app.add_subcommand("sim", "Manage the chips of the simulated bench (see --simulate)");
    // Exactly one subcommand must follow, so "sim" alone is a usage error instead of a run that
    // does nothing.
    sim->require_subcommand(1);
    CLI::App* add = sim->add_subcommand("add", "Add a simulated chip");
    // When left out the name stays empty, which asks the bench to pick one; hence an explicitly
    // empty name is refused.
    add->add_option("--name", d->SimAdd.strName, "Chip name (default chip-<VID>-<PID>)")
        ->check(NonEmptyValidator())
        ->type_name("NAME");
    add->add_option("--vid", d->SimAdd.strVid, "Vendor ID, hexadecimal (default: the default image's)")
        ->type_name("HEX");
    add->add_option("--pid", d->SimAdd.strPid, "Product ID, hexadecimal (default 4620)")->type_name("HEX");
    add->add_option("--report-type", d->SimAdd.nReportType, "Report type 0 (5 bytes), 1 (4 bytes) or 2 (8 bytes)")
        ->check(CLI::Range(0, 2));
    // The help names entry 0 of the table, the same entry that initialises
    // SIM_ADD_ARGS::strEeprom. Change both together or the help will state a wrong default.
    add->add_option("--eeprom", d->SimAdd.strEeprom,
                    "EEPROM type (default " + std::string(VTQ_IMAGE::kEepromTypes[0].szName) + ")")
        ->check(kEepromType);
    add->add_option("--from", d->SimAdd.strFrom, "EEPROM content from an image file (default: erased)")
        ->type_name("FILE");
    // Range takes both bounds as one type, so the 0 is written unsigned to match the limit and the
    // field.
    add->add_option("--busy-polls", d->SimAdd.dwBusyPolls,
                    "Polls the I2C master stays busy after each start (default 0)")
        ->check(CLI::Range(0u, VTQ_SIM::kMaxBusyPolls));
    // The upper bound is one second per report.
    add->add_option("--latency-us", d->SimAdd.dwLatencyUs,
                    "Time each report takes on the wire, microseconds (default 0)")
        ->check(CLI::Range(0u, 1000000u))
        ->type_name("MICROSECONDS");
    // Only emptiness is checked here; the text goes on as typed, so a bad rate or name is not
    // noticed during the parse.
    add->add_option("--faults", d->SimAdd.strFaults,
                    "Seeded faults: seed=N and rates from 0 to 1 of refuse-out, drop-in, late-in, garble, busy, "
                    "lose-write, flip, unplug, replug, with late-ms=N and replug-ms=N (default none)")
        ->check(NonEmptyValidator())
        ->type_name("SPEC");
    BindCommand(add, [d] { return RunSimAdd(d->Parsed(), d->SimAdd); });
    CLI::App* remove = sim->add_subcommand("remove", "Remove a simulated chip");
    remove->add_option("name", d->strSimRemove, "Chip name (see sim list)")->required();
    BindCommand(remove, [d] { return RunSimRemove(d->Parsed(), d->strSimRemove); });
    CLI::App* simList = sim->add_subcommand("list", "List the simulated chips");
    BindCommand(simList, [d] { return RunSimList(d->Parsed()); });

    // Handed the same accessor as wait and doctor, so the global options mean the same for these
    // commands.
    AddProductionCommands(app, [d]() -> const DEVICE_OPTIONS& { return d->Parsed(); });
}

}  // namespace VTQ_CLI
