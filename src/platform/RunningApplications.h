#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vexlin::platform {

// One running application process as the desktop lists it.
struct RunningApplication {
    int64_t processIdentifier = 0;
    // The standardized directory URL of the bundle holding the executable.
    FileUrl bundleURL;
    // The bundle's CFBundleIdentifier as it was when the process was first
    // seen; absent when the bundle has none.
    std::optional<QString> bundleIdentifier;
    // The process has ended but is still listed (not yet reaped).
    bool isTerminated = false;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

enum class RunningApplicationChange { launched, terminated };

// The desktop's list of running applications.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // The application processes as they are now, in process order.
    virtual std::vector<RunningApplication> runningApplications() = 0;

    // The application processes as the list last saw them, without looking
    // again: cheap enough for a key press, and as old as the list's last
    // look. By default, a fresh look.
    virtual std::vector<RunningApplication> lastSeenApplications() { return runningApplications(); }

    // The application a process belongs to; nothing when it is none. A
    // process the list has met is answered from memory; one it has not (it
    // started since the last look) makes it look again. By default, a fresh
    // look.
    virtual std::optional<RunningApplication> applicationOfProcess(int64_t processIdentifier)
    {
        for (RunningApplication& application : runningApplications()) {
            if (application.processIdentifier == processIdentifier) {
                return std::move(application);
            }
        }
        return std::nullopt;
    }

    // The handler runs on the main thread once per process whenever the list
    // gains or loses a live application, until the token ends. A list that
    // cannot tell never runs it.
    virtual ObservationTokenPtr observeChanges(std::function<void(RunningApplicationChange)> /*handler*/)
    {
        return ObservationToken::make({});
    }

    // The processes whose windows show the application although they are
    // not its own: for a program that runs inside a terminal, the terminals
    // whose windows host it. Looked for afresh at each call; by default,
    // none.
    virtual std::vector<int64_t> hostProcesses(const FileUrl& /*applicationURL*/) { return {}; }

    // Vexlin has just started this process for the application at the URL.
    // A list that is told of launches anyway ignores it.
    virtual void noteStartedProcess(int64_t /*processIdentifier*/, const FileUrl& /*applicationURL*/) { }

    // Between these two the list keeps itself current, so that its
    // observers hear of launches and terminations as they happen rather than
    // when someone next reads it. A list that is told of them anyway needs
    // neither. Starting twice, or stopping what was not started, does nothing.
    virtual void startFollowingChanges() { }
    virtual void stopFollowingChanges() { }
};

} // namespace vexlin::platform
