// What the tests ask of the system: the environment of a test and of the programs
// it starts (the folder the tools keep per-user data in: XDG_DATA_HOME on Linux,
// LOCALAPPDATA on Windows, so that a test's backups and records stay in its
// sandbox), and the files only some systems have. A case that needs what this system
// lacks skips and says so. TestSystem_posix.cpp or TestSystem_windows.cpp, by the build.
#pragma once

#include <string>

namespace VTQ_TEST {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Ends the process at once, as kill -9 would (128 + 9 to whoever waits for it).
[[noreturn]] void DieAtOnce();

// The variable that names the per-user data folder's parent.
extern const char* const kUserDataEnv;
// The tools' per-user data folder for `dir`, as UserDataDirectory() then gives it.
std::string UserDataFolderFor(const std::string& dir);

// FIFOs, device files (/dev/zero, /dev/full) and links to them: Linux has them.
extern const bool kHasFifosAndDevices;
// A file that a program holds open can be replaced under its name (Linux).
extern const bool kReplacesOpenFiles;
// Files carry mode bits that say who may read and write them (Linux).
extern const bool kHasFileModes;
// The build has the PostgreSQL record (not on Windows).
extern const bool kHasPostgreSql;
// The commands of a Linux system (flock(1), sh) for a test to run.
extern const bool kHasLinuxCommands;
// A small file system can be mounted for a full-disk case (Linux, as root).
extern const bool kHasMounts;
// Plug notices wake a descriptor (Linux); elsewhere the owner dispatches on its own time.
extern const bool kHasNoticeDescriptors;
// "on Windows" / "on Linux", for the skip messages.
extern const char* const kSystemWords;

bool MakeFifo(const std::string& path);
bool MakeSymlink(const std::string& target, const std::string& link);
bool MakeDir(const std::string& path);
bool PathExists(const std::string& path);
// Whether a descriptor has something to read now.
bool FdReadable(int fd);
// Mounts a file system of `kbytes` at the directory `dir`; false with why.
bool MountSmallDisk(const std::string& dir, unsigned kbytes, std::string& why);
void UnmountSmallDisk(const std::string& dir);

}  // namespace VTQ_TEST
