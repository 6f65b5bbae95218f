// The --db value picks the store: SQLite for a path, the server for a connection string.
#include "production/RecordStores.h"

#include <cstdio>
#include <cstdlib>

#include "production/PgConnInfo.h"
#include "common/UserData.h"
#include "production/PgRecordStore.h"
#include "production/SqliteRecordStore.h"

namespace VTQ_PRODUCTION {

std::string DefaultDatabasePath() { return VTQ_COMMON::UserDataPath("production.db"); }

std::unique_ptr<IRecordStore> MakeRecordStore(const std::string& szLocation, const std::string& szStation,
                                              ERecordAccess access, std::function<void(const std::string&)> notice)
{
    if (IsPgConnString(szLocation)) {
        PG_STORE_OPTIONS options;
        options.szConnString = szLocation;
        options.szStation = szStation;
        options.nAccess = access;
        options.Notice = notice ? std::move(notice)
                                : [](const std::string& line) { std::fprintf(stderr, "vtq4620: %s\n", line.c_str()); };
        return std::make_unique<CPgRecordStore>(std::move(options));
    }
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
