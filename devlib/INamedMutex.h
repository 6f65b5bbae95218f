// Machine-wide named locks, shared by every program and user of the machine,
// recursive for their owning thread. Implemented by platform/.
#pragma once

#include <memory>
#include <string>

namespace USB46XX_MGR {

class INamedMutex {
public:
    virtual ~INamedMutex() = default;
    // Waits with no time limit. A lock whose holder died counts as acquired.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class INamedMutexProvider {
public:
    virtual ~INamedMutexProvider() = default;
    // Opens an existing lock by name; nullptr when there is none (or it cannot be opened).
    virtual std::unique_ptr<INamedMutex> Open(const std::string& name) = 0;
    // Creates the lock by name, or opens it when it exists; nullptr on failure.
    virtual std::unique_ptr<INamedMutex> Create(const std::string& name) = 0;
};

}  // namespace USB46XX_MGR
