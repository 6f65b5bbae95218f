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
    for (const char* pszDb : {"postgresql://line:s3cret@db.example/production", "host=db.example password=s3cret",
                              "postgresql://line@db.example/production?password=s3cret"}) {
        why.clear();
        EXPECT_FALSE(CheckPgConnString(pszDb, why)) << pszDb;
        EXPECT_NE(why.find(".pgpass"), std::string::npos) << why;
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
    }
    EXPECT_FALSE(CheckPgConnString("host='unterminated", why));
    EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;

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
