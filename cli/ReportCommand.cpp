// vtq4620 report: the boards of the production record as lines, a JSON array or CSV;
// report --sync: the station's journal sent; record init: the record's schema made.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"
#include "cli/ProductionCommands.h"
#include "cli/ValueParsers.h"
#include "production/ImageSerial.h"
#include "production/RecordStores.h"
#include "production/RecordTime.h"

namespace VTQ_CLI {

namespace {

using namespace VTQ_PRODUCTION;

// Pads to four digits, so 0x1A becomes "001A". A 16-bit value gives at most four digits, which
// with the ending zero fit in the buffer.
std::string Hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// The row's fields in the order of the table's columns.
nlohmann::ordered_json BoardToJson(const BOARD_RECORD& b)
{
    // An ordered_json keeps the keys in the order they are added, where plain nlohmann::json would
    // sort them. PrintCsv takes its columns from this order, and no key here depends on the row's
    // values, so each row has the same columns as the header.
    nlohmann::ordered_json j;
    j["id"] = b.qwBoardId;
    j["run_id"] = b.qwRunId;
    j["station"] = b.szStation;
    j["place"] = b.szPlace;
    j["serial"] = FormatSerial(b.qwSerial);
    j["serial_from_counter"] = b.bSerialFromCounter;
    j["vid_before"] = Hex4(b.wVidBefore);
    j["pid_before"] = Hex4(b.wPidBefore);
    j["vid_after"] = Hex4(b.wVidAfter);
    j["pid_after"] = Hex4(b.wPidAfter);
    j["eeprom_type"] = b.szEepromType;
    j["written_sha256"] = b.szWrittenSha256;
    j["backup_sha256"] = b.szBackupSha256;
    j["backup_path"] = b.szBackupPath;
    j["started_at"] = FormatUtcMs(b.qwStartMs);
    // A board with no end time (0) gets a JSON null, which PrintCsv turns into an empty field.
    // Both branches are spelled as ordered_json because the two sides of the conditional need a
    // common type.
    j["ended_at"] = b.qwEndMs != 0 ? nlohmann::ordered_json(FormatUtcMs(b.qwEndMs)) : nlohmann::ordered_json();
    j["result"] = BoardResultName(b.nResult);
    j["error"] = b.szError;
    j["enumerated_as"] = b.szEnumeratedAs;
    return j;
}

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text)
{
    // Text without these characters passes unchanged, and so does an empty one.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // A quote inside the text is doubled, so a"b,c comes out as "a""b,c" and still reads back as
    // one field.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void PrintCsv(const std::vector<BOARD_RECORD>& boards)
{
    // The header names the fields of a row, so that it is there, the same, with no rows.
    const nlohmann::ordered_json empty = BoardToJson(BOARD_RECORD{});
    std::string names;
    for (const auto& [key, value] : empty.items())
        names += (names.empty() ? "" : ",") + key;
    std::printf("%s\n", names.c_str());
    for (const BOARD_RECORD& b : boards) {
        // Held in a named object because items() only refers to the object it is called on, which
        // must outlive the loop.
        const nlohmann::ordered_json j = BoardToJson(b);
        std::string line;
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first)
                line += ',';
            first = false;
            // A string is taken by get, since dump would add JSON quotes and escapes before
            // CsvField adds its own. Numbers and booleans go through dump, so a boolean reads true
            // or false.
            line += CsvField(value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump());
        }
        std::printf("%s\n", line.c_str());
    }
}

// The record's notices (the server went away, came back, journal rows sent) on stderr
// as every other line there, and among the document's warnings.
void RecordNotice(const std::string& line)
{
    RecordWarning(line);
    std::fprintf(stderr, "vtq4620: %s\n", line.c_str());
}

std::string Boards(size_t n) { return std::to_string(n) + (n == 1 ? " board" : " boards"); }

