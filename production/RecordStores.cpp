// The --db value picks the store: SQLite for a path, the server for a connection string.
#include "production/RecordStores.h"

#include <cstdio>
#include <cstdlib>

#include "production/PgConnInfo.h"
#include "production/PgRecordStore.h"
#include "production/SqliteRecordStore.h"

namespace VTQ_PRODUCTION {

std::string DefaultDatabasePath()
{
    const char* pXdg = std::getenv("XDG_DATA_HOME");
    if (pXdg != nullptr && pXdg[0] == '/')
        return std::string(pXdg) + "/vtq4620/production.db";
    const char* pHome = std::getenv("HOME");
    return std::string(pHome != nullptr && pHome[0] != '\0' ? pHome : ".") + "/.local/share/vtq4620/production.db";
}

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
