// The SQLite store for the contract suite: a fresh file per test.
#include "SqliteBackend.h"

#include <sqlite3.h>

#include <filesystem>

#include "production/SqliteRecordStore.h"
#include "tests/support/TempDir.h"

namespace VTQ_TEST {

namespace {

// Gives each backend object a temporary directory of its own and names a database file in it,
// which Prepare does not create. Make hands out stores on that file, while the checks open
// short-lived SQLite connections of their own, so they see what is really in the file and not what
// a store reports.
class CSqliteBackend final : public IStoreBackend {
public:
    bool Prepare(std::string&) override { return true; }
    std::string Location() const override { return m_Dir.Path() + "/production.db"; }
    std::unique_ptr<VTQ_PRODUCTION::IRecordStore> Make(const std::string& station,
                                                       VTQ_PRODUCTION::ERecordAccess access) override
    {
        return std::make_unique<VTQ_PRODUCTION::CSqliteRecordStore>(Location(), station,
                                                                    VTQ_PRODUCTION::kSqliteBusyTimeoutMs, access);
    }
    bool IsEmpty() override { return !std::filesystem::exists(Location()); }
    // False when the file, the table or the row is missing; the counts are then left as they were.
    // The read-only open keeps the check from creating the file.
    bool RunCounts(int64_t qwRunId, int& nPassed, int& nFailed) override
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        bool ok = sqlite3_open_v2(Location().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, "SELECT passed, failed FROM runs WHERE id = ?", -1, &st, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_int64(st, 1, qwRunId);
            ok = sqlite3_step(st) == SQLITE_ROW;
            if (ok) {
                nPassed = sqlite3_column_int(st, 0);
                nFailed = sqlite3_column_int(st, 1);
            }
        }
        // Runs on failure too, as both calls accept null. The statement goes first because
        // sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return ok;
    }
    bool ForceSchemaVersion(int version) override
    {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(Location().c_str(), &db) == SQLITE_OK;
        const std::string sql = "UPDATE schema_version SET version = " + std::to_string(version);
        // An UPDATE that matches no row also succeeds in SQLite, so the change count is what
        // proves that the one version row was there.
        ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(db) == 1;
        sqlite3_close(db);
        return ok;
    }

private:
    CTempDir m_Dir{"vtq-production"};
};

}  // namespace

std::unique_ptr<IStoreBackend> MakeSqliteBackend() { return std::make_unique<CSqliteBackend>(); }

}  // namespace VTQ_TEST
