// The user's local application data folder: per user and per machine (not roamed), as
// backups and a station's record are. LOCALAPPDATA names it for the programs a session
// starts, as Windows sets it (a test or a script may point it elsewhere); without it,
// the shell's known folder.
#include <windows.h>
// shlobj.h after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "common/UserData.h"
#include "common/WinText.h"

namespace VTQ_COMMON {

bool UserDataDirectory(std::string& dir, std::string& why)
{
    const wchar_t* env = _wgetenv(L"LOCALAPPDATA");
    if (env != nullptr && env[0] != L'\0') {
        dir = Utf8FromWide(std::wstring(env)) + "\\vtq4620";
        return true;
    }
    PWSTR path = nullptr;
    dir.clear();
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK && path != nullptr)
        dir = Utf8FromWide(std::wstring(path));
    CoTaskMemFree(path);
    if (dir.empty()) {
        why = "no folder for the tool's data: LOCALAPPDATA is not set and Windows names no local application data "
              "folder for this user";
        return false;
    }
    dir += "\\vtq4620";
    return true;
}

std::string UserDataPath(const std::string& name)
{
    std::string dir, why;
    if (!UserDataDirectory(dir, why))
        return {};
    std::string native = name;
    for (char& ch : native)
        if (ch == '/')
            ch = '\\';
    return dir + "\\" + native;
}

}  // namespace VTQ_COMMON
