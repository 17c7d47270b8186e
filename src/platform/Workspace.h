#pragma once

#include "foundation/FileUrl.h"
#include "platform/PlatformError.h"
#include "platform/RunningApplications.h"
#include "platform/SwitchAttempt.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlin::platform {

// Why the desktop could not open an application. The description is shown
// to the user as it is.
class ApplicationOpenError : public PlatformError {
public:
    using PlatformError::PlatformError;

    // No desktop session to open the bundle in (no X server, or it went away).
    static ApplicationOpenError noDesktopSession(const FileUrl& bundleURL);
};

// Opening, finding and hiding applications on the desktop. Main thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Brings the application bundle at the URL to the front, starting it
    // when it does not run, and tells the attempt, on the main thread: its
    // request, possibly before this returns, once the application's window
    // was asked to the front or its program was started (its first window
    // then comes forward when it appears), or with an ApplicationOpenError;
    // after a request that went out, how it settled: nothing once a window of
    // the application was seen (at once when one was asked to the front, or
    // when the application already ran) or its started program ran on past
    // the wait for one, an ApplicationOpenError when the started program quit
    // before it showed a window. Nothing is told once the workspace itself is
    // gone.
    virtual void openApplication(const FileUrl& bundleURL, std::shared_ptr<SwitchAttempt> attempt) = 0;

    // The application whose window is active; nothing when no window is
    // active or it belongs to no application bundle.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    // Asks every window of the application to hide. True when the request
    // was sent.
    virtual bool hideApplication(const RunningApplication& application) = 0;
};

// The desktop when there is none: nothing opens, nothing is in front.
class InertWorkspace final : public Workspace {
public:
    void openApplication(const FileUrl& bundleURL, std::shared_ptr<SwitchAttempt> attempt) override;
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    bool hideApplication(const RunningApplication&) override { return false; }
};

} // namespace vexlin::platform
