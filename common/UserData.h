// Where the tool keeps what is the user's own (the simulated bench, backups, the
// production record, the station's journal): one directory per user, found in one place.
// The build picks the system's file (UserData_posix.cpp, UserData_windows.cpp).
#pragma once

#include <string>

namespace VTQ_COMMON {

// $XDG_DATA_HOME/vtq4620 when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/vtq4620; on Windows %LOCALAPPDATA%\vtq4620, else the user's
// local application data folder as the shell knows it. false, with why, when none is
// found (HOME unset, empty or not absolute): nothing is then put in some other
// directory instead.
bool UserDataDirectory(std::string& dir, std::string& why);

// `name` ('/' between its parts) inside that directory, with the system's separator;
// "" when there is none (UserDataDirectory says why).
std::string UserDataPath(const std::string& name);

}  // namespace VTQ_COMMON
