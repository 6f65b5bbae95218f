#include "production/PgSchema.h"

#include "production/IRecordStore.h"
#include "production/PgConnection.h"

namespace VTQ_PRODUCTION {

namespace {

// Any fixed 64-bit number; every tool of this kind takes the same one.
constexpr const char* kSchemaLockKey = "5653418291204620";

// Version 1: the SQLite record's tables and columns, with PostgreSQL's types (times
// as timestamptz, NULL while a run or board is under way). serial_lock is the one row
// every station's serial transaction locks first.
constexpr const char* kCreateVersion1[] = {
    "CREATE TABLE runs ("
    " id bigserial PRIMARY KEY,"
    " station text NOT NULL,"
    " image_path text NOT NULL,"
    " image_sha256 text NOT NULL,"
    " eeprom_type text NOT NULL,"
    " serial_from_counter boolean NOT NULL,"
    " serial_start bigint,"
    " started_at timestamptz NOT NULL,"
    " ended_at timestamptz,"
    " passed integer NOT NULL DEFAULT 0,"
    " failed integer NOT NULL DEFAULT 0)",
    "CREATE TABLE serial_counter ("
    " run_id bigint PRIMARY KEY REFERENCES runs(id),"
    " next_serial bigint NOT NULL)",
    "CREATE TABLE boards ("
    " id bigserial PRIMARY KEY,"
    " run_id bigint NOT NULL REFERENCES runs(id),"
    " station text NOT NULL,"
    " place text NOT NULL,"
    " serial bigint NOT NULL CHECK (serial BETWEEN 0 AND 281474976710655),"
    " serial_from_counter boolean NOT NULL,"
    " vid_before integer NOT NULL,"
    " pid_before integer NOT NULL,"
    " vid_after integer NOT NULL,"
    " pid_after integer NOT NULL,"
    " eeprom_type text NOT NULL,"
    " written_sha256 text NOT NULL,"
    " backup_sha256 text NOT NULL,"
    " backup_path text NOT NULL,"
    " started_at timestamptz NOT NULL,"
    " ended_at timestamptz,"
    " result text NOT NULL CHECK (result IN ('unfinished', 'passed', 'failed')),"
    " error text NOT NULL)",
    "CREATE UNIQUE INDEX boards_counter_serial ON boards (serial) WHERE serial_from_counter",
    "CREATE INDEX boards_started_at ON boards (started_at)",
    "CREATE INDEX boards_station_serial ON boards (station, serial)",
    "CREATE TABLE serial_lock (id integer PRIMARY KEY CHECK (id = 1))",
    "INSERT INTO serial_lock VALUES (1)",
};

int Fail(CPgConnection& conn, int nPg, std::string& why)
{
    why = conn.LastError();
    return nPg == PG_LOST ? STORE_CANNOT_OPEN : STORE_FAILED;
}

// The version the database holds: 0 when it has no schema_version table (looked up in
// the catalogue, which needs no right on the table), else its highest row.
int ReadVersion(CPgConnection& conn, int& nVersion)
{
    nVersion = 0;
    PG_ROWS rows;
    int n = conn.Exec("SELECT to_regclass('schema_version') IS NOT NULL", {}, &rows);
    if (n != PG_OK || rows.Rows.at(0).at(0).value_or("f") != "t")
        return n;
    n = conn.Exec("SELECT max(version) FROM schema_version", {}, &rows);
    if (n != PG_OK)
        return n;
    const auto& value = rows.Rows.at(0).at(0);
    nVersion = value ? std::stoi(*value) : 0;
    return PG_OK;
}

std::string NewerText(int nVersion)
{
    return "its schema is version " + std::to_string(nVersion) + ", made by a newer vtq4620 than this one (" +
           std::to_string(kSchemaVersion) + "); nothing was changed: use the newer tool";
}

}  // namespace

int PgEnsureSchema(CPgConnection& conn, int& nFoundVersion, bool& bMade, std::string& why)
{
    int nStore = STORE_OK;
    bMade = false;
    const int nPg = PgTransaction(conn, [&]() -> int {
        int n = conn.Exec("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLockKey});
        if (n != PG_OK)
            return n;
        if ((n = ReadVersion(conn, nFoundVersion)) != PG_OK)
            return n;
        if (nFoundVersion > kSchemaVersion) {
            nStore = STORE_NEWER_SCHEMA;
            return PG_REFUSED;  // roll back: nothing of a newer schema is touched
        }
        if (nFoundVersion == kSchemaVersion)
            return PG_OK;
        if (nFoundVersion < 1) {
            n = conn.Exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
            if (n != PG_OK)
                return n;
            for (const char* pszSql : kCreateVersion1) {
                n = conn.Exec(pszSql);
                if (n != PG_OK)
                    return n;
            }
            bMade = true;
        }
        // Later versions add their steps, each from the one before. Version 2: what a
        // board enumerated as after its restart (--confirm).
        if (nFoundVersion < 2) {
            n = conn.Exec("ALTER TABLE boards ADD COLUMN IF NOT EXISTS enumerated_as text NOT NULL DEFAULT ''");
            if (n != PG_OK)
                return n;
        }
        n = conn.Exec("DELETE FROM schema_version");
        if (n != PG_OK)
            return n;
        n = conn.Exec("INSERT INTO schema_version VALUES ($1::integer)", {std::to_string(kSchemaVersion)});
        if (n != PG_OK)
            return n;
        nFoundVersion = kSchemaVersion;
        return PG_OK;
    });
    if (nStore == STORE_NEWER_SCHEMA) {
        why = NewerText(nFoundVersion);
        return STORE_NEWER_SCHEMA;
    }
    if (nPg != PG_OK) {
        bMade = false;
        const int nResult = Fail(conn, nPg, why);
        // A station's role may read and write the record but not make it: say who can.
        if (conn.LastState() == "42501")
            why += "; a role that may create tables in this database (its owner) makes the record once with "
                   "`vtq4620 record init --db ...`";
        return nResult;
    }
    return STORE_OK;
}

int PgReadSchema(CPgConnection& conn, int& nFoundVersion, std::string& why)
{
    const int nPg = ReadVersion(conn, nFoundVersion);
    if (nPg != PG_OK)
        return Fail(conn, nPg, why);
    if (nFoundVersion > kSchemaVersion) {
        why = NewerText(nFoundVersion);
        return STORE_NEWER_SCHEMA;
    }
    if (nFoundVersion == 0) {
        why = "it holds no production record: its schema does not exist (a first `vtq4620 program` or "
              "`vtq4620 record init --db ...` makes it)";
        return STORE_CANNOT_OPEN;
    }
    if (nFoundVersion < kSchemaVersion) {
        why = "its schema is version " + std::to_string(nFoundVersion) +
              ", older than this tool's; upgrade it once with `vtq4620 record init --db ...`";
        return STORE_CANNOT_OPEN;
    }
    return STORE_OK;
}

}  // namespace VTQ_PRODUCTION
