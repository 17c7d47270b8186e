/*
 * Receives global keyboard events from the backend and routes them to the HUD. Modifier changes
 * feed the gesture recognizer, whose callbacks show and dismiss the HUD; key-downs become HUD
 * decisions through the routing table. The set of keys the backend swallows is rebuilt lazily:
 * changes clear the mapped-key cache or set interceptedKeysStale_. A KeysFollow guard, counted in
 * waysIn_, pushes the new set to the backend when the outermost entry point returns. Objects must
 * be made through create, because callbacks and observers use weak_from_this. Main thread only.
 */
#include "input/GlobalKeyboardEventTap.h"

#include "foundation/Callbacks.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "input/HUDPresentationMeasuring.h"
#include "input/KeyboardHUDRouting.h"
#include "input/ModifierKeyStateReader.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeyboardState.h"
#include "switching/AppHiding.h"

#include <algorithm>
#include <utility>

namespace vexlin {

namespace {

using platform::KeyboardEvent;
using platform::KeyboardEventDisposition;
using platform::KeyPosition;
using platform::Modifier;
using platform::ModifierSet;

// Any preference other than control means Option.
Modifier modifierOf(ActivationModifierPreference modifier)
{
    return modifier == ActivationModifierPreference::control ? Modifier::control : Modifier::option;
}

KeyboardEventDisposition disposition(HUDKeyboardEventDisposition decided)
{
    return decided == HUDKeyboardEventDisposition::consume ? KeyboardEventDisposition::consume
                                                           : KeyboardEventDisposition::forward;
}

} // namespace

// Wires the production backend, translator, modifier reader and scheduler from the platform. The
// clock reads the main queue's time.
std::shared_ptr<GlobalKeyboardEventTap> GlobalKeyboardEventTap::make(std::weak_ptr<KeyboardHUDRouting> hud,
    std::shared_ptr<KeyboardMappingProviding> mappings, std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<HUDPresentationMeasuring> metrics,
    std::shared_ptr<FrontmostApplicationProviding> frontmostApplications, const Platform& platform)
{
    std::shared_ptr<MainQueue> queue = platform.queue;
    Components components{
        std::make_shared<SystemKeyboardEventTapBackend>(platform.events),
        std::make_shared<KeyboardEventTranslator>(
            std::make_shared<CurrentInputSourceCharacterTranslator>(platform.layout), makeUSANSILetterTable()),
        std::make_shared<SystemModifierKeyStateReader>(platform.keyState),
        std::make_shared<TaskDelayedCallbackScheduler>(queue),
        [queue] { return queue->now(); },
        platform.layout,
        queue,
    };
    return create(std::move(hud), std::move(mappings), std::move(preferences), std::move(metrics),
        std::move(frontmostApplications), std::move(components));
}

std::shared_ptr<GlobalKeyboardEventTap> GlobalKeyboardEventTap::create(std::weak_ptr<KeyboardHUDRouting> hud,
    std::shared_ptr<KeyboardMappingProviding> mappings, std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<HUDPresentationMeasuring> metrics,
    std::shared_ptr<FrontmostApplicationProviding> frontmostApplications, Components components)
{
    // Callbacks and observers are installed only once the shared_ptr owns the tap, since
    // weak_from_this would be empty inside the constructor.
    std::shared_ptr<GlobalKeyboardEventTap> tap(new GlobalKeyboardEventTap(std::move(hud), std::move(mappings),
        std::move(preferences), std::move(metrics), std::move(frontmostApplications), std::move(components)));
    tap->installGestureCallbacks();
    tap->observe();
    return tap;
}

// A null frontmost-application provider is replaced by an inert one. The routing table starts from
// the mappings' current snapshot.
GlobalKeyboardEventTap::GlobalKeyboardEventTap(std::weak_ptr<KeyboardHUDRouting> hud,
    std::shared_ptr<KeyboardMappingProviding> mappings, std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<HUDPresentationMeasuring> metrics,
    std::shared_ptr<FrontmostApplicationProviding> frontmostApplications, Components components)
    : hud_(std::move(hud))
    , backend_(std::move(components.backend))
    , mappings_(std::move(mappings))
    , routingSnapshot_(mappings_->snapshot())
    , routingTable_(makeHUDRoutingTable(routingSnapshot_))
    , layout_(std::move(components.layout))
    , keyTranslator_(std::move(components.keyTranslator))
    , preferences_(std::move(preferences))
    , metrics_(std::move(metrics))
    , frontmostApplications_(frontmostApplications ? std::move(frontmostApplications)
                                                   : std::make_shared<InertFrontmostApplicationProvider>())
    , queue_(std::move(components.queue))
{
    std::weak_ptr<KeyboardHUDRouting> weakHUD = hud_;
    // The recognizer's visibility query holds the HUD weakly; a HUD that is gone counts as hidden.
    gestures_ = ActivationGestureRecognizer::create(
        std::move(components.keyStateReader),
        [weakHUD] {
            const auto routing = weakHUD.lock();
            return routing && routing->isVisible();
        },
        std::move(components.now), std::move(components.longPressScheduler), preferences_->activationModifier(),
        preferences_->hudActivationGesture());
}

GlobalKeyboardEventTap::~GlobalKeyboardEventTap()
{
    // Observations end first so that no mapping, preference or layout callback reaches a tap being
    // torn down.
    endObservation(mappingObservation_);
    endObservation(preferenceObservation_);
    endObservation(layoutObservation_);
    if (backend_->isInstalled()) {
        backend_->stop();
    }
}

void GlobalKeyboardEventTap::installGestureCallbacks()
{
    std::weak_ptr<GlobalKeyboardEventTap> weakSelf = weak_from_this();
    // A gesture comes with a key event, or alone from the long press's timer.
    const auto wayIn = [weakSelf](auto handler) {
        // Each gesture callback runs inside a KeysFollow guard, so the swallowed keys follow the
        // HUD even when the long press's timer, not a key event, fired the gesture. Callbacks do
        // nothing once the tap is gone.
        return [weakSelf, handler](auto... modifier) {
            if (const auto self = weakSelf.lock()) {
                const KeysFollow keysFollow(*self);
                ((*self).*handler)(modifier...);
            }
        };
    };
    gestures_->onStickyToggle = wayIn(&GlobalKeyboardEventTap::handleStickyToggle);
    gestures_->onLongPressRecognized = wayIn(&GlobalKeyboardEventTap::handleLongPressRecognized);
    gestures_->onTransientOpen = wayIn(&GlobalKeyboardEventTap::handleTransientOpen);
    gestures_->onTransientClose = wayIn(&GlobalKeyboardEventTap::handleTransientClose);
}

void GlobalKeyboardEventTap::observe()
{
    std::weak_ptr<GlobalKeyboardEventTap> weakSelf = weak_from_this();
    mappingObservation_ = mappings_->observe([weakSelf](const KeyboardMappingSnapshot& snapshot) {
        if (const auto self = weakSelf.lock()) {
            self->applyMappingSnapshot(snapshot);
        }
    });
    preferenceObservation_ = preferences_->observe([weakSelf](const AppPreferenceChange& change) {
        if (const auto self = weakSelf.lock()) {
            self->applyPreferenceChange(change);
        }
    });
    if (layout_) {
        // Another layout or group types the mapped letters on other keys.
        layoutObservation_ = layout_->observeChanges([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->mappedKeysChanged();
            }
        });
    }
}

