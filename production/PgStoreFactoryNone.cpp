#include "production/PgConnInfo.h"
#include "production/PgStoreFactory.h"

namespace VTQ_PRODUCTION {

bool HasPostgreSql() { return false; }

std::unique_ptr<IRecordStore> MakePgRecordStore(const std::string&, const std::string&, ERecordAccess,
                                                std::function<void(const std::string&)>)
{
    return nullptr;
}

// No libpq to read the string with: it is named by what it is, never by its settings.
std::string PgDisplayName(const std::string&) { return "a PostgreSQL server"; }

}  // namespace VTQ_PRODUCTION
