#pragma once

#include "foundation/MainQueue.h"
#include "platform/Processes.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// A copy of Vexlin started by the installer replaces the one that started
// it: both must not hold the keyboard at once, so the new one waits, a few
// seconds at most, for the old one to exit before its start sequence runs.
// The old one passes its process id in the environment.
class PreviousInstanceWait final {
public:
    static inline const QString kEnvironmentKey = QStringLiteral("VEXLIN_REPLACED_PROCESS");
    static constexpr Milliseconds kLimit{5000};
    static constexpr Milliseconds kPollInterval{50};

    // The process to wait for, when the environment names a valid one.
    static std::optional<platform::ProcessId> replacedProcess(const QProcessEnvironment& environment);

    // Calls `then` on the queue once the process has exited (true) or the
    // limit has passed (false); never inside this call.
    static void waitThen(std::shared_ptr<platform::Processes> processes, std::shared_ptr<MainQueue> queue,
        platform::ProcessId processId, std::function<void(bool exited)> then);
};

} // namespace vexlin
