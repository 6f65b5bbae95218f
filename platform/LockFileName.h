// The lock file name of a lock name, shared by the lock providers that keep one
// file per lock (flock on Linux, LockFileEx on Windows for a simulated bench).
#pragma once

#include <cstddef>
#include <string>

namespace VTQ_PLATFORM {

constexpr const char* kLockFileSuffix = ".lock";
// Longest lock name kept (characters after the mapping), well below NAME_MAX.
constexpr size_t kMaxLockNameChars = 200;

// A leading "Global\" or "Local\" dropped, only letters, digits and _-{} kept,
// ".lock" appended; empty when nothing usable is left.
std::string LockFileName(const std::string& name);

}  // namespace VTQ_PLATFORM
