// Connection strings of the PostgreSQL record: telling them from SQLite paths, refusing
// the ones that carry a password, and a form safe to print.
#pragma once

#include <string>

namespace VTQ_PRODUCTION {

// A postgresql:// or postgres:// URL, or libpq's key=value form ("host=... dbname=...").
// Anything else is a SQLite file path (write "./a=b.db" for a file whose name has '=').
bool IsPgConnString(const std::string& szDb);

// true when libpq can parse the string and it carries no password; why names the safe
// way otherwise. The password comes from the password file only (PGPASSFILE or
// ~/.pgpass), so it never shows in a command line, a process list or a log; a
// PGPASSWORD in the environment is refused for the same reason. So is a user, host,
// port or database that holds settings of its own ('=' or "://"): libpq takes it as
// a plain name, and it is what the tool prints. why quotes nothing of the string.
bool CheckPgConnString(const std::string& szDb, std::string& why);

// "user@host:port/dbname" with only what the string names; never a password, nor any
// other of its settings.
std::string PgDisplayName(const std::string& szDb);

// szText (a message of libpq or of the server) with every value of the string's other
// settings blotted out, so that what the tool prints of a connection string is only
// what PgDisplayName shows, whichever setting a secret was put in.
std::string PgSafeText(const std::string& szDb, const std::string& szText);

}  // namespace VTQ_PRODUCTION
