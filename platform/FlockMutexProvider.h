// The machine-wide named locks of the device library on Linux: one lock file per
// name in a directory that no other user can change, locked with flock().
#pragma once

#include <memory>
#include <string>

#include "devlib/INamedMutex.h"
#include "platform/FlockMutex.h"
#include "platform/LockFileName.h"

namespace VTQ_PLATFORM {

// Made at boot, owned by root, by the installed tmpfiles.d entry (vtq4620.conf),
// which also makes the three shared lock files as root's, so that no user can
// plant or unlink them.
constexpr const char* kDefaultLockDir = "/run/vtq4620";

class CFlockMutexProvider final : public USB46XX_MGR::INamedMutexProvider {
public:
    // The directory is trusted only when it is a real directory (no symlink) owned by
    // root or by us, and either not writable by others or sticky. A lock file is
    // trusted only when it is a regular file owned by root or by us: in a sticky
    // directory the owner of a file, and only they, may unlink it, and a lock whose
    // file is unlinked while held no longer excludes anyone.
    explicit CFlockMutexProvider(std::string lockDir = kDefaultLockDir);

    // nullptr, with the reason, when the directory or the lock file is missing, unsafe
    // or unusable.
    std::unique_ptr<USB46XX_MGR::INamedMutex> Open(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;
    // Creates the directory (mode 1777) and the lock file (mode 0666) when missing.
    std::unique_ptr<USB46XX_MGR::INamedMutex> Create(const std::string& name, USB46XX_MGR::LOCK_ERROR& error) override;

    // The same, with the concrete lock (for TryLock).
    std::unique_ptr<CFlockMutex> OpenLock(const std::string& name);
    std::unique_ptr<CFlockMutex> CreateLock(const std::string& name);

    // The lock file name of a lock name: a leading "Global\" or "Local\" dropped, only
    // letters, digits and _-{} kept, ".lock" appended; empty when nothing usable is left.
    static std::string LockFileName(const std::string& name);

    const std::string& LockDir() const { return m_strLockDir; }

private:
    std::unique_ptr<CFlockMutex> Get(const std::string& name, bool bCreate, USB46XX_MGR::LOCK_ERROR& error);

    std::string m_strLockDir;
};

}  // namespace VTQ_PLATFORM
