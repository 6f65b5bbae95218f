#include <cstdlib>

#include "common/UserData.h"

namespace VTQ_COMMON {

std::string UserDataDirectory()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/vtq4620";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.local/share/vtq4620";
    return "";
}

std::string UserDataPath(const std::string& relative)
{
    const std::string dir = UserDataDirectory();
    return (dir.empty() ? std::string("./.local/share/vtq4620") : dir) + "/" + relative;
}

std::string UserDataMissingReason() { return "neither XDG_DATA_HOME nor HOME is set"; }

}  // namespace VTQ_COMMON
