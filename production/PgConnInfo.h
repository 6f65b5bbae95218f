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
// PGPASSWORD in the environment is refused for the same reason.
bool CheckPgConnString(const std::string& szDb, std::string& why);

// "user@host:port/dbname" with only what the string names; never a password.
std::string PgDisplayName(const std::string& szDb);

}  // namespace VTQ_PRODUCTION
