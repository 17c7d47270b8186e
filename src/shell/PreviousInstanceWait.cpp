/*
 * Reads the replaced instance's process id from the environment, then polls on the main queue
 * until that process is gone or the deadline passes, and calls back once with the outcome.
 */
#include "shell/PreviousInstanceWait.h"

#include "shell/ShellLog.h"

namespace vexlin {

namespace {

struct Waiting {
    std::shared_ptr<platform::Processes> processes;
    std::shared_ptr<MainQueue> queue;
    platform::ProcessId processId;
    Milliseconds deadline;
    std::function<void(bool)> then;
};

void poll(const std::shared_ptr<Waiting>& waiting)
{
    // Exit is checked before the deadline, so a process found gone on the last poll still reports
    // true; with a 5000 ms limit and a 50 ms interval that is about a hundred polls.
    const bool exited = !waiting->processes->isRunning(waiting->processId);
    if (exited || waiting->queue->now() >= waiting->deadline) {
        if (!exited) {
            qCWarning(lcApplication, "The Vexlin being replaced (process %lld) still runs; starting anyway.",
                static_cast<long long>(waiting->processId));
        }
        waiting->then(exited);
        return;
    }
    waiting->queue->postAfter(PreviousInstanceWait::kPollInterval, [waiting] { poll(waiting); });
}

} // namespace

std::optional<platform::ProcessId> PreviousInstanceWait::replacedProcess(const QProcessEnvironment& environment)
{
    if (!environment.contains(kEnvironmentKey)) {
        return std::nullopt;
    }
    bool valid = false;
    const qlonglong processId = environment.value(kEnvironmentKey).toLongLong(&valid);
    // Values such as "abc" or "0" give no process to wait for.
    if (!valid || processId <= 0) {
        return std::nullopt;
    }
    return processId;
}

void PreviousInstanceWait::waitThen(std::shared_ptr<platform::Processes> processes, std::shared_ptr<MainQueue> queue,
    platform::ProcessId processId, std::function<void(bool exited)> then)
{
    auto waiting = std::make_shared<Waiting>(
        Waiting{std::move(processes), queue, processId, queue->now() + kLimit, std::move(then)});
    queue->post([waiting] { poll(waiting); });
}

} // namespace vexlin