void GlobalKeyboardEventTap::hudVisibilityChanged()
{
    // The guard alone does the work: its destructor resyncs the swallowed keys if visibility
    // differs from what they were built for. Inside another entry point, the sync waits for the
    // outermost one.
    const KeysFollow keysFollow(*this);
}

void GlobalKeyboardEventTap::start()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Starting twice does nothing.
    if (backend_->isInstalled()) {
        return;
    }
    timeoutRetryPendingNormalEvent_ = false;
    // Modifier sides already held are marked as awaiting release, so a modifier held while the tap
    // starts can open nothing.
    resetKeyState();
    std::weak_ptr<GlobalKeyboardEventTap> weakSelf = weak_from_this();
    try {
        backend_->start({
            [weakSelf](const KeyboardEvent& event) {
                const auto self = weakSelf.lock();
                // Once the tap is gone, every event is forwarded.
                return self ? self->handle(event) : KeyboardEventDisposition::forward;
            },
            [weakSelf](KeyboardEventTapDisabling why) {
                if (const auto self = weakSelf.lock()) {
                    self->handleDisabled(why);
                }
            },
        });
    } catch (...) {
        // A backend that fails to start leaves no state behind, and the error goes to the caller.
        timeoutRetryPendingNormalEvent_ = false;
        resetKeyState();
        throw;
    }
    // The guard is declared before the clearing lines, so its sync runs after them. It sees an
    // empty set and a stale flag, and hands the new backend every key it must swallow.
    const KeysFollow keysFollow(*this);
    interceptedKeys_.clear();
    interceptedKeysStale_ = true;
}