// The counts go out before the status is looked at, as text and, when JSON is wanted, in the
// document. A sync that fails halfway therefore still tells how many rows were sent and kept, and
// only then ends with kExitCannotWrite.
int RunSync(IRecordStore& store, const REPORT_ARGS& args)
{
    int nSent = 0, nKept = 0;
    const int nSync = store.SyncJournal(nSent, nKept);
    // Said also while the server is away: what is kept is the station's to know.
    PrintTextF("sync: %d row(s) sent, %d kept\n", nSent, nKept);
    if (JsonWanted()) {
        JsonDocument()["record"] = RecordDisplayName(args.strDb);
        JsonDocument()["sent"] = nSent;
        JsonDocument()["kept"] = nKept;
    }
    if (nSync != STORE_OK) {
        PrintError(store.LastError());
        return kExitCannotWrite;
    }
    return kExitOk;
}

}  // namespace

// Refuses bad options before a store is made, then either hands over to RunSync or reads the rows
// once and prints them in one of four forms: a bare JSON array, CSV, the JSON document, or text
// lines with a tally.
int RunReport(const REPORT_ARGS& args)
{
    // Stays 0 when --since is not given, and ListBoards then gets 0 as its lower bound.
    int64_t since = 0;
    if (!args.strSince.empty() && !ParseUtcTime(args.strSince, since)) {
        PrintError("--since '" + args.strSince +
                   "' is no UTC time (2026-12-21, 2026-12-21T08:00 or 2026-12-21T08:00:05)");
        return kExitBadInput;
    }
    // The parser already refuses --csv beside this command's own --json; this also catches JSON
    // that was requested in another way.
    if (args.bCsv && JsonWanted()) {
        // Standard output holds one of them: the CSV or the document.
        PrintError("--csv and --json each make the whole output; give one of them");
        return kExitBadInput;
    }
    std::string why;
    if (!RecordStoreAvailable(args.strDb, why)) {
        PrintError(why);
        return kExitBadInput;
    }
    // A reader: the record must be there, and nothing is made (only SELECT rights needed).
    auto store = MakeRecordStore(args.strDb, "", RECORD_READ, RecordNotice);
    // Branches off before Open, so that a failure to open here cannot end the command before
    // RunSync prints its counts.
    if (args.bSync)
        return RunSync(*store, args);
    if (store->Open() != STORE_OK) {
        PrintError(store->LastError());
        return kExitCannotWrite;
    }
    std::vector<BOARD_RECORD> boards;
    if (store->ListBoards(since, boards) != STORE_OK) {
        PrintError(store->LastError());
        return kExitCannotWrite;
    }
    // Must come before the JsonWanted branch below: the --json option also calls RequestJson, so
    // in the other order the bare array would give way to the document.
    if (args.bJson) {
        // report --json: the rows alone, as one array.
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const BOARD_RECORD& b : boards)
            all.push_back(BoardToJson(b));
        PrintJsonInstead(all);
        return kExitOk;
    }
    if (args.bCsv) {
        PrintCsv(boards);
        return kExitOk;
    }
    if (JsonWanted()) {
        nlohmann::ordered_json& doc = JsonDocument();
        // Set before the loop, so that a record with no matching boards gives an empty array and
        // not a missing key.
        doc["boards"] = nlohmann::ordered_json::array();
        for (const BOARD_RECORD& b : boards)
            doc["boards"].push_back(BoardToJson(b));
        return kExitOk;
    }
    // Any result other than passed or failed counts as unfinished, so the three add up to the
    // number of boards: five rows with three passed and one failed leave one unfinished.
    int passed = 0, failed = 0, unfinished = 0;
    for (const BOARD_RECORD& b : boards) {
        PrintTextF("%s  %s  %-12s  %s  %-10s  %s:%s  %s\n", FormatUtcMs(b.qwStartMs).c_str(), b.szStation.c_str(),
                   b.szPlace.c_str(), FormatSerial(b.qwSerial).c_str(), BoardResultName(b.nResult),
                   Hex4(b.wVidAfter).c_str(), Hex4(b.wPidAfter).c_str(), b.szError.c_str());
        (b.nResult == BOARD_PASSED ? passed : b.nResult == BOARD_FAILED ? failed : unfinished)++;
    }
    PrintTextF("report: %s: %d passed, %d failed, %d unfinished\n", Boards(boards.size()).c_str(), passed, failed,
               unfinished);
    // Failed boards do not change the exit code, which tells only whether the report could be
    // made.
    return kExitOk;
}

