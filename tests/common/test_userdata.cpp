// The per-user data folder: XDG_DATA_HOME when absolute, else HOME's, and a clear word
// (never some other folder) when neither gives one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/UserData.h"

namespace {

// Sets or unsets a variable for one scope.
class CEnv {
public:
    CEnv(const char* name, std::optional<std::string> value) : m_strName(name)
    {
        if (const char* old = std::getenv(name))
            m_Old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~CEnv()
    {
        if (m_Old)
            setenv(m_strName.c_str(), m_Old->c_str(), 1);
        else
            unsetenv(m_strName.c_str());
    }

private:
    std::string m_strName;
    std::optional<std::string> m_Old;
};

TEST(UserData, XdgFirstThenHomeAndNeverAnotherFolder)
{
    struct CASE {
        std::optional<std::string> xdg, home;
        const char* pszDir;  // nullptr: none
    };
    const CASE cases[] = {
        {"/x/data", "/home/u", "/x/data/vtq4620"},
        {"relative", "/home/u", "/home/u/.local/share/vtq4620"},
        {std::nullopt, "/home/u", "/home/u/.local/share/vtq4620"},
        {std::nullopt, "", nullptr},
        {std::nullopt, std::nullopt, nullptr},
        {"", "not/absolute", nullptr},
    };
    for (const CASE& c : cases) {
        const CEnv xdg("XDG_DATA_HOME", c.xdg);
        const CEnv home("HOME", c.home);
        std::string dir, why;
        const bool ok = VTQ_COMMON::UserDataDirectory(dir, why);
        SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        EXPECT_EQ(ok, c.pszDir != nullptr);
        if (c.pszDir != nullptr) {
            EXPECT_EQ(dir, c.pszDir);
            EXPECT_EQ(VTQ_COMMON::UserDataPath("backups"), std::string(c.pszDir) + "/backups");
        } else {
            EXPECT_TRUE(dir.empty());
            EXPECT_NE(why.find("HOME"), std::string::npos) << why;
            EXPECT_EQ(VTQ_COMMON::UserDataPath("backups"), "");
        }
    }
}

}  // namespace
