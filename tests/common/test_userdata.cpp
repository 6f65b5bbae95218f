// The per-user data folder: XDG_DATA_HOME when absolute, else HOME's, and a clear word
// (never some other folder) when neither gives one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/UserData.h"
#include "tests/support/TestSystem.h"

namespace {

// Sets or unsets a variable for one scope.
class CEnv {
public:
    CEnv(const char* name, std::optional<std::string> value) : m_strName(name)
    {
        // Copies the old value before the variable changes, since the pointer from getenv may not
        // survive that. m_Old stays empty when the variable was not set, which the destructor
        // tells apart from one that was set to an empty text.
        if (const char* old = std::getenv(name))
            m_Old = old;
        if (value)
            VTQ_TEST::SetEnv(name, *value);
        else
            VTQ_TEST::UnsetEnv(name);
    }
    ~CEnv()
    {
        if (m_Old)
            VTQ_TEST::SetEnv(m_strName, *m_Old);
        else
            VTQ_TEST::UnsetEnv(m_strName);
    }

private:
    std::string m_strName;
    std::optional<std::string> m_Old;
};

TEST(UserData, XdgFirstThenHomeAndNeverAnotherFolder)
{
    if (std::string(VTQ_TEST::kUserDataEnv) != "XDG_DATA_HOME")
        GTEST_SKIP() << "no XDG folders " << VTQ_TEST::kSystemWords << " (the Windows suite checks LOCALAPPDATA)";
    struct CASE {
        std::optional<std::string> xdg, home;
        const char* pszDir;  // nullptr: none
    };
    // A relative XDG_DATA_HOME is passed over and HOME is used; an empty or relative HOME then
    // gives no folder at all.
    const CASE cases[] = {
        {"/x/data", "/home/u", "/x/data/vtq4620"},
        {"relative", "/home/u", "/home/u/.local/share/vtq4620"},
        {std::nullopt, "/home/u", "/home/u/.local/share/vtq4620"},
        {std::nullopt, "", nullptr},
        {std::nullopt, std::nullopt, nullptr},
        {"", "not/absolute", nullptr},
    };
    for (const CASE& c : cases) {
        // Both objects live to the end of the round, so the calls below see the values of this
        // case and the next round starts from the original environment.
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
            // The reason has to name HOME, so that the reader learns which variable to look at.
            EXPECT_NE(why.find("HOME"), std::string::npos) << why;
            EXPECT_EQ(VTQ_COMMON::UserDataPath("backups"), "");
        }
    }
}

}  // namespace
