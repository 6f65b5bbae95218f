// Paths as the system writes them, and mkdir -p. The build picks the file for the
// system (Paths_posix.cpp, Paths_windows.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace VTQ_COMMON {

// true when `dir` is a directory at the end. New directories get `mode` on Linux
// (less the umask); on Windows they inherit the parent's access rights. false with
// the reason ("cannot create PART: why", "DIR is not a directory").
bool MakeDirectories(const std::string& dir, unsigned mode, std::string& reason);
// Where the last separator of `path` is ('/'; '/' or '\\' on Windows); npos when none.
size_t LastSeparator(const std::string& path);
// Opens `path` to append to it, made (0644 narrowed by the umask) when missing, never
// through a link: a descriptor, or -1 when it cannot be opened or is a link.
int OpenForAppendNoLink(const std::string& path);
// dir and name joined by the system's separator ('/'; '\\' on Windows); name alone
// when dir is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

// A std::filesystem path of a UTF-8 path. Never build one from a std::string
// directly: on Windows that reads the bytes in another code page.
inline std::filesystem::path FsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace VTQ_COMMON