int RunRecordInit(const RECORD_INIT_ARGS& args)
{
    // With no --db the default path is used, and its folder may not be there yet. An error lands
    // in ec instead of being thrown, and the Open below decides whether the command fails. For a
    // path given by the user no folder is made here.
    if (args.strDb.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(DefaultDatabasePath()).parent_path(), ec);
    }
    auto store = MakeRecordStore(args.strDb, "", RECORD_INIT, RecordNotice);
    const std::string where = RecordDisplayName(args.strDb);
    if (store->Open() != STORE_OK) {
        PrintError(store->LastError());
        return kExitCannotWrite;
    }
    // Asked after Open has succeeded; it tells a schema made by this run from one found in place.
    const bool bMade = store->MadeSchema();
    PrintTextF("record init: %s: schema version %d, %s\n", where.c_str(), store->SchemaVersion(),
               bMade ? "made now" : "already there");
    if (JsonWanted()) {
        JsonDocument()["record"] = where;
        JsonDocument()["schema_version"] = store->SchemaVersion();
        JsonDocument()["created"] = bMade;
    }
    return kExitOk;
}

void AddRecordCommands(CLI::App& app)
{
    // The options write into this object while parsing, long after this function has returned. The
    // callbacks hold copies of the shared pointer, which keep it alive until the command runs.
    auto report = std::make_shared<REPORT_ARGS>();
    CLI::App* r = app.add_subcommand("report", "List the boards of the production record");
    r->add_option("--db", report->strDb,
                  "The production record (default: " + VTQ_PRODUCTION::DefaultDatabasePath() + ")")
        ->check(NonEmptyValidator())
        ->type_name("PATH");
    r->add_option("--since", report->strSince, "Only boards started at or after this UTC time (2026-12-21T08:00)")
        ->check(NonEmptyValidator())
        ->type_name("TIME");
    // Taken at once, so that a command line refused after it still ends in one document.
    CLI::Option* json = r->add_flag_callback(
                             "--json",
                             [report] {
                                 report->bJson = true;
                                 RequestJson();
                             },
                             "One JSON array of objects with the row's fields (with --sync: the counts)")
                            ->trigger_on_parse();
    CLI::Option* csv = r->add_flag("--csv", report->bCsv, "CSV with a header line")->excludes(json);
    // Excludes --csv but not --json, because RunSync can put its counts in the document and has no
    // CSV form.
    r->add_flag("--sync", report->bSync,
                "Send the rows this station kept while the PostgreSQL server was away, and say how many")
        ->excludes(csv);
    BindCommand(r, [report] { return RunReport(*report); });

    CLI::App* record = app.add_subcommand("record", "The production record itself");
    // Exactly one subcommand is needed, so a bare "record" is refused while parsing.
    record->require_subcommand(1);
    auto init = std::make_shared<RECORD_INIT_ARGS>();
    CLI::App* i = record->add_subcommand(
        "init", "Make the production record and its schema (or upgrade an older one); then a station's role needs "
                "no right to create tables");
    i->add_option("--db", init->strDb, "The production record (default: " + VTQ_PRODUCTION::DefaultDatabasePath() + ")")
        ->check(NonEmptyValidator())
        ->type_name("PATH");
    BindCommand(i, [init] { return RunRecordInit(*init); });
}

}  // namespace VTQ_CLI
