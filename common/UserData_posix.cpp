/*
 * Chooses the data directory from the environment alone; it is neither created nor checked for
 * existence here.
 */
#include "common/UserData.h"

#include <cstdlib>

namespace VTQ_COMMON {

namespace {

constexpr const char* kToolDir = "vtq4620";

// A relative path would make the data's place depend on the current directory; null and empty
// values fail here too.
bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

bool UserDataDirectory(std::string& dir, std::string& why)
{
    const char* pXdg = std::getenv("XDG_DATA_HOME");
    if (IsAbsolute(pXdg)) {
        dir = std::string(pXdg) + "/" + kToolDir;
        return true;
    }
    const char* pHome = std::getenv("HOME");
    if (IsAbsolute(pHome)) {
        dir = std::string(pHome) + "/.local/share/" + kToolDir;
        return true;
    }
    dir.clear();
    // HOME is known to be unusable here, so its value is quoted when it has one, for example
    // "home/me".
    why = pHome == nullptr || pHome[0] == '\0'
              ? "no folder for the tool's data: HOME is not set and XDG_DATA_HOME is no absolute path"
              : "no folder for the tool's data: HOME (" + std::string(pHome) +
                    ") and XDG_DATA_HOME are no absolute paths";
    return false;
}

std::string UserDataPath(const std::string& name)
{
    std::string dir, why;
    return UserDataDirectory(dir, why) ? dir + "/" + name : std::string();
}

}  // namespace VTQ_COMMON
