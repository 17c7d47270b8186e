#pragma once

#include "platform/ProcessLocks.h"

#include <QString>

#include <memory>

namespace vexlin::platform {

// Locks as flock(2) on files "<name><suffix>.lock" in one folder. The kernel
// lets a lock go when its process ends, however it ends, so a crash leaves
// nothing to clean up; the files stay (removing one could let two processes
// lock two different files of the same name). Descriptors are closed on
// exec, so the programs Vexlin starts never hold its locks. A holder writes
// its process id into the file for people to read; who holds a lock is
// told by the kernel's lock table (/proc/locks).
class FlockProcessLocks final : public ProcessLocks {
public:
    // The folder is made (mode 0700) when a lock is first tried.
    explicit FlockProcessLocks(QString folder, QString suffix = {});

    // "$XDG_RUNTIME_DIR/vexlin" when the runtime folder is set, absolute and
    // the user's own; otherwise "vexlin" in the config folder
    // ($XDG_CONFIG_HOME, or ~/.config), where the names also carry the host
    // name, as a home folder may be shared by several computers.
    static std::shared_ptr<FlockProcessLocks> forCurrentUser();

    const QString& folder() const { return folder_; }
    // The file that holds the lock of the name.
    QString lockPath(const QString& name) const;

    ProcessLockAttempt tryLock(const QString& name) override;
    std::optional<ProcessId> holder(const QString& name) override;

private:
    QString folder_;
    QString suffix_;
};

} // namespace vexlin::platform
