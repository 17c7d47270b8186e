/*
 * Decides whether the keyboard HUD runs and publishes that as its health. The preference store
 * reads two booleans from user defaults and keeps a refused write in memory for the run. The
 * poller posts a chain of ticks on the main queue, one per interval. The controller's commands
 * (enable, disable, retry, restore) and each poll tick all end in reconcile. Reconcile checks the
 * switch, then the permissions, then a latched tap failure, then starts the tap. It stores the
 * health it reaches and notifies observers only when that health changes.
 */
#include "input/HUDFeatureController.h"

#include "foundation/Callbacks.h"
#include "foundation/ErrorDescription.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "input/GlobalKeyboardEventTap.h"

namespace vexlin {

UserDefaultsHUDFeaturePreferences::UserDefaultsHUDFeaturePreferences(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
}

bool UserDefaultsHUDFeaturePreferences::read(const QString& key, const std::optional<bool>& unsaved) const
{
    // An unsaved value wins over the store, so a refused write still reads back as the user's
    // choice until a later write succeeds.
    return unsaved ? *unsaved : defaults_->boolean(key);
}

void UserDefaultsHUDFeaturePreferences::write(const QString& key, bool value, std::optional<bool>& unsaved)
{
    const DefaultsWriteResult result = defaults_->set(key, PropertyListValue(value));
    if (result.ok()) {
        // A successful write drops the in-memory value, so later reads come from the store again.
        unsaved.reset();
        return;
    }
    // Keep the user's choice for this run rather than silently reverting it.
    unsaved = value;
    // A failing save is the store's to log, once for its kind.
    if (!result.isLogged()) {
        qCCritical(lcPreferences, "Could not save %s: %s", qUtf8Printable(key), qUtf8Printable(result.error()));
    }
}

bool UserDefaultsHUDFeaturePreferences::isEnabled() const
{
    return read(kEnabledKey, unsavedEnabled_);
}

void UserDefaultsHUDFeaturePreferences::setEnabled(bool enabled)
{
    write(kEnabledKey, enabled, unsavedEnabled_);
}

bool UserDefaultsHUDFeaturePreferences::permissionRequested() const
{
    return read(kPermissionRequestedKey, unsavedPermissionRequested_);
}

void UserDefaultsHUDFeaturePreferences::setPermissionRequested(bool requested)
{
    write(kPermissionRequestedKey, requested, unsavedPermissionRequested_);
}

CommonModeHUDPermissionPoller::CommonModeHUDPermissionPoller(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

CommonModeHUDPermissionPoller::~CommonModeHUDPermissionPoller()
{
    stop();
}

void CommonModeHUDPermissionPoller::start(Milliseconds interval, std::function<void()> handler)
{
    // A second start while running keeps the first interval and handler.
    if (timer_) {
        return;
    }
    Q_ASSERT_X(interval > Milliseconds(0) && interval <= Milliseconds(2000), Q_FUNC_INFO,
        "the permission poll runs every 0 to 2 seconds");
    // The range is checked again because Q_ASSERT_X does nothing in release builds; an
    // out-of-range interval is logged and leaves the poller stopped.
    if (interval <= Milliseconds(0) || interval > Milliseconds(2000)) {
        qCCritical(
            lcEventTap, "Permission poll interval out of range: %lld ms", static_cast<long long>(interval.count()));
        return;
    }
    timer_ = std::make_shared<Timer>(Timer{interval, std::move(handler), {}});
    schedule();
}

void CommonModeHUDPermissionPoller::schedule()
{
    // Only a weak pointer is captured, so a tick posted before stop(), or before a stop and a new
    // start, finds no timer or a different one and returns without rescheduling.
    std::weak_ptr<Timer> weakTimer = timer_;
    // The polls fall on multiples of the interval on the queue's clock, as
    // the mappings' ticks do, so that they share those wake-ups.
    timer_->next = queue_->postAfter(delayToNextTick(queue_->now(), timer_->interval), [this, weakTimer] {
        const std::shared_ptr<Timer> timer = weakTimer.lock();
        if (!timer || timer != timer_) {
            return;
        }
        // The next poll is due about one interval from now, whatever the
        // handler does.
        schedule();
        // Rescheduling before the handler runs means a handler that calls stop() cancels the tick
        // just posted.
        invokeCopy(timer->handler);
    });
}

void CommonModeHUDPermissionPoller::stop()
{
    if (timer_) {
        if (timer_->next) {
            timer_->next->cancel();
        }
        // Releasing the timer also stops any tick already running, since its weak pointer no
        // longer matches timer_.
        timer_.reset();
    }
}

std::shared_ptr<HUDFeatureController> HUDFeatureController::create(
    std::shared_ptr<EventTapPermissionProviding> permission, std::shared_ptr<KeyboardEventTapping> eventTap,
    std::shared_ptr<HUDFeaturePreferenceStoring> preferences, std::shared_ptr<HUDPermissionPolling> permissionPoller)
{
    return std::shared_ptr<HUDFeatureController>(new HUDFeatureController(
        std::move(permission), std::move(eventTap), std::move(preferences), std::move(permissionPoller)));
}

HUDFeatureController::HUDFeatureController(std::shared_ptr<EventTapPermissionProviding> permission,
    std::shared_ptr<KeyboardEventTapping> eventTap, std::shared_ptr<HUDFeaturePreferenceStoring> preferences,
    std::shared_ptr<HUDPermissionPolling> permissionPoller)
    : permission_(std::move(permission))
    , eventTap_(std::move(eventTap))
    , preferences_(std::move(preferences))
    , permissionPoller_(std::move(permissionPoller))
{
}

HUDFeatureController::~HUDFeatureController()
{
    // The poller is stopped only if this controller started it; the tap is always stopped.
    if (isPolling_) {
        permissionPoller_->stop();
    }
    eventTap_->stop();
}

bool HUDFeatureController::isEnabled() const
{
    return preferences_->isEnabled();
}

void HUDFeatureController::setHealth(HUDHealth health)
{
    // Equal health is not published again, so the once-a-second reconcile while ready notifies
    // observers once.
    if (health == health_) {
        return;
    }
    health_ = std::move(health);
    // Observers get a copy, so one that changes health_ through reconcile does not alter the value
    // later observers see.
    const HUDHealth current = health_;
    healthObservers_.notify(current);
}

ObservationTokenPtr HUDFeatureController::observeHealth(std::function<void(const HUDHealth&)> handler)
{
    return healthObservers_.add(std::move(handler));
}

void HUDFeatureController::startPermissionPolling()
{
    if (isPolling_) {
        return;
    }
    isPolling_ = true;
    // The tick holds the controller weakly, so polling does not keep it alive.
    std::weak_ptr<HUDFeatureController> weakSelf = weak_from_this();
    permissionPoller_->start(kPermissionPollInterval, [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->reconcile();
        }
    });
}

void HUDFeatureController::stopPollingAndTap()
{
    if (isPolling_) {
        permissionPoller_->stop();
        isPolling_ = false;
    }
    eventTap_->stop();
}

void HUDFeatureController::reconcile()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isEnabled()) {
        stopPollingAndTap();
        setHealth(HUDHealth::disabled());
        return;
    }
    const EventTapPermissionStatus status = permission_->currentStatus();
    // Missing permission stops the tap but keeps polling, so a grant is picked up at the next
    // tick, about a second later.
    if (!status.allGranted()) {
        eventTap_->stop();
        setHealth(HUDHealth::needsPermission(status));
        return;
    }
    // A latched failure keeps the tap stopped on every tick until retry clears it.
    if (latchedTapFailure_) {
        eventTap_->stop();
        setHealth(HUDHealth::tapFailure(*latchedTapFailure_));
        return;
    }
    if (!eventTap_->isRunning()) {
        try {
            // A start that throws is latched, so the next poll does not try again each second;
            // stop() clears whatever the failed start left.
            eventTap_->start();
        } catch (const GlobalKeyboardEventTapError& error) {
            eventTap_->stop();
            latchedTapFailure_ = HUDTapFailure::creationFailed(error);
            setHealth(HUDHealth::tapFailure(*latchedTapFailure_));
            return;
        } catch (...) {
            eventTap_->stop();
            latchedTapFailure_ = HUDTapFailure::unexpected(errorDescription(std::current_exception()));
            setHealth(HUDHealth::tapFailure(*latchedTapFailure_));
            return;
        }
    }
    setHealth(HUDHealth::ready());
}

