// Picks the record store implementation for a --db value: a PostgreSQL connection
// string selects the server's store, anything else is an SQLite file path.
#pragma once

#include <memory>
#include <string>

#include "production/IRecordStore.h"

namespace VTQ_PRODUCTION {

// The default SQLite file: production.db in the user's data folder
// ($XDG_DATA_HOME/vtq4620 or ~/.local/share/vtq4620; %LOCALAPPDATA%\vtq4620).
std::string DefaultDatabasePath();

// false, with why, when this build cannot keep a record at szLocation (a PostgreSQL
// connection string in a build without PostgreSQL): a usage error, not a record
// that fails to open.
bool RecordStoreAvailable(const std::string& szLocation, std::string& why);

// A store for szLocation (empty: the default path), not yet opened. szStation is the
// name every row of this process carries. Never null. A PostgreSQL store keeps the
// rows it could not send in DefaultPgJournalPath() and says so on stderr. Without
// bMayCreate an SQLite file that does not exist is refused (STORE_CANNOT_OPEN) rather
// than made.
std::unique_ptr<IRecordStore> MakeRecordStore(const std::string& szLocation, const std::string& szStation,
                                              bool bMayCreate = true);

}  // namespace VTQ_PRODUCTION