void GlobalKeyboardEventTap::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (backend_->isInstalled()) {
        backend_->stop();
    }
    timeoutRetryPendingNormalEvent_ = false;
    resetKeyState();
}

void GlobalKeyboardEventTap::resetKeyState()
{
    // Everything tied to keys held before is dropped. Key-ups for keys that were swallowed earlier
    // are then forwarded.
    consumedKeyCodes_.clear();
    interceptedKeysStale_ = true;
    hiddenShortcutKeyCodes_.clear();
    settingsShortcutKeyCodes_.clear();
    hudShownByHeldTap_ = false;
    gestures_->reset();
    const ModifierSides held = gestures_->currentlyPressedSides();
    gestures_->normalizer().pressed = held;
    gestures_->normalizer().suppressedUntilRelease = held;
}

void GlobalKeyboardEventTap::handleDisabled(KeyboardEventTapDisabling why)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    switch (why) {
    case KeyboardEventTapDisabling::byUserInput:
        // A user-input disable that comes before any event following a timeout retry counts as a
        // repeated disable.
        removeTapAndReport(timeoutRetryPendingNormalEvent_ ? GlobalKeyboardEventTapFailure::repeatedDisable
                                                           : GlobalKeyboardEventTapFailure::disabledByUserInput);
        return;
    case KeyboardEventTapDisabling::byTimeout:
        recoverFromTimeout();
        return;
    }
}

KeyboardEventDisposition GlobalKeyboardEventTap::handle(const KeyboardEvent& event)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const KeysFollow keysFollow(*this);
    // Any delivered event proves the re-enabled tap works, so a later timeout is retried again.
    timeoutRetryPendingNormalEvent_ = false;
    switch (event.kind) {
    case KeyboardEvent::Kind::modifierChanged:
        // A key held down meanwhile repeats, and every key-down ends a
        // gesture: neither a tap nor a hold of the modifier can count.
        if (event.otherKeysHeld) {
            // Called before the flag change so a gesture in progress ends. It is called again
            // after, so the press this change starts cannot count either.
            gestures_->otherKeyDown();
        }
        gestures_->flagsChanged(event.key);
        if (event.otherKeysHeld) {
            gestures_->otherKeyDown();
        }
        // With no modifier down, the HUD is no longer tied to a held tap.
        if (gestures_->normalizer().pressed.empty()) {
            hudShownByHeldTap_ = false;
        }
        return KeyboardEventDisposition::forward;
    case KeyboardEvent::Kind::keyUp: {
        // Key-ups are removed from the shortcut sets whether or not they are swallowed.
        hiddenShortcutKeyCodes_.erase(event.key);
        settingsShortcutKeyCodes_.erase(event.key);
        // A swallowed key-down never leaves an unmatched key-up.
        if (consumedKeyCodes_.erase(event.key) == 0) {
            return KeyboardEventDisposition::forward;
        }
        // Its repeats need swallowing no more.
        interceptedKeysStale_ = true;
        // Its key-up removed it from the swallowed set, so the set changes on the next sync.
        return KeyboardEventDisposition::consume;
    }
    case KeyboardEvent::Kind::keyDown:
        return handleKeyDown(event);
    }
    return KeyboardEventDisposition::forward;
}

