// What only the SQLite file store does: WAL mode, and clear refusals for a file that
// is not a database, a directory that is missing, a database another program holds,
// and a database of another program.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "production/RecordStores.h"
#include "production/SqliteRecordStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSystem.h"

namespace {

using namespace VTQ_PRODUCTION;

// Runs SQL over a connection of its own and returns the first column of the last row. The result
// is empty if the open fails, there is no row or the value is NULL. SQL errors are dropped, so a
// caller that changes the file must check the outcome. Opening also creates a missing file.
std::string Pragma(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_exec(
            db, sql,
            [](void* out, int, char** cols, char**) {
                *static_cast<std::string*>(out) = cols[0] != nullptr ? cols[0] : "";
                // A nonzero return would make sqlite3_exec abort.
                return 0;
            },
            &value, nullptr);
    }
    // Needed after a failed open too, because SQLite usually hands out a handle even then; closing
    // a null one does nothing.
    sqlite3_close(db);
    return value;
}

TEST(SqliteRecordStore, KeepsItsFileInWalMode)
{
    VTQ_TEST::CTempDir dir{"vtq-production"};
    const std::string path = dir.Path() + "/p.db";
    CSqliteRecordStore store(path, "s");
    ASSERT_EQ(store.Open(), STORE_OK) << store.LastError();
    // WAL mode is stored in the database file, so this second connection sees it while the store
    // is still open.
    EXPECT_EQ(Pragma(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Pragma(path, "SELECT version FROM schema_version"), std::to_string(kSchemaVersion));
}

TEST(SqliteRecordStore, RefusesWhatItCannotUse)
{
    VTQ_TEST::CTempDir dir{"vtq-production"};
    const std::string junk = dir.Path() + "/junk.db";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a store looks at the file.
    std::ofstream(junk) << "this is no database, only text that is long enough to fill a header page";
    const std::string foreign = dir.Path() + "/foreign.db";
    Pragma(foreign, "CREATE TABLE customers (name TEXT)");

    struct CASE {
        std::string szPath;
        int nExpected;
        const char* pszInError;
    } cases[] = {
        {junk, STORE_CANNOT_OPEN, "junk.db"},
        {dir.Path() + "/missing/p.db", STORE_CANNOT_OPEN, "missing"},
        {dir.Path(), STORE_CANNOT_OPEN, dir.Path().c_str()},
        {foreign, STORE_CANNOT_OPEN, "another program"},
    };
    for (const CASE& c : cases) {
        CSqliteRecordStore store(c.szPath, "s");
        EXPECT_EQ(store.Open(), c.nExpected) << c.szPath << ": " << store.LastError();
        EXPECT_NE(store.LastError().find(c.pszInError), std::string::npos) << store.LastError();
        RUN_RECORD run;
        // A store whose Open failed stays closed and answers later calls with an error code of its
        // own.
        EXPECT_EQ(store.StartRun(run), STORE_NOT_OPEN);
    }
    // Nothing was written into the file that is not ours.
    EXPECT_EQ(Pragma(foreign, "SELECT count(*) FROM sqlite_master"), "1");
}

TEST(SqliteRecordStore, ADatabaseHeldByAnotherProgramIsLocked)
{
    VTQ_TEST::CTempDir dir{"vtq-production"};
    const std::string path = dir.Path() + "/p.db";
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // The transaction is left open, which keeps the exclusive lock. The later ROLLBACK also
    // removes table t; had it stayed, the file would look like another program's and the last Open
    // would be refused.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    CSqliteRecordStore store(path, "s", 50);
    EXPECT_EQ(store.Open(), STORE_LOCKED) << store.LastError();
    EXPECT_NE(store.LastError().find("another program holds it"), std::string::npos) << store.LastError();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The same store object is opened again, so a refusal because of a lock is not final.
    EXPECT_EQ(store.Open(), STORE_OK) << store.LastError();
}

TEST(SqliteRecordStore, DefaultPathFollowsXdgDataHome)
{
    if (std::string(VTQ_TEST::kUserDataEnv) != "XDG_DATA_HOME")
        GTEST_SKIP() << "no XDG folders " << VTQ_TEST::kSystemWords << " (the Windows suite checks LOCALAPPDATA)";
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before the variable is changed, since the pointer from getenv may no longer hold the
    // old text afterwards. Later, old is only compared with null.
    const std::string saved = old != nullptr ? old : "";
    VTQ_TEST::SetEnv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(DefaultDatabasePath(), "/srv/data/vtq4620/production.db");
    VTQ_TEST::SetEnv("XDG_DATA_HOME", "relative");  // not absolute: ignored, as the XDG rules say
    // Only the end of the path is checked, because the home folder differs between machines.
    EXPECT_NE(DefaultDatabasePath().find("/.local/share/vtq4620/production.db"), std::string::npos);
    // A variable that was unset must be unset again, not set to empty text, or later tests would
    // see a different environment.
    if (old != nullptr)
        VTQ_TEST::SetEnv("XDG_DATA_HOME", saved);
    else
        VTQ_TEST::UnsetEnv("XDG_DATA_HOME");
}

}  // namespace

namespace {

// A record of schema version 1 (before --confirm kept what a board enumerated as) is
// upgraded in place: its rows stay, and new rows keep their identity.
TEST(SqliteRecordStore, UpgradesAVersion1RecordInPlace)
{
    VTQ_TEST::CTempDir dir{"vtq-production"};
    const std::string path = dir.Path() + "/p.db";
    RUN_RECORD run;
    BOARD_RECORD old;
    {
        // The inner scope closes this store before the schema is altered from outside.
        CSqliteRecordStore store(path, "s");
        ASSERT_EQ(store.Open(), STORE_OK) << store.LastError();
        ASSERT_EQ(store.StartRun(run), STORE_OK);
        old.szPlace = "1-1";
        ASSERT_EQ(store.BeginBoard(run.qwRunId, false, old), STORE_OK);
    }
    // Turns the present schema back into version 1. sqlite3_exec stops at the first error, so the
    // version read as "1" on the next line shows that the column was dropped as well.
    Pragma(path, "ALTER TABLE boards DROP COLUMN enumerated_as; UPDATE schema_version SET version = 1");
    ASSERT_EQ(Pragma(path, "SELECT version FROM schema_version"), "1");

    CSqliteRecordStore store(path, "s");
    ASSERT_EQ(store.Open(), STORE_OK) << store.LastError();
    // The literal 2 ties this test to the present schema version; raising kSchemaVersion makes it
    // fail here.
    EXPECT_EQ(store.SchemaVersion(), 2);
    EXPECT_EQ(Pragma(path, "SELECT version FROM schema_version"), "2");
    BOARD_RECORD board;
    board.szPlace = "1-2";
    // The run was started before the upgrade, and its id must still accept new boards.
    ASSERT_EQ(store.BeginBoard(run.qwRunId, false, board), STORE_OK);
    board.nResult = BOARD_PASSED;
    board.szEnumeratedAs = "3A70:4623 product \"Confirm Board\"";
    ASSERT_EQ(store.FinishBoard(board), STORE_OK) << store.LastError();
    std::vector<BOARD_RECORD> boards;
    ASSERT_EQ(store.ListBoards(0, boards), STORE_OK);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].szPlace, "1-1");
    // The old row has no value for the new column and reads as empty text.
    EXPECT_EQ(boards[0].szEnumeratedAs, "");
    EXPECT_EQ(boards[1].szEnumeratedAs, board.szEnumeratedAs);
}

}  // namespace
