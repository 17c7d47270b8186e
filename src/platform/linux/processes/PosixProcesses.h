#pragma once

#include "platform/Processes.h"

namespace vexlin::platform {

// Processes through /proc and a detached start (double fork, then exec of
// the executable itself, no shell).
class PosixProcesses final : public Processes {
public:
    // How many outputs before the newest are kept beside it.
    static constexpr int kKeptOutputs = 3;

    ProcessId currentProcessId() const override;
    bool isRunning(ProcessId processId) const override;
    ProcessId launchDetached(const QString& executablePath, const QStringList& arguments,
        const std::map<QString, QString>& environment, const QString& outputPath) override;
    // SIGTERM.
    void requestTermination(ProcessId processId) override;
};

} // namespace vexlin::platform