KeyboardEventDisposition GlobalKeyboardEventTap::handleKeyDown(const KeyboardEvent& event)
{
    const KeyPosition keyCode = event.key;
    // Every key-down ends a modifier gesture, including forwarded and observed-only ones.
    gestures_->otherKeyDown();
    if (event.observedOnly) {
        // It has gone on already, to the application or to the program that
        // holds it: acting on it would act twice. A key of the HUD's (a
        // digit the hot keys hand to it) is no other program's shortcut.
        if (hudShownByHeldTap_
            && visibleHUDDecision(keyTranslator_->translate(keyCode), routingTable_).disposition
                != HUDKeyboardEventDisposition::consume) {
            dismissHUDShownByHeldTap();
        }
        return KeyboardEventDisposition::forward;
    }
    if (event.autorepeat && settingsShortcutKeyCodes_.contains(keyCode)) {
        return KeyboardEventDisposition::consume;
    }
    // Repeats of a swallowed key stay swallowed until its key-up.
    if (consumedKeyCodes_.contains(keyCode)) {
        return KeyboardEventDisposition::consume;
    }
    if (event.autorepeat) {
        // Other repeats go on; only a fresh press is decided.
        return KeyboardEventDisposition::forward;
    }
    const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock();
    if (!hud) {
        return KeyboardEventDisposition::forward;
    }
    const bool visible = hud->isVisible();
    // Caps Lock never counts.
    const ModifierSet modifiers = event.modifiers.without(Modifier::capsLock);
    // Control+comma opens settings while the HUD is visible. Control+Caps Lock+comma also counts,
    // because Caps Lock was removed.
    if (keyCode == KeyPosition::comma && visible && modifiers == Modifier::control) {
        consumedKeyCodes_.insert(keyCode);
        interceptedKeysStale_ = true;
        settingsShortcutKeyCodes_.insert(keyCode);
        perform(*hud, HUDKeyboardAction::openSettings());
        return KeyboardEventDisposition::consume;
    }
    // While the HUD is hidden, a press is considered only with exactly the activation modifier and
    // no side awaiting release. With Option as the modifier, Option+Shift+A is forwarded.
    if (!visible
        && (!gestures_->normalizer().suppressedUntilRelease.empty()
            || modifiers != modifierOf(gestures_->activationModifier()))) {
        return KeyboardEventDisposition::forward;
    }

    const HUDKey key = keyTranslator_->translate(keyCode);
    // The hidden decision gets the hide preference and the frontmost bundle identifier as queries,
    // read only if it needs them.
    const HUDKeyboardEventDecision decision = visible
        ? visibleHUDDecision(key, routingTable_)
        : hiddenHUDDecision(key, routingTable_,
            {[this] { return preferences_->shortcutHidesFrontmostApplication(); },
                [this] { return frontmostApplications_->frontmostBundleIdentifier(); }});
    if (decision.disposition == HUDKeyboardEventDisposition::consume) {
        // Recording the key makes its repeats and its key-up be swallowed. A shortcut pressed
        // while the HUD was hidden is also kept in hiddenShortcutKeyCodes_.
        consumedKeyCodes_.insert(keyCode);
        interceptedKeysStale_ = true;
        if (!visible) {
            hiddenShortcutKeyCodes_.insert(keyCode);
        }
    }
    if (!decision.action.isNone()) {
        perform(*hud, decision.action);
    }
    // A visible HUD shown by a held tap closes on any key it does not take.
    if (visible && decision.disposition != HUDKeyboardEventDisposition::consume) {
        dismissHUDShownByHeldTap();
    }
    return disposition(decision.disposition);
}