void HUDFeatureController::handleTapFailure(GlobalKeyboardEventTapFailure failure)
{
    // The first failure is kept; later ones do not replace it until retry.
    if (!latchedTapFailure_) {
        latchedTapFailure_ = HUDTapFailure::runtime(failure);
    }
    eventTap_->stop();
    reconcile();
}

void HUDFeatureController::enable()
{
    preferences_->setEnabled(true);
    startPermissionPolling();
    if (permission_->currentStatus().allGranted()) {
        reconcile();
        return;
    }
    // The request is made once; if saving the flag fails, the flag is kept only for this run, so
    // the next launch asks again.
    if (!preferences_->permissionRequested()) {
        preferences_->setPermissionRequested(true);
        permission_->requestMissingPermissions();
    }
    reconcile();
}

void HUDFeatureController::disable()
{
    preferences_->setEnabled(false);
    stopPollingAndTap();
    setHealth(HUDHealth::disabled());
}

void HUDFeatureController::retry()
{
    // Clearing the latch lets reconcile try to start the tap again; a new failure latches again.
    latchedTapFailure_.reset();
    if (isEnabled()) {
        startPermissionPolling();
        reconcile();
    } else {
        setHealth(HUDHealth::disabled());
    }
}

void HUDFeatureController::restore()
{
    // Unlike retry, restore keeps any latched failure.
    if (isEnabled()) {
        startPermissionPolling();
        reconcile();
    } else {
        stopPollingAndTap();
        setHealth(HUDHealth::disabled());
    }
}

} // namespace vexlin
