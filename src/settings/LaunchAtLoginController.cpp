/*
 * Mirrors a login item manager's status into a launch-at-login state and runs registration,
 * unregistration, repair and the move into Applications, keeping an error message and failed
 * operation for each path. Every setter compares before storing and calls changed() only on a real
 * change, so one refresh can notify observers several times. Public entry points assert the main
 * thread. The move runs through an installer whose completion reaches installFinished only while
 * the controller is still alive.
 */
#include "settings/LaunchAtLoginController.h"

#include "foundation/ErrorDescription.h"
#include "foundation/MainThread.h"

namespace vexlin {

LaunchAtLoginState launchAtLoginState(platform::LoginItemStatus status)
{
    switch (status) {
    case platform::LoginItemStatus::notRegistered:
        return LaunchAtLoginState::disabled;
    case platform::LoginItemStatus::enabled:
        return LaunchAtLoginState::enabled;
    case platform::LoginItemStatus::requiresApproval:
        return LaunchAtLoginState::requiresApproval;
    case platform::LoginItemStatus::notFound:
        return LaunchAtLoginState::unavailable;
    }
    // Reached only for a status value that none of the cases names; such a value reads as
    // unavailable.
    return LaunchAtLoginState::unavailable;
}

std::shared_ptr<LaunchAtLoginController> LaunchAtLoginController::create(std::shared_ptr<LaunchAtLoginManaging> manager,
    std::shared_ptr<ApplicationInstalling> applicationInstaller, const FileUrl& applicationBundleURL)
{
    // Held by a shared_ptr from the start because installApplication captures weak_from_this().
    // The first refresh fills status and state before any observer can read them.
    std::shared_ptr<LaunchAtLoginController> controller(
        new LaunchAtLoginController(std::move(manager), std::move(applicationInstaller), applicationBundleURL));
    controller->refresh(false);
    return controller;
}

LaunchAtLoginController::LaunchAtLoginController(std::shared_ptr<LaunchAtLoginManaging> manager,
    std::shared_ptr<ApplicationInstalling> applicationInstaller, const FileUrl& applicationBundleURL)
    : manager_(std::move(manager))
    , applicationInstaller_(std::move(applicationInstaller))
    , applicationBundleURL_(applicationBundleURL.standardized())
{
}

ObservationTokenPtr LaunchAtLoginController::observe(std::function<void()> action)
{
    return observers_.add(std::move(action));
}

void LaunchAtLoginController::setShowsInstallReplacementConfirmation(bool shows)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (showsInstallReplacementConfirmation_ != shows) {
        showsInstallReplacementConfirmation_ = shows;
        changed();
    }
}

void LaunchAtLoginController::refresh(bool clearingError)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Captured before setStatus overwrites status_, so the comparison below sees the old value.
    const platform::LoginItemStatus previous = status_;
    const platform::LoginItemStatus status = manager_->status();
    setStatus(status);
    setState(launchAtLoginState(status));
    // An error is dropped when the caller asks, or when the status moved while an error was shown.
    // For example, a failed register leaves notRegistered and keeps its message; a later read of
    // enabled clears it. An install failure survives here and follows the notFound rule below.
    if (clearingError || (status != previous && errorMessage_)) {
        setErrorMessage(std::nullopt);
        if (failedOperation_ != LaunchAtLoginFailedOperation::install) {
            setFailedOperation(std::nullopt);
        }
    }
    if (status != platform::LoginItemStatus::notFound) {
        // The login item is there: a failed move no longer matters. A move
        // that is under way, or waiting for the user to confirm replacing the
        // installed copy, keeps its flags: only its own end clears them.
        setInstallationErrorMessage(std::nullopt);
        if (failedOperation_ == LaunchAtLoginFailedOperation::install) {
            setFailedOperation(std::nullopt);
        }
    }
}