void GlobalKeyboardEventTap::dismissHUDShownByHeldTap()
{
    // Clears the flag and acts only if it was set.
    if (!std::exchange(hudShownByHeldTap_, false)) {
        return;
    }
    if (const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock(); hud && hud->isVisible()) {
        hud->dismiss();
    }
}

void GlobalKeyboardEventTap::perform(KeyboardHUDRouting& hud, const HUDKeyboardAction& action)
{
    const bool opensWindow = action.is<HUDKeyboardAction::OpenNumericInfo>()
        || action.is<HUDKeyboardAction::OpenLetterEditor>() || action.is<HUDKeyboardAction::OpenSettings>();
    // Actions that open no window, or a tap built without a queue, are performed at once.
    if (!opensWindow || !queue_) {
        hud.perform(action);
        return;
    }
    // The HUD goes at once, so the keys after this one are no longer its;
    // the window follows the key's answer.
    hud.dismiss();
    // Posted so that it runs after this key event has been answered. The HUD is held weakly until
    // then.
    queue_->post([weakHUD = hud_, action] {
        if (const std::shared_ptr<KeyboardHUDRouting> later = weakHUD.lock()) {
            later->perform(action);
        }
    });
}

bool GlobalKeyboardEventTap::routeThroughVisibleHUD(const HUDKey& key)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const KeysFollow keysFollow(*this);
    const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock();
    // Returns false only when there is no visible HUD. A visible HUD owns the key even when its
    // decision has no action.
    if (!hud || !hud->isVisible()) {
        return false;
    }
    const HUDKeyboardEventDecision decision = visibleHUDDecision(key, routingTable_);
    if (!decision.action.isNone()) {
        perform(*hud, decision.action);
    }
    return true;
}

void GlobalKeyboardEventTap::removeTapAndReport(GlobalKeyboardEventTapFailure failure)
{
    // Holds the tap alive through onFailure, which may release its last owner.
    const auto self = shared_from_this();
    if (backend_->isInstalled()) {
        backend_->stop();
    }
    timeoutRetryPendingNormalEvent_ = false;
    resetKeyState();
    invokeCopy(onFailure, failure);
}

void GlobalKeyboardEventTap::recoverFromTimeout()
{
    // First timeout: the tap is re-enabled and the flag stays set until an event arrives. Timeout,
    // timeout reports repeatedDisable; timeout, key, timeout retries both.
    if (timeoutRetryPendingNormalEvent_) {
        // A second timeout with no other event since the first.
        removeTapAndReport(GlobalKeyboardEventTapFailure::repeatedDisable);
        return;
    }
    timeoutRetryPendingNormalEvent_ = true;
    resetKeyState();
    if (backend_->isInstalled()) {
        backend_->enable();
        // Enabling can fail or remove the tap, so both installed and enabled are checked before
        // recovery counts.
        if (backend_->isInstalled() && backend_->isEnabled()) {
            qCCritical(lcEventTap, "Global keyboard event tap was re-enabled after timeout.");
            return;
        }
    }
    removeTapAndReport(GlobalKeyboardEventTapFailure::timeoutRecoveryFailed);
}

bool GlobalKeyboardEventTap::gestureRefused(bool hudVisible)
{
    // Closing shows nothing: only a gesture that would show the HUD is
    // refused while another program holds the keyboard.
    if (hudVisible || !backend_->isKeyboardHeldElsewhere()) {
        return false;
    }
    qCInfo(lcEventTap, "A gesture of the modifier was ignored: another program holds the keyboard.");
    return true;
}

