// The PostgreSQL store for the record store contract suite: a fresh database on the
// test program's server per test.
#include "tests/production/StoreBackends.h"

#include "production/PgConnection.h"
#include "production/RecordStores.h"
#include "tests/pg/PgTestServer.h"

namespace VTQ_TEST {

namespace {

// Prepare must succeed first, because it sets m_strConn, which the other methods connect with. The
// checks open a connection of their own, so they see what a store has committed and not the
// unfinished work of its session.
class CPgBackend final : public IStoreBackend {
public:
    bool Prepare(std::string& why) override
    {
        if (SharedPgServer() == nullptr) {
            why = "PostgreSQL tests skipped: " + PgSkipReason();
            return false;
        }
        // current_test_info() is null outside a running test, so Prepare has to be called from
        // within one.
        m_strConn = FreshPgDatabase(testing::UnitTest::GetInstance()->current_test_info()->name());
        return true;
    }
    std::string Location() const override { return m_strConn; }
    std::unique_ptr<VTQ_PRODUCTION::IRecordStore> Make(const std::string& station,
                                                       VTQ_PRODUCTION::ERecordAccess access) override
    {
        return VTQ_PRODUCTION::MakeRecordStore(m_strConn, station, access, [](const std::string&) {});
    }
    bool IsEmpty() override
    {
        VTQ_PRODUCTION::CPgConnection conn;
        VTQ_PRODUCTION::PG_ROWS rows;
        // count(*) gives one row even when there are no tables, so at(0).at(0) exists once Exec
        // has succeeded. A failed connection or query counts as not empty.
        return conn.Connect(m_strConn) == VTQ_PRODUCTION::PG_OK &&
               conn.Exec("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", {}, &rows) ==
                   VTQ_PRODUCTION::PG_OK &&
               rows.Rows.at(0).at(0).value_or("") == "0";
    }
    bool RunCounts(int64_t qwRunId, int& nPassed, int& nFailed) override
    {
        VTQ_PRODUCTION::CPgConnection conn;
        VTQ_PRODUCTION::PG_ROWS rows;
        // The id must match exactly one row; otherwise both counts are left as they were.
        if (conn.Connect(m_strConn) != VTQ_PRODUCTION::PG_OK ||
            conn.Exec("SELECT passed, failed FROM runs WHERE id = $1::bigint", {std::to_string(qwRunId)}, &rows) !=
                VTQ_PRODUCTION::PG_OK ||
            rows.Rows.size() != 1)
            return false;
        // A NULL column becomes -1, so it cannot pass for a count of 0.
        nPassed = std::stoi(rows.Rows[0][0].value_or("-1"));
        nFailed = std::stoi(rows.Rows[0][1].value_or("-1"));
        return true;
    }
    bool ForceSchemaVersion(int version) override
    {
        VTQ_PRODUCTION::CPgConnection conn;
        VTQ_PRODUCTION::PG_ROWS rows;
        // An UPDATE that matches no row still succeeds, so the affected count is checked too: with
        // an empty schema_version it is 0 and the result is false.
        return conn.Connect(m_strConn) == VTQ_PRODUCTION::PG_OK &&
               conn.Exec("UPDATE schema_version SET version = $1::integer", {std::to_string(version)}, &rows) ==
                   VTQ_PRODUCTION::PG_OK &&
               rows.qwAffected == 1;
    }

private:
    std::string m_strConn;
};

}  // namespace

std::vector<STORE_BACKEND_PARAM> StoreBackends()
{
    return {{"Postgres", [] { return std::unique_ptr<IStoreBackend>(new CPgBackend); }}};
}

}  // namespace VTQ_TEST
