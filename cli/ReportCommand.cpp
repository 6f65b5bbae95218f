// vtq4620 report: the boards of the production record as lines, a JSON array or CSV.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"
#include "cli/ProductionCommands.h"
#include "production/ImageSerial.h"
#include "production/RecordStores.h"
#include "production/RecordTime.h"

namespace VTQ_CLI {

namespace {

using namespace VTQ_PRODUCTION;

std::string Hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// The row's fields in the order of the table's columns.
nlohmann::ordered_json BoardToJson(const BOARD_RECORD& b)
{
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
    j["ended_at"] = b.qwEndMs != 0 ? nlohmann::ordered_json(FormatUtcMs(b.qwEndMs)) : nlohmann::ordered_json();
    j["result"] = BoardResultName(b.nResult);
    j["error"] = b.szError;
    return j;
}

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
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
        const nlohmann::ordered_json j = BoardToJson(b);
        std::string line;
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first)
                line += ',';
            first = false;
            line += CsvField(value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump());
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int RunReport(const REPORT_ARGS& args)
{
    int64_t since = 0;
    if (!args.strSince.empty() && !ParseUtcTime(args.strSince, since)) {
        PrintError("--since '" + args.strSince +
                   "' is no UTC time (2026-12-21, 2026-12-21T08:00 or 2026-12-21T08:00:05)");
        return kExitBadInput;
    }
    std::string why;
    if (!RecordStoreAvailable(args.strDb, why)) {
        PrintError(why);
        return kExitBadInput;
    }
    auto store = MakeRecordStore(args.strDb, "", /*bMayCreate=*/false);
    if (store->Open() != STORE_OK) {
        PrintError(store->LastError());
        return kExitCannotWrite;
    }
    if (args.bSync) {
        int nSent = 0, nKept = 0;
        const int nSync = store->SyncJournal(nSent, nKept);
        PrintTextF("sync: %d row(s) sent, %d kept\n", nSent, nKept);
        if (nSync != STORE_OK) {
            PrintError(store->LastError());
            return kExitCannotWrite;
        }
        return kExitOk;
    }
    std::vector<BOARD_RECORD> boards;
    if (store->ListBoards(since, boards) != STORE_OK) {
        PrintError(store->LastError());
        return kExitCannotWrite;
    }
    if (args.bJson) {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const BOARD_RECORD& b : boards)
            all.push_back(BoardToJson(b));
        std::printf("%s\n", all.dump(2).c_str());
        return kExitOk;
    }
    if (args.bCsv) {
        PrintCsv(boards);
        return kExitOk;
    }
    if (JsonWanted()) {
        nlohmann::ordered_json& doc = JsonDocument();
        doc["boards"] = nlohmann::ordered_json::array();
        for (const BOARD_RECORD& b : boards)
            doc["boards"].push_back(BoardToJson(b));
        return kExitOk;
    }
    int passed = 0, failed = 0, unfinished = 0;
    for (const BOARD_RECORD& b : boards) {
        PrintTextF("%s  %s  %-12s  %s  %-10s  %s:%s  %s\n", FormatUtcMs(b.qwStartMs).c_str(), b.szStation.c_str(),
                   b.szPlace.c_str(), FormatSerial(b.qwSerial).c_str(), BoardResultName(b.nResult),
                   Hex4(b.wVidAfter).c_str(), Hex4(b.wPidAfter).c_str(), b.szError.c_str());
        (b.nResult == BOARD_PASSED ? passed : b.nResult == BOARD_FAILED ? failed : unfinished)++;
    }
    PrintTextF("report: %zu boards: %d passed, %d failed, %d unfinished\n", boards.size(), passed, failed, unfinished);
    return kExitOk;
}

}  // namespace VTQ_CLI
