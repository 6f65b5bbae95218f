// The --db value picks the store: SQLite for a path, the server for a connection string.
#include "production/RecordStores.h"

#include "common/UserData.h"
#include "production/PgConnInfo.h"
#include "production/PgStoreFactory.h"
#include "production/SqliteRecordStore.h"

namespace VTQ_PRODUCTION {

std::string DefaultDatabasePath() { return VTQ_COMMON::UserDataPath("production.db"); }

bool RecordStoreAvailable(const std::string& szLocation, std::string& why)
{
    // Only the combination of a connection string and no PostgreSQL is refused; why is left
    // untouched when the answer is true.
    if (IsPgConnString(szLocation) && !HasPostgreSql()) {
        why = "this build has no PostgreSQL";
        return false;
    }
    return true;
}

std::unique_ptr<IRecordStore> MakeRecordStore(const std::string& szLocation, const std::string& szStation,
                                              ERecordAccess access, std::function<void(const std::string&)> notice)
{
    if (IsPgConnString(szLocation)) {
        // A null from the factory falls through to the SQLite store below, so the result is never
        // null. That store would take the connection string as a file path, so callers ask
        // RecordStoreAvailable first.
        if (auto store = MakePgRecordStore(szLocation, szStation, access, std::move(notice)))
            return store;
    }
    // The same fallback for an empty location as in RecordDisplayName: change both together, or
    // the tool names another file than it opens.
    return std::make_unique<CSqliteRecordStore>(szLocation.empty() ? DefaultDatabasePath() : szLocation, szStation,
                                                kSqliteBusyTimeoutMs, access);
}

std::string RecordDisplayName(const std::string& szLocation)
{
    if (IsPgConnString(szLocation))
        return PgDisplayName(szLocation);
    return szLocation.empty() ? DefaultDatabasePath() : szLocation;
}

}  // namespace VTQ_PRODUCTION
