// The SQLite store for the contract suite: a fresh file per test.
#include "SqliteBackend.h"

#include <sqlite3.h>

#include "production/SqliteRecordStore.h"
#include "tests/support/TempDir.h"

namespace VTQ_TEST {

namespace {

class CSqliteBackend final : public IStoreBackend {
public:
    bool Prepare(std::string&) override { return true; }
    std::string Location() const override { return m_Dir.Path() + "/production.db"; }
    std::unique_ptr<VTQ_PRODUCTION::IRecordStore> Make(const std::string& station) override
    {
        return std::make_unique<VTQ_PRODUCTION::CSqliteRecordStore>(Location(), station);
    }
    bool ForceSchemaVersion(int version) override
    {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(Location().c_str(), &db) == SQLITE_OK;
        const std::string sql = "UPDATE schema_version SET version = " + std::to_string(version);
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
