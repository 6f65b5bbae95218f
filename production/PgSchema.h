// The PostgreSQL record's schema: created on first use, upgraded step by step, and a
// schema newer than this build refused untouched. Stations opening one database at the
// same moment are serialised by an advisory lock, so only one of them creates it.
#pragma once

#include <string>

namespace VTQ_PRODUCTION {

class CPgConnection;

// STORE_OK with nFoundVersion (after any upgrade, kSchemaVersion), STORE_NEWER_SCHEMA
// with the version found, or STORE_CANNOT_OPEN/STORE_FAILED with why.
int PgEnsureSchema(CPgConnection& conn, int& nFoundVersion, std::string& why);

}  // namespace VTQ_PRODUCTION
