// The PostgreSQL record's schema: created on first use, upgraded step by step, and a
// schema newer than this build refused untouched. Stations opening one database at the
// same moment are serialised by an advisory lock, so only one of them creates it. A
// schema that is there and current is only read, so a station's role needs no right
// to create tables, and a reader's no more than SELECT.
#pragma once

#include <string>

namespace VTQ_PRODUCTION {

class CPgConnection;

// STORE_OK with nFoundVersion (after any upgrade, kSchemaVersion) and bMade when this
// call created it, STORE_NEWER_SCHEMA with the version found, or STORE_CANNOT_OPEN/
// STORE_FAILED with why.
int PgEnsureSchema(CPgConnection& conn, int& nFoundVersion, bool& bMade, std::string& why);

// The reader's side: STORE_OK with the current version; STORE_CANNOT_OPEN when the
// database holds no record (why says "does not exist") or an older one,
// STORE_NEWER_SCHEMA, or STORE_FAILED. Runs SELECTs only.
int PgReadSchema(CPgConnection& conn, int& nFoundVersion, std::string& why);

}  // namespace VTQ_PRODUCTION
