#include "production/PgStoreFactory.h"

namespace VTQ_PRODUCTION {

bool HasPostgreSql() { return false; }

std::unique_ptr<IRecordStore> MakePgRecordStore(const std::string&, const std::string&) { return nullptr; }

}  // namespace VTQ_PRODUCTION
