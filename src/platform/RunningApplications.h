#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"

#include <QByteArray>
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

    // A window of the process carries this class (X11's WM_CLASS: its
    // instance and class names). A list that recognises applications by
    // their windows' class looks at the process again; others ignore it.
    virtual void noteWindowClass(
        int64_t /*processIdentifier*/, const QByteArray& /*instance*/, const QByteArray& /*windowClass*/)
    {
    }

    // Between these two the list keeps itself current, so that its
    // observers hear of launches and terminations as they happen rather than
    // when someone next reads it. A list that is told of them anyway needs
    // neither. Starting twice, or stopping what was not started, does nothing.
    virtual void startFollowingChanges() { }
    virtual void stopFollowingChanges() { }
};

} // namespace vexlin::platform
