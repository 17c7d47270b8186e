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
    // Whether the next try may go otherwise with nobody changing anything
    // (a busy machine, a window closed at the wrong moment), or the failure
    // lasts until someone mends what is installed or how the key is mapped
    // (a program that is missing or not executable).
    enum class Persistence { transient, lasting };

    explicit ApplicationOpenError(
        QString description, Persistence persistence = Persistence::transient, QString remedy = QString())
        : PlatformError(std::move(description))
        , persistence_(persistence)
        , remedy_(std::move(remedy))
    {
    }
    // The same failure, lasting; the remedy is kept unless one is given.
    static ApplicationOpenError lasting(const ApplicationOpenError& error, QString remedy = QString());

    // No desktop session to open the bundle in (no X server, or it went away).
    static ApplicationOpenError noDesktopSession(const FileUrl& bundleURL);

    Persistence persistence() const { return persistence_; }
    bool isLasting() const { return persistence_ == Persistence::lasting; }
    // What the user can do about it, in words; empty when the description
    // says all there is.
    const QString& remedy() const { return remedy_; }

private:
    Persistence persistence_;
    QString remedy_;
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
    // the application is the active one, an ApplicationOpenError when none
    // became active (the started program quit first, no window showed in
    // time, the window manager did not activate it). The same attempt may be
    // given an open again (a window that vanished under the request): its
    // outcome is the attempt's. Nothing is told once the workspace itself is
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
