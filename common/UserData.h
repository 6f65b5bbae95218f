// Where the tools keep what belongs to one user: backups, the production record,
// the PostgreSQL journal and the default simulated bench. On Linux
// $XDG_DATA_HOME/vtq4620 (an absolute XDG_DATA_HOME only), else
// ~/.local/share/vtq4620; on Windows %LOCALAPPDATA%\vtq4620, else the user's local
// application data folder as the shell knows it. The build picks the file that knows (UserData_*.cpp).
#pragma once

#include <string>

namespace VTQ_COMMON {

// The folder; empty when the system names none (no HOME, no such known folder).
std::string UserDataDirectory();
// `relative` ('/' between its parts) inside that folder, with the system's separator;
// without a folder, inside the relative folder a home of "." would give.
std::string UserDataPath(const std::string& relative);
// Why UserDataDirectory() is empty, for the user.
std::string UserDataMissingReason();

}  // namespace VTQ_COMMON
