// Picks the record store implementation for a --db value: a PostgreSQL connection
// string selects the server's store, anything else is an SQLite file path.
#pragma once

#include <functional>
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
// rows it could not send in DefaultPgJournalPath() and says so through notice (by
// default a line on stderr). A reader (RECORD_READ) makes nothing: a record that does
// not exist is refused.
std::unique_ptr<IRecordStore> MakeRecordStore(const std::string& szLocation, const std::string& szStation,
                                              ERecordAccess access = RECORD_WRITE,
                                              std::function<void(const std::string&)> notice = {});

// What the tool prints for szLocation: the file's path, or user@host:port/database of
// a connection string (never a password nor any other of its settings).
std::string RecordDisplayName(const std::string& szLocation);

}  // namespace VTQ_PRODUCTION
