// Connection strings: which --db values select PostgreSQL, which are refused because
// they carry a password, and that what the tool prints of them never shows one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "production/PgConnInfo.h"

using namespace VTQ_PRODUCTION;

TEST(PgConnInfo, TellsConnectionStringsFromPaths)
{
    const struct {
        const char* pszDb;
        bool bPg;
    } kCases[] = {
        {"postgresql://line@db.example/production", true},
        {"postgres://line@10.0.0.5:5433/production", true},
        {"host=db.example dbname=production user=line", true},
        {"  dbname = production", true},
        {"service=line", true},
        {"production.db", false},
        {"/var/lib/line/production.db", false},
        {"./a=b.db", false},
        {"", false},
        {"=x", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(IsPgConnString(c.pszDb), c.bPg) << c.pszDb;
}

TEST(PgConnInfo, RefusesPasswordsAndNamesThePasswordFile)
{
    unsetenv("PGPASSWORD");
    std::string why;
    EXPECT_TRUE(CheckPgConnString("postgresql://line@db.example/production", why)) << why;
    EXPECT_TRUE(CheckPgConnString("host=db.example dbname=production user=line", why)) << why;
    // Whatever setting holds it: refused, and the reason quotes none of the string.
    for (const char* pszDb : {
             "postgresql://line:s3cret@db.example/production",
             "host=db.example password=s3cret",
             "postgresql://line@db.example/production?password=s3cret",
             "host=db.example sslpassword=s3cret",
             "host=db.example dbname='production password=s3cret'",
             "host=db.example dbname=postgresql://line:s3cret@db.example/production",
             "host='db.example password=s3cret' dbname=production",
             "host=db.example user='line password=s3cret'",
         }) {
        why.clear();
        EXPECT_FALSE(CheckPgConnString(pszDb, why)) << pszDb;
        EXPECT_NE(why.find(".pgpass"), std::string::npos) << why;
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
        EXPECT_EQ(PgDisplayName(pszDb).find("s3cret"), std::string::npos) << PgDisplayName(pszDb);
    }
    // libpq's own word on a string it cannot read quotes it: ours does not.
    for (const char* pszDb :
         {"host='unterminated s3cret", "postgresql://line:s3cret@[::1/production", "host=db.example s3cret"}) {
        EXPECT_FALSE(CheckPgConnString(pszDb, why)) << pszDb;
        EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
    }

    setenv("PGPASSWORD", "s3cret", 1);
    EXPECT_FALSE(CheckPgConnString("postgresql://line@db.example/production", why));
    EXPECT_NE(why.find("PGPASSWORD"), std::string::npos) << why;
    EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
    unsetenv("PGPASSWORD");
}

TEST(PgConnInfo, DisplayNameCarriesNoSecret)
{
    EXPECT_EQ(PgDisplayName("postgresql://line@db.example:5433/production"), "line@db.example:5433/production");
    EXPECT_EQ(PgDisplayName("host=db.example dbname=production user=line"), "line@db.example/production");
    const std::string name = PgDisplayName("postgresql://line:s3cret@db.example/production");
    EXPECT_EQ(name.find("s3cret"), std::string::npos) << name;
}

// What the server or libpq says goes out with the string's other settings blotted out;
// what the display name shows anyway stays.
TEST(PgConnInfo, MessagesKeepOnlyWhatTheDisplayNameShows)
{
    const struct {
        const char* pszDb;
        const char* pszMessage;
        const char* pszExpected;
    } kCases[] = {
        {"host=db.example user=line dbname=production options='-c s3cret=1'",
         "FATAL:  unrecognized configuration parameter \"s3cret\"",
         "FATAL:  unrecognized configuration parameter \"***\""},
        {"host=db.example user=line dbname=production application_name=s3cret", "application s3cret refused",
         "application *** refused"},
        {"host=db.example user=line dbname=production application_name=line",
         "password authentication failed for user \"line\"", "password authentication failed for user \"line\""},
        {"host=db.example port=5433 user=line dbname=production sslmode=require",
         "connection to server at \"db.example\", port 5433 failed: SSL was required",
         "connection to server at \"db.example\", port 5433 failed: SSL was required"},
    };
    for (const auto& c : kCases) {
        const std::string safe = PgSafeText(c.pszDb, c.pszMessage);
        EXPECT_EQ(safe, c.pszExpected);
    }
}
