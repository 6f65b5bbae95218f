// `report` over a foreign production record: a record made by the tool (two runs,
// three boards) that the fuzzer's bytes then change as another program could: any
// value of any type in any column, rows copied, the tables' constraints dropped, the
// schema version changed. Report reads it as text, JSON and CSV; it ends with 0 or
// with 5 (a record it cannot read) and its JSON is JSON.
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzTargets.h"
#include "cli/CliOutput.h"
#include "cli/ExitCodes.h"
#include "cli/ProductionCommands.h"
#include "production/RecordStores.h"

namespace VTQ_FUZZ {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kBoardColumns[] = {
    "id",         "run_id",    "station",   "place",       "serial",         "serial_from_counter", "vid_before",
    "pid_before", "vid_after", "pid_after", "eeprom_type", "written_sha256", "backup_sha256",       "backup_path",
    "started_at", "ended_at",  "result",    "error"};
constexpr const char* kRunColumns[] = {
    "id",           "station",    "image_path", "image_sha256", "eeprom_type", "serial_from_counter",
    "serial_start", "started_at", "ended_at",   "passed",       "failed"};

std::string Scratch(const char* name) { return std::string(ScratchDir()) + "/" + name; }

Bytes ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record as the tool leaves it, made once per process.
const Bytes& TemplateRecord()
{
    static const Bytes s_Bytes = [] {
        const std::string path = Scratch("template.db");
        {
            auto store = VTQ_PRODUCTION::MakeRecordStore(path, "bench-1", VTQ_PRODUCTION::RECORD_WRITE);
            FUZZ_CHECK(store->Open() == VTQ_PRODUCTION::STORE_OK);
            for (int nRun = 0; nRun < 2; ++nRun) {
                VTQ_PRODUCTION::RUN_RECORD run;
                run.szImagePath = "image.bin";
                run.szImageSha256 = std::string(64, 'a');
                run.szEepromType = "24C02";
                run.bSerialFromCounter = nRun == 1;
                run.qwSerialStart = 0x100;
                run.qwStartMs = 1'700'000'000'000 + nRun;
                FUZZ_CHECK(store->StartRun(run) == VTQ_PRODUCTION::STORE_OK);
                for (int nBoard = 0; nBoard < 1 + nRun; ++nBoard) {
                    VTQ_PRODUCTION::BOARD_RECORD board;
                    board.szPlace = "1-" + std::to_string(nBoard);
                    board.qwStartMs = run.qwStartMs + 10;
                    FUZZ_CHECK(store->BeginBoard(run.qwRunId, run.bSerialFromCounter, board) ==
                               VTQ_PRODUCTION::STORE_OK);
                    board.nResult = VTQ_PRODUCTION::BOARD_PASSED;
                    board.qwEndMs = board.qwStartMs + 900;
                    FUZZ_CHECK(store->FinishBoard(board) == VTQ_PRODUCTION::STORE_OK);
                }
                run.qwEndMs = run.qwStartMs + 1000;
                FUZZ_CHECK(store->FinishRun(run) == VTQ_PRODUCTION::STORE_OK);
            }
        }
        // One file, without its write-ahead log beside it.
        sqlite3* db = nullptr;
        FUZZ_CHECK(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK);
        sqlite3_close(db);
        return ReadWhole(path);
    }();
    return s_Bytes;
}

// Reads the fuzzer's bytes in order; past the end it gives zeros.
class CReader {
public:
    CReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    bool AtEnd() const { return m_nPos >= m_nSize; }
    uint8_t Byte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    std::string Text(size_t n)
    {
        const size_t take = std::min(n, m_nSize - std::min(m_nPos, m_nSize));
        std::string s(reinterpret_cast<const char*>(m_pData + m_nPos), take);
        m_nPos += take;
        return s;
    }
    int64_t Int()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | Byte();
        return static_cast<int64_t>(v);
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// Binds a value of the type the next byte names.
void BindValue(sqlite3_stmt* stmt, int index, CReader& in)
{
    const uint8_t kind = in.Byte();
    switch (kind % 6) {
    case 0:
        sqlite3_bind_null(stmt, index);
        break;
    case 1:
        sqlite3_bind_int64(stmt, index, in.Int());
        break;
    case 2:
        sqlite3_bind_int64(stmt, index, static_cast<int8_t>(in.Byte()));
        break;
    case 3: {
        const int64_t raw = in.Int();
        double d = 0;
        std::memcpy(&d, &raw, sizeof d);
        sqlite3_bind_double(stmt, index, d);
        break;
    }
    case 4: {
        const std::string text = in.Text(kind / 6);
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const std::string blob = in.Text(kind / 6);
        sqlite3_bind_blob(stmt, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void Exec(sqlite3* db, const std::string& sql, CReader* pValue = nullptr)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return;
    if (pValue != nullptr)
        BindValue(stmt, 1, *pValue);
    sqlite3_step(stmt);  // a change the schema refuses is simply not made
    sqlite3_finalize(stmt);
}

// The changes another program could make.
void Change(sqlite3* db, CReader& in)
{
    for (int nOps = 0; nOps < 16 && !in.AtEnd(); ++nOps) {
        const uint8_t op = in.Byte();
        const std::string row = std::to_string(1 + in.Byte() % 4);
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            Exec(db,
                 std::string("UPDATE boards SET ") + kBoardColumns[in.Byte() % std::size(kBoardColumns)] +
                     " = ? WHERE rowid = " + row,
                 &in);
            break;
        case 3:
            Exec(db,
                 std::string("UPDATE runs SET ") + kRunColumns[in.Byte() % std::size(kRunColumns)] +
                     " = ? WHERE rowid = " + row,
                 &in);
            break;
        case 4:
            // Rows of its own: a copy of a board under a new id.
            Exec(db, "INSERT INTO boards SELECT (SELECT max(id) + 1 FROM boards), run_id, station, place, serial, 0, "
                     "vid_before, pid_before, vid_after, pid_after, eeprom_type, written_sha256, backup_sha256, "
                     "backup_path, started_at, ended_at, result, error FROM boards WHERE rowid = " +
                         row);
            break;
        case 5:
            // The same tables without their types or constraints: any value anywhere.
            Exec(db,
                 op & 8 ? "CREATE TABLE loose AS SELECT * FROM boards" : "CREATE TABLE loose AS SELECT * FROM runs");
            Exec(db, op & 8 ? "DROP TABLE boards" : "DROP TABLE runs");
            Exec(db, op & 8 ? "ALTER TABLE loose RENAME TO boards" : "ALTER TABLE loose RENAME TO runs");
            break;
        case 6:
            Exec(db, "UPDATE schema_version SET version = ?", &in);
            break;
        default:
            Exec(db, std::string("DELETE FROM ") + (op & 8 ? "boards" : "schema_version") + " WHERE rowid = " + row);
            break;
        }
    }
}

// Runs report with its standard output in a memory file; the exit code and the text.
int Report(VTQ_CLI::REPORT_ARGS args, std::string& out)
{
    std::fflush(stdout);
    const int mem = ::memfd_create("vtq-report", MFD_CLOEXEC);
    FUZZ_CHECK(mem >= 0);
    int code = -1;
    {
        // Standard output comes back however report ends (an exception is a finding,
        // and must be seen).
        struct CRestore {
            int nSaved = ::dup(STDOUT_FILENO);
            ~CRestore()
            {
                std::fflush(stdout);
                ::dup2(nSaved, STDOUT_FILENO);
                ::close(nSaved);
            }
        } restore;
        FUZZ_CHECK(restore.nSaved >= 0);
        ::dup2(mem, STDOUT_FILENO);
        code = VTQ_CLI::RunReport(args);
    }
    out.clear();
    char chunk[4096];
    ssize_t n = 0;
    ::lseek(mem, 0, SEEK_SET);
    while ((n = ::read(mem, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(n));
    ::close(mem);
    return code;
}

}  // namespace

int FuzzRecordReport(const uint8_t* data, size_t size)
{
    const Bytes& record = TemplateRecord();
    const std::string path = Scratch("foreign.db");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
        FUZZ_CHECK(out.good());
    }
    sqlite3* db = nullptr;
    FUZZ_CHECK(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
    Exec(db, "PRAGMA ignore_check_constraints = 1");
    CReader in(data, size);
    Change(db, in);
    sqlite3_close(db);

    VTQ_CLI::REPORT_ARGS args;
    args.strDb = path;
    std::string out;
    for (int mode = 0; mode < 3; ++mode) {
        args.bJson = mode == 1;
        args.bCsv = mode == 2;
        const int code = Report(args, out);
        FUZZ_CHECK(code == VTQ_CLI::kExitOk || code == VTQ_CLI::kExitCannotWrite);
        if (code == VTQ_CLI::kExitOk && args.bJson)
            FUZZ_CHECK(nlohmann::json::accept(out));
    }
    VTQ_CLI::ResetOutput();
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return 0;
}

}  // namespace VTQ_FUZZ