void GlobalKeyboardEventTap::handleStickyToggle(ActivationModifierPreference modifier)
{
    // Keeps the tap alive across the callback, which may release it.
    const auto self = shared_from_this();
    const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock();
    const bool visible = hud && hud->isVisible();
    if (gestureRefused(visible)) {
        return;
    }
    // The double-tap is reported even when there is no HUD to toggle.
    invokeCopy(onSelectedModifierDoubleTap, modifier);
    if (!hud) {
        return;
    }
    if (visible) {
        hud->dismiss();
    } else {
        metrics_->beginRecognition();
        showHUD(*hud);
        // Set only if showing actually made the HUD visible.
        hudShownByHeldTap_ = hud->isVisible();
    }
}

void GlobalKeyboardEventTap::handleLongPressRecognized(ActivationModifierPreference modifier)
{
    // The recogniser asks to open the HUD right after this when it is
    // hidden: one answer serves both.
    const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock();
    // Remembered for the transient open that follows, which then shows nothing.
    longPressRefused_ = gestureRefused(hud && hud->isVisible());
    if (!longPressRefused_) {
        invokeCopy(onSelectedModifierLongPress, modifier);
    }
}

void GlobalKeyboardEventTap::handleTransientOpen(ActivationModifierPreference)
{
    // The refusal is consumed once, so the next open proceeds.
    if (std::exchange(longPressRefused_, false)) {
        return;
    }
    if (const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock()) {
        metrics_->beginRecognition();
        showHUD(*hud);
    }
}

void GlobalKeyboardEventTap::handleTransientClose()
{
    if (const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock()) {
        hud->dismiss();
    }
}

void GlobalKeyboardEventTap::applyMappingSnapshot(const KeyboardMappingSnapshot& snapshot)
{
    routingSnapshot_ = snapshot;
    // The routing table is rebuilt from the new snapshot, and the letters the tap swallows are
    // recomputed.
    routingTable_ = makeHUDRoutingTable(routingSnapshot_);
    mappedKeysChanged();
}

void GlobalKeyboardEventTap::applyPreferenceChange(const AppPreferenceChange& change)
{
    if (const std::optional<ActivationModifierPreference> modifier = change.activationModifier()) {
        // The swallowed keys carry the activation modifier, so they are rebuilt. A gesture change
        // alone leaves them as they are.
        gestures_->setActivationModifier(*modifier);
        mappedKeysChanged();
    } else if (const std::optional<HUDActivationGesturePreference> gesture = change.hudActivationGesture()) {
        gestures_->setActivationGesture(*gesture);
    }
}

void GlobalKeyboardEventTap::showHUD(KeyboardHUDRouting& hud)
{
    // Its keys are taken first: once the panel is on screen, a key pressed
    // at once already belongs to it.
    if (backend_->isInstalled()) {
        // The keys are set for a visible HUD before it shows. Marking them as built for visible
        // lets the next sync skip an unchanged set.
        interceptedKeys_ = interceptedKeys(true);
        backend_->setInterceptedKeys(interceptedKeys_);
        interceptedForVisibleHUD_ = true;
    }
    hud.show();
}

std::vector<platform::InterceptedKey> GlobalKeyboardEventTap::interceptedKeys() const
{
    const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock();
    if (!hud) {
        return {};
    }
    // With no HUD there is nothing to swallow.
    return interceptedKeys(hud->isVisible());
}