void LaunchAtLoginController::setEnabled(bool enabled)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // On failure the operation and message are set first, then refresh(false) keeps the state in
    // step with the manager without asking to clear that message.
    try {
        if (enabled) {
            manager_->registerItem();
        } else {
            manager_->unregisterItem();
        }
    } catch (...) {
        setFailedOperation(
            enabled ? LaunchAtLoginFailedOperation::registration : LaunchAtLoginFailedOperation::unregistration);
        setErrorMessage(errorDescription(std::current_exception()));
        refresh(false);
        return;
    }
    // Success clears the failed operation, and refresh(true) drops any earlier message as well.
    setFailedOperation(std::nullopt);
    refresh(true);
}

void LaunchAtLoginController::repair()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    try {
        manager_->registerItem();
    } catch (...) {
        setFailedOperation(LaunchAtLoginFailedOperation::repair);
        setErrorMessage(errorDescription(std::current_exception()));
        refresh(false);
        return;
    }
    setFailedOperation(std::nullopt);
    refresh(true);
    // A successful registration can still wait on the user's approval, so the system's login items
    // settings are opened for it.
    if (state_ == LaunchAtLoginState::requiresApproval) {
        manager_->openLoginItemsSettings();
    }
}

void LaunchAtLoginController::installApplication(bool replacingExisting)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A second request while a move is under way is ignored, not queued.
    if (isInstallingApplication_) {
        return;
    }
    // Without an installer the move fails at once as an install failure, and the busy flag is
    // never raised.
    if (!applicationInstaller_) {
        setFailedOperation(LaunchAtLoginFailedOperation::install);
        setInstallationErrorMessage(QStringLiteral("Vexlin could not prepare the Applications installation."));
        return;
    }
    // Clears the previous install failure and any pending replacement confirmation before the busy
    // flag goes up.
    setFailedOperation(std::nullopt);
    setInstallationErrorMessage(std::nullopt);
    setShowsInstallReplacementConfirmation(false);
    setInstallingApplication(true);
    // Weak capture: a completion that arrives after the controller is gone does nothing.
    std::weak_ptr<LaunchAtLoginController> weak = weak_from_this();
    // Held here too: an installer that finishes at once must not outlive its call.
    const std::shared_ptr<ApplicationInstalling> installer = applicationInstaller_;
    installer->install(replacingExisting, [weak](bool installed, std::exception_ptr error) {
        if (const auto self = weak.lock()) {
            self->installFinished(installed, error);
        }
    });
}

void LaunchAtLoginController::installFinished(bool installed, const std::exception_ptr& error)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (error) {
        setInstallingApplication(false);
        setFailedOperation(LaunchAtLoginFailedOperation::install);
        setInstallationErrorMessage(errorDescription(error));
        return;
    }
    // No error but not installed means the move did not happen; the busy flag drops and the
    // confirmation flag rises so the view can ask about replacing the copy.
    if (!installed) {
        setInstallingApplication(false);
        setShowsInstallReplacementConfirmation(true);
    }
    // Installed: the new copy is starting and this one is about to quit, so
    // the move stays under way until then.
}

void LaunchAtLoginController::setStatus(platform::LoginItemStatus status)
{
    if (status_ != status) {
        status_ = status;
        changed();
    }
}

void LaunchAtLoginController::setState(LaunchAtLoginState state)
{
    if (state_ != state) {
        state_ = state;
        changed();
    }
}

void LaunchAtLoginController::setErrorMessage(std::optional<QString> message)
{
    if (errorMessage_ != message) {
        errorMessage_ = std::move(message);
        changed();
    }
}

void LaunchAtLoginController::setInstallationErrorMessage(std::optional<QString> message)
{
    if (installationErrorMessage_ != message) {
        installationErrorMessage_ = std::move(message);
        changed();
    }
}

void LaunchAtLoginController::setFailedOperation(std::optional<LaunchAtLoginFailedOperation> operation)
{
    if (failedOperation_ != operation) {
        failedOperation_ = operation;
        changed();
    }
}

void LaunchAtLoginController::setInstallingApplication(bool installing)
{
    if (isInstallingApplication_ != installing) {
        isInstallingApplication_ = installing;
        changed();
    }
}

// Each observer added through observe is called once per changed field.
void LaunchAtLoginController::changed()
{
    observers_.notify();
}

} // namespace vexlin
