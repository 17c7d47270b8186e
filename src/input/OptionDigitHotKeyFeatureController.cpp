/*
 * Keeps the digit hot keys registered for the activation modifier in the preferences and publishes
 * their health to observers. start subscribes to modifier changes and registers, ending in ready
 * or registrationFailed; stop ends the subscription, unregisters and resets to notStarted. A loss
 * the registrar reports later also becomes registrationFailed.
 */
#include "input/OptionDigitHotKeyFeatureController.h"

#include "foundation/ErrorDescription.h"
#include "foundation/MainThread.h"

namespace vexlin {

std::shared_ptr<OptionDigitHotKeyFeatureController> OptionDigitHotKeyFeatureController::create(
    std::shared_ptr<OptionDigitHotKeyRegistering> registrar, std::shared_ptr<AppPreferencesProviding> preferences)
{
    std::shared_ptr<OptionDigitHotKeyFeatureController> controller(
        new OptionDigitHotKeyFeatureController(std::move(registrar), std::move(preferences)));
    // Captured weakly, so the registrar's callback neither keeps the controller alive nor touches
    // it once destroyed.
    controller->registrar_->setOnRegistrationLost(
        [weakSelf = std::weak_ptr(controller)](const OptionDigitHotKeyError& error) {
            if (const auto self = weakSelf.lock()) {
                self->setHealth(OptionDigitHotKeyHealth::registrationFailed(error));
            }
        });
    return controller;
}

OptionDigitHotKeyFeatureController::OptionDigitHotKeyFeatureController(
    std::shared_ptr<OptionDigitHotKeyRegistering> registrar, std::shared_ptr<AppPreferencesProviding> preferences)
    : registrar_(std::move(registrar))
    , preferences_(std::move(preferences))
{
}

OptionDigitHotKeyFeatureController::~OptionDigitHotKeyFeatureController()
{
    endObservation(preferenceObservation_);
}

ObservationTokenPtr OptionDigitHotKeyFeatureController::observeHealth(
    std::function<void(const OptionDigitHotKeyHealth&)> handler)
{
    return healthObservers_.add(std::move(handler));
}

void OptionDigitHotKeyFeatureController::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Subscribes only once, so a repeated start (the menu's retry) re-registers without adding
    // another preference observer.
    if (!preferenceObservation_) {
        std::weak_ptr<OptionDigitHotKeyFeatureController> weakSelf = weak_from_this();
        preferenceObservation_ = preferences_->observe([weakSelf](const AppPreferenceChange& change) {
            const auto self = weakSelf.lock();
            if (self && change.preference() == AppPreferenceChange::Preference::activationModifier) {
                self->registerForCurrentModifier();
            }
        });
    }
    registerForCurrentModifier();
}

void OptionDigitHotKeyFeatureController::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    endObservation(preferenceObservation_);
    registrar_->unregisterAll();
    setHealth(OptionDigitHotKeyHealth::notStarted());
}

void OptionDigitHotKeyFeatureController::registerForCurrentModifier()
{
    try {
        registrar_->registerHotKeys(preferences_->activationModifier());
        setHealth(OptionDigitHotKeyHealth::ready());
    } catch (const OptionDigitHotKeyError& error) {
        // Unregisters so that nothing stays registered while the health reports a failure.
        registrar_->unregisterAll();
        setHealth(OptionDigitHotKeyHealth::registrationFailed(error));
    } catch (...) {
        // Any other exception becomes an unexpected error carrying its description.
        registrar_->unregisterAll();
        setHealth(OptionDigitHotKeyHealth::registrationFailed(
            OptionDigitHotKeyError::unexpected(errorDescription(std::current_exception()))));
    }
}

void OptionDigitHotKeyFeatureController::setHealth(OptionDigitHotKeyHealth health)
{
    // An equal health is dropped, so a retry that reaches the same state notifies nobody.
    if (health == health_) {
        return;
    }
    health_ = std::move(health);
    // Observers get a local copy, so one that changes the health during notification cannot change
    // the value the others receive.
    const OptionDigitHotKeyHealth current = health_;
    healthObservers_.notify(current);
}

} // namespace vexlin
