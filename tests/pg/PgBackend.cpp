// The PostgreSQL store for the record store contract suite: a fresh database on the
// test program's server per test.
#include "tests/production/StoreBackends.h"

#include "production/PgConnection.h"
#include "production/RecordStores.h"
#include "tests/pg/PgTestServer.h"

namespace VTQ_TEST {

namespace {

class CPgBackend final : public IStoreBackend {
public:
    bool Prepare(std::string& why) override
    {
        if (SharedPgServer() == nullptr) {
            why = "PostgreSQL tests skipped: " + PgSkipReason();
            return false;
        }
        m_strConn = FreshPgDatabase(testing::UnitTest::GetInstance()->current_test_info()->name());
        return true;
    }
    std::string Location() const override { return m_strConn; }
    std::unique_ptr<VTQ_PRODUCTION::IRecordStore> Make(const std::string& station) override
    {
        return VTQ_PRODUCTION::MakeRecordStore(m_strConn, station);
    }
    bool ForceSchemaVersion(int version) override
    {
        VTQ_PRODUCTION::CPgConnection conn;
        VTQ_PRODUCTION::PG_ROWS rows;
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
