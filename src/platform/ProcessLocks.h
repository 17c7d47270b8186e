#pragma once

#include "platform/Processes.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlin::platform {

// A lock this process holds until it is dropped or the process ends, however
// it ends.
class HeldProcessLock {
public:
    virtual ~HeldProcessLock() = default;
};

// What trying a lock came to.
struct ProcessLockAttempt {
    // Set when the lock was free and is now ours.
    std::unique_ptr<HeldProcessLock> lock;
    // Otherwise the process that holds it, when that can be told.
    std::optional<ProcessId> holder;
    // Why the lock could not be tried at all (no folder to keep it in);
    // null when it was tried.
    QString error;
};

// Named locks among the processes of one user: a name is held by one
// process at a time. Names are plain words (letters, digits, "-", "_", ".",
// ":", "@"); other characters are replaced.
class ProcessLocks {
public:
    virtual ~ProcessLocks() = default;

    // Takes the lock unless another process holds it; never waits.
    virtual ProcessLockAttempt tryLock(const QString& name) = 0;
    // The process that holds the lock now, when one does and it can be told.
    virtual std::optional<ProcessId> holder(const QString& name) = 0;
};

} // namespace vexlin::platform
