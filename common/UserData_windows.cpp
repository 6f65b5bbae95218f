// The user's local application data folder, from the shell's known folders: it is
// per user and per machine (not roamed), as backups and a station's record are.
#include <windows.h>
// shlobj.h after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "common/UserData.h"
#include "common/WinText.h"

namespace VTQ_COMMON {

std::string UserDataDirectory()
{
    // LOCALAPPDATA names the folder for the programs a session starts, as Windows sets
    // it; a test or a script may point it elsewhere.
    const wchar_t* env = _wgetenv(L"LOCALAPPDATA");
    if (env != nullptr && env[0] != L'\0')
        return Utf8FromWide(std::wstring(env)) + "\\vtq4620";
    PWSTR path = nullptr;
    std::string dir;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK && path != nullptr)
        dir = Utf8FromWide(std::wstring(path));
    CoTaskMemFree(path);
    return dir.empty() ? dir : dir + "\\vtq4620";
}

std::string UserDataPath(const std::string& relative)
{
    std::string native = relative;
    for (char& ch : native)
        if (ch == '/')
            ch = '\\';
    const std::string dir = UserDataDirectory();
    return (dir.empty() ? std::string(".\\vtq4620") : dir) + "\\" + native;
}

std::string UserDataMissingReason() { return "the system names no local application data folder for this user"; }

}  // namespace VTQ_COMMON
