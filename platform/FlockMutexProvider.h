// The machine-wide named locks of the device library on Linux: one lock file per
// name in a shared, world-writable sticky directory, locked with flock().
#pragma once

#include <memory>
#include <string>

#include "devlib/INamedMutex.h"
#include "platform/FlockMutex.h"

namespace VTQ_PLATFORM {

constexpr const char* kDefaultLockDir = "/tmp/vtq4620-locks";
constexpr const char* kLockFileSuffix = ".lock";
// Longest lock name kept (characters after the mapping), well below NAME_MAX.
constexpr size_t kMaxLockNameChars = 200;

class CFlockMutexProvider final : public USB46XX_MGR::INamedMutexProvider {
public:
    // The directory is trusted only when it is a real directory (no symlink) that
    // others cannot change under us: owned by root or by us unless it is the shared
    // sticky form, and never writable by others without the sticky bit.
    explicit CFlockMutexProvider(std::string lockDir = kDefaultLockDir);

    // nullptr when the directory or the lock file is missing, unsafe or unusable.
    std::unique_ptr<USB46XX_MGR::INamedMutex> Open(const std::string& name) override;
    // Creates the directory (mode 1777) and the lock file (mode 0666) when missing.
    std::unique_ptr<USB46XX_MGR::INamedMutex> Create(const std::string& name) override;

    // The same, with the concrete lock (for TryLock).
    std::unique_ptr<CFlockMutex> OpenLock(const std::string& name);
    std::unique_ptr<CFlockMutex> CreateLock(const std::string& name);

    // The lock file name of a lock name: a leading "Global\" or "Local\" dropped, only
    // letters, digits and _-{} kept, ".lock" appended; empty when nothing usable is left.
    static std::string LockFileName(const std::string& name);

    const std::string& LockDir() const { return m_strLockDir; }

private:
    std::unique_ptr<CFlockMutex> Get(const std::string& name, bool bCreate);
    // A descriptor of the checked directory, or -1.
    int OpenLockDir(bool bCreate) const;

    std::string m_strLockDir;
};

}  // namespace VTQ_PLATFORM
