/*
 * Hands callers the PostgreSQL store as an IRecordStore, not yet opened: Open is left to them.
 */
#include "production/PgStoreFactory.h"

#include <cstdio>

#include "production/PgRecordStore.h"

namespace VTQ_PRODUCTION {

bool HasPostgreSql() { return true; }

std::unique_ptr<IRecordStore> MakePgRecordStore(const std::string& szConnString, const std::string& szStation,
                                                ERecordAccess access, std::function<void(const std::string&)> notice)
{
    // szJournalPath and nReconnectWaitMs keep their defaults: DefaultPgJournalPath() and a 60000
    // ms wait.
    PG_STORE_OPTIONS options;
    options.szConnString = szConnString;
    options.szStation = szStation;
    options.nAccess = access;
    // An empty notice is replaced here, so the store gets a callable one; the fallback leaves
    // stdout alone.
    options.Notice = notice ? std::move(notice)
                            : [](const std::string& line) { std::fprintf(stderr, "vtq4620: %s\n", line.c_str()); };
    return std::make_unique<CPgRecordStore>(std::move(options));
}

}  // namespace VTQ_PRODUCTION
