// The PostgreSQL record as far as the choice of store needs it; a build without
// libpq (Windows) has none and says so. PgStoreFactory.cpp or PgStoreFactoryNone.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "production/IRecordStore.h"

namespace VTQ_PRODUCTION {

// false: this build has no PostgreSQL record.
bool HasPostgreSql();
// The server's store for a connection string, not yet opened; null without PostgreSQL.
std::unique_ptr<IRecordStore> MakePgRecordStore(const std::string& szConnString, const std::string& szStation,
                                                ERecordAccess access, std::function<void(const std::string&)> notice);

}  // namespace VTQ_PRODUCTION