std::vector<platform::InterceptedKey> GlobalKeyboardEventTap::interceptedKeys(bool visible) const
{
    std::vector<platform::InterceptedKey> keys = mappedKeys(visible);
    // A swallowed key stays swallowed until it is released, whatever the HUD
    // or the modifiers do meanwhile: the presses the desktop repeats while it
    // is held must not reach the application.
    if (!consumedKeyCodes_.empty()) {
        // Swallowed keys are added with no modifiers. Sorting and removing duplicates drops an
        // entry already present from the mapped keys.
        for (const KeyPosition position : consumedKeyCodes_) {
            keys.push_back({position, {}, true});
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    return keys;
}

const std::vector<platform::InterceptedKey>& GlobalKeyboardEventTap::mappedKeys(bool visible) const
{
    // A two-slot cache, indexed by visibility and emptied by mappedKeysChanged.
    std::optional<std::vector<platform::InterceptedKey>>& kept = mappedKeys_[visible ? 1 : 0];
    if (kept) {
        return *kept;
    }
    // The letters follow the layout: ask which key types each one.
    std::vector<platform::InterceptedKey> keys;
    // A HUD opened by a long press hears its keys with the modifier held.
    const Modifier modifier = modifierOf(gestures_->activationModifier());
    if (visible) {
        // Visible: every HUD digit, each mapped letter, and Escape, all with the modifier, plus
        // Control+comma for settings.
        for (const auto& [position, digit] : hudDigitKeyCodes()) {
            keys.push_back({position, modifier, true});
        }
        for (const KeyPosition position : platform::kCharacterKeyPositions) {
            const HUDKey key = keyTranslator_->translate(position);
            if (key.isLetter() && routingTable_.letters.contains(key.letterValue())) {
                keys.push_back({position, modifier, true});
            }
        }
        // Escape closes a long-press HUD with the modifier still held.
        keys.push_back({KeyPosition::escape, modifier, true});
        keys.push_back({KeyPosition::comma, Modifier::control, false});
    } else {
        // Hidden: only letters whose route is available. Other keys reach the tap without being
        // swallowed.
        for (const KeyPosition position : platform::kCharacterKeyPositions) {
            const HUDKey key = keyTranslator_->translate(position);
            if (!key.isLetter()) {
                continue;
            }
            const auto route = routingTable_.letters.find(key.letterValue());
            if (route != routingTable_.letters.end() && route->second.isAvailable()) {
                keys.push_back({position, modifier, false});
            }
        }
    }
    // Sorted and deduplicated, so equal sets compare equal in syncInterceptedKeys.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    kept = std::move(keys);
    return *kept;
}

void GlobalKeyboardEventTap::mappedKeysChanged()
{
    const KeysFollow keysFollow(*this);
    mappedKeys_ = {};
    interceptedKeysStale_ = true;
}

GlobalKeyboardEventTap::KeysFollow::KeysFollow(GlobalKeyboardEventTap& tap)
    : tap_(tap)
{
    // waysIn_ counts the entry points currently running, so only the outermost one syncs.
    ++tap_.waysIn_;
}

GlobalKeyboardEventTap::KeysFollow::~KeysFollow()
{
    if (--tap_.waysIn_ > 0) {
        return;
    }
    // A destructor must not throw, so a failed sync is logged and the old set stays in place.
    try {
        tap_.syncInterceptedKeys();
    } catch (const std::exception& error) {
        qCCritical(lcEventTap, "The keys the tap swallows could not follow: %s", error.what());
    } catch (...) {
        qCCritical(lcEventTap, "The keys the tap swallows could not follow.");
    }
}

void GlobalKeyboardEventTap::syncInterceptedKeys()
{
    // With no backend installed there is nothing to update. The stale flag stays set for the next
    // sync.
    if (!backend_->isInstalled()) {
        return;
    }
    const std::shared_ptr<KeyboardHUDRouting> hud = hud_.lock();
    const bool visible = hud && hud->isVisible();
    // Skipped when nothing changed and the visibility matches the set last built.
    if (!interceptedKeysStale_ && visible == interceptedForVisibleHUD_) {
        return;
    }
    interceptedKeysStale_ = false;
    interceptedForVisibleHUD_ = visible;
    std::vector<platform::InterceptedKey> keys = interceptedKeys();
    // The backend is told only when the set really differs.
    if (keys != interceptedKeys_) {
        interceptedKeys_ = std::move(keys);
        backend_->setInterceptedKeys(interceptedKeys_);
    }
}

} // namespace vexlin
