#pragma once

#include "platform/PlatformError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <map>
#include <string>

namespace vexlin::platform {

// Why a program could not be started. The description is shown to the user
// as it is.
class ProcessLaunchError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

using ProcessId = int64_t;

// The processes of the session, as far as Vexlin starts and waits for them.
class Processes {
public:
    virtual ~Processes() = default;

    virtual ProcessId currentProcessId() const = 0;
    // False when no process has the id, or when it has ended and only waits
    // to be reaped.
    virtual bool isRunning(ProcessId processId) const = 0;
    // Starts the executable with the arguments, detached from this process
    // (it outlives it, and keeps none of its terminal or output), never
    // through a shell. Its environment is this process's with `environment`
    // added. Its standard output and error go to a new file at `outputPath`
    // (the folder made when missing; a file already there is kept as
    // `<outputPath>.1`, since a process may still write to it, the older
    // ones as `.2` and `.3`, the oldest dropped), or nowhere when the path is
    // empty. Returns its process id; throws ProcessLaunchError.
    virtual ProcessId launchDetached(const QString& executablePath, const QStringList& arguments,
        const std::map<QString, QString>& environment, const QString& outputPath)
        = 0;
    // Asks the process to end as a user's logout would; it may take its time
    // or refuse. Nothing when no such process runs.
    virtual void requestTermination(ProcessId processId) = 0;
};

} // namespace vexlin::platform
