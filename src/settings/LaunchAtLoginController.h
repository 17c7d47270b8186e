#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "platform/LoginItemService.h"
#include "settings/ApplicationInstalling.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlin {

// What the Launch at Login row shows.
enum class LaunchAtLoginState { disabled, enabled, requiresApproval, unavailable };

// The login item's status as the row shows it; a status the desktop knows
// and we do not counts as unavailable.
LaunchAtLoginState launchAtLoginState(platform::LoginItemStatus status);

// The operation that failed last.
enum class LaunchAtLoginFailedOperation { registration, unregistration, repair, install };

// The login item of the running copy. Main thread.
class LaunchAtLoginManaging {
public:
    virtual ~LaunchAtLoginManaging() = default;

    virtual platform::LoginItemStatus status() = 0;
    // Both throw an error whose description is ready to show.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Where the user approves a login item the desktop switched off.
    virtual void openLoginItemsSettings() = 0;
};

// The desktop's login item service.
class SystemLaunchAtLoginManager final : public LaunchAtLoginManaging {
public:
    explicit SystemLaunchAtLoginManager(std::shared_ptr<platform::LoginItemService> service)
        : service_(std::move(service))
    {
    }

    platform::LoginItemStatus status() override { return service_->status(); }
    void registerItem() override { service_->registerItem(); }
    void unregisterItem() override { service_->unregisterItem(); }
    void openLoginItemsSettings() override { service_->openLoginItemsSettings(); }

private:
    std::shared_ptr<platform::LoginItemService> service_;
};

// Keeps Vexlin's login item: turns it on and off, repairs it, and moves the
// application into the Applications folder where the item needs that. It
// remembers the operation that failed last and why, for the General pane's
// repair action. Observers hear of every real change of the observed
// fields. Main thread.
class LaunchAtLoginController final : public std::enable_shared_from_this<LaunchAtLoginController> {
public:
    // Reads the status at once (refresh without clearing errors).
    static std::shared_ptr<LaunchAtLoginController> create(std::shared_ptr<LaunchAtLoginManaging> manager,
        std::shared_ptr<ApplicationInstalling> applicationInstaller, const FileUrl& applicationBundleURL);

    LaunchAtLoginController(const LaunchAtLoginController&) = delete;
    LaunchAtLoginController& operator=(const LaunchAtLoginController&) = delete;

    ObservationTokenPtr observe(std::function<void()> action);

    bool hasApplicationInstaller() const { return applicationInstaller_ != nullptr; }
    const FileUrl& applicationBundleURL() const { return applicationBundleURL_; }

    // Observed.
    platform::LoginItemStatus status() const { return status_; }
    LaunchAtLoginState state() const { return state_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<QString>& installationErrorMessage() const { return installationErrorMessage_; }
    std::optional<LaunchAtLoginFailedOperation> failedOperation() const { return failedOperation_; }
    bool showsInstallReplacementConfirmation() const { return showsInstallReplacementConfirmation_; }
    bool isInstallingApplication() const { return isInstallingApplication_; }

    // The General pane clears it when the user answers the replacement question.
    void setShowsInstallReplacementConfirmation(bool shows);

    // Re-reads the status. An error survives while the status stays the
    // same, and goes with clearingError or when the status moves on.
    void refresh(bool clearingError);
    // The Launch at Login switch.
    void setEnabled(bool enabled);
    // Registers again; opens the login items when approval is still missing.
    void repair();
    // Moves the application into the Applications folder; one move at a time.
    void installApplication(bool replacingExisting);
    void openLoginItemsSettings() { manager_->openLoginItemsSettings(); }

private:
    LaunchAtLoginController(std::shared_ptr<LaunchAtLoginManaging> manager,
        std::shared_ptr<ApplicationInstalling> applicationInstaller, const FileUrl& applicationBundleURL);

    void installFinished(bool installed, const std::exception_ptr& error);

    void setStatus(platform::LoginItemStatus status);
    void setState(LaunchAtLoginState state);
    void setErrorMessage(std::optional<QString> message);
    void setInstallationErrorMessage(std::optional<QString> message);
    void setFailedOperation(std::optional<LaunchAtLoginFailedOperation> operation);
    void setInstallingApplication(bool installing);
    void changed();

    std::shared_ptr<LaunchAtLoginManaging> manager_;
    std::shared_ptr<ApplicationInstalling> applicationInstaller_;
    FileUrl applicationBundleURL_;
    platform::LoginItemStatus status_ = platform::LoginItemStatus::notRegistered;
    LaunchAtLoginState state_ = LaunchAtLoginState::disabled;
    std::optional<QString> errorMessage_;
    std::optional<QString> installationErrorMessage_;
    std::optional<LaunchAtLoginFailedOperation> failedOperation_;
    bool showsInstallReplacementConfirmation_ = false;
    bool isInstallingApplication_ = false;
    ObserverList<> observers_;
};

} // namespace vexlin
