/*
 * Does the same jobs through the Windows API and the C runtime. Where there is nothing to do them
 * with, a stub reports failure or does nothing, and the capability flags are false so that a case
 * can skip first.
 */
#include <stdlib.h>
#include <windows.h>

#include "common/WinText.h"

#include "tests/support/TestSystem.h"

namespace VTQ_TEST {

// Unlike setenv, an empty value here removes the variable instead of leaving it set and empty.
void SetEnv(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable.
void UnsetEnv(const std::string& name) { _putenv_s(name.c_str(), ""); }

void DieAtOnce()
{
    // Ends the process without exit handlers or a flush of open streams; the status is 137, as on
    // Linux.
    TerminateProcess(GetCurrentProcess(), 128 + 9);
    ExitProcess(128 + 9);
}

const char* const kUserDataEnv = "LOCALAPPDATA";

std::string UserDataFolderFor(const std::string& dir) { return dir + "\\vtq4620"; }

const bool kHasFifosAndDevices = false;
const bool kReplacesOpenFiles = false;
const bool kHasFileModes = false;
const bool kHasPostgreSql = false;
const bool kHasLinuxCommands = false;
const bool kHasMounts = false;
const bool kHasNoticeDescriptors = false;
const char* const kSystemWords = "on Windows";

bool MakeFifo(const std::string&) { return false; }

bool MakeSymlink(const std::string& target, const std::string& link)
{
    const std::wstring wideLink = VTQ_COMMON::WideFromUtf8(link);
    // The flag lets an account without the symbolic link privilege make one when developer mode is
    // on.
    if (!CreateSymbolicLinkW(wideLink.c_str(), VTQ_COMMON::WideFromUtf8(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    // A system that says yes and makes no reparse point (wine) made no link.
    const DWORD attributes = GetFileAttributesW(wideLink.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeDir(const std::string& path) { return CreateDirectoryW(VTQ_COMMON::WideFromUtf8(path).c_str(), nullptr); }

bool PathExists(const std::string& path)
{
    // These are the attributes of a link itself, so a dangling one exists here too.
    return GetFileAttributesW(VTQ_COMMON::WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FdReadable(int) { return false; }

bool MountSmallDisk(const std::string&, unsigned, std::string& why)
{
    why = "no small file system can be mounted on Windows";
    return false;
}

void UnmountSmallDisk(const std::string&) {}

}  // namespace VTQ_TEST
