#pragma once

// The program's one global keyboard event tap: it feeds modifier changes to
// the gesture recognizer, swallows the keys the visible HUD uses, swallows
// the modifier-plus-letter shortcuts while the HUD is hidden, and reports
// what it cannot recover from.

#include "catalog/KeyboardMappings.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "input/ActivationGestureRecognizer.h"
#include "input/GlobalKeyboardEventTapFailure.h"
#include "input/HUDKeyRouting.h"
#include "input/KeyboardEventTranslator.h"
#include "input/SystemKeyboardEventTapBackend.h"
#include "input/VisibleHUDKeyRouting.h"
#include "preferences/AppPreferences.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vexlin {

class FrontmostApplicationProviding;
class HUDPresentationMeasuring;
class KeyboardHUDRouting;

namespace platform {
class KeyboardEventSource;
class KeyboardLayout;
class KeyboardState;
} // namespace platform

// The tap as the HUD feature controller and the lifecycle use it.
class KeyboardEventTapping {
public:
    virtual ~KeyboardEventTapping() = default;

    // A tap is installed.
    virtual bool isRunning() const = 0;
    // Installs the tap when none is; throws GlobalKeyboardEventTapError.
    virtual void start() = 0;
    // Removes the tap and forgets the key state.
    virtual void stop() = 0;
    // Idle in the program: the composition root sets the tap's onFailure itself.
    virtual void setOnFailure(std::function<void(GlobalKeyboardEventTapFailure)> onFailure) = 0;
};

class GlobalKeyboardEventTap final : public KeyboardEventTapping,
                                     public VisibleHUDKeyRouting,
                                     public std::enable_shared_from_this<GlobalKeyboardEventTap> {
public:
    // What the tap is made of; the builder below gives the production ones.
    struct Components {
        std::shared_ptr<KeyboardEventTapBackend> backend;
        std::shared_ptr<HUDKeyTranslating> keyTranslator;
        std::shared_ptr<ModifierKeyStateReading> keyStateReader;
        std::shared_ptr<ModifierLongPressScheduling> longPressScheduler;
        // The monotonic clock of the gestures.
        std::function<Milliseconds()> now;
        // The layout whose changes move the letters to other keys; none
        // keeps the keys where they are.
        std::shared_ptr<platform::KeyboardLayout> layout;
        // Where the HUD's actions that open a window go once the key has its
        // answer: the keyboard never waits for a window to be built. None
        // performs them at once.
        std::shared_ptr<MainQueue> queue = nullptr;
    };

    // The platform services the production tap runs on.
    struct Platform {
        std::shared_ptr<platform::KeyboardEventSource> events;
        std::shared_ptr<platform::KeyboardState> keyState;
        std::shared_ptr<platform::KeyboardLayout> layout;
        std::shared_ptr<MainQueue> queue;
    };

    // The event-tap builder: the tap, not started, over the platform. Without
    // a frontmost-application provider no application counts as frontmost.
    static std::shared_ptr<GlobalKeyboardEventTap> make(std::weak_ptr<KeyboardHUDRouting> hud,
        std::shared_ptr<KeyboardMappingProviding> mappings, std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<HUDPresentationMeasuring> metrics,
        std::shared_ptr<FrontmostApplicationProviding> frontmostApplications, const Platform& platform);

    static std::shared_ptr<GlobalKeyboardEventTap> create(std::weak_ptr<KeyboardHUDRouting> hud,
        std::shared_ptr<KeyboardMappingProviding> mappings, std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<HUDPresentationMeasuring> metrics,
        std::shared_ptr<FrontmostApplicationProviding> frontmostApplications, Components components);

    ~GlobalKeyboardEventTap() override;

    GlobalKeyboardEventTap(const GlobalKeyboardEventTap&) = delete;
    GlobalKeyboardEventTap& operator=(const GlobalKeyboardEventTap&) = delete;

    // Set by the composition root to the HUD feature controller's handler.
    std::function<void(GlobalKeyboardEventTapFailure)> onFailure;
    // Every recognised double-tap, and every long press that engages; the
    // composition root points both at the shortcut test.
    std::function<void(ActivationModifierPreference)> onSelectedModifierDoubleTap;
    std::function<void(ActivationModifierPreference)> onSelectedModifierLongPress;

    bool isRunning() const override { return backend_->isInstalled(); }
    void start() override;
    void stop() override;
    void setOnFailure(std::function<void(GlobalKeyboardEventTapFailure)> handler) override
    {
        onFailure = std::move(handler);
    }

    // The router, for every key event the tap delivers.
    platform::KeyboardEventDisposition handle(const platform::KeyboardEvent& event);
    // The backend's news that the tap was switched off: recovered from once
    // after a timeout, reported otherwise.
    void handleDisabled(KeyboardEventTapDisabling why);
    // Forgets swallowed keys and re-synchronises the gestures with the keys held now.
    void resetKeyState();
    // The HUD appeared or went by another way than a key (a click outside
    // it, a click on one of its keys): the keys swallowed follow at once.
    void hudVisibilityChanged();

    // A key that reached Vexlin by another way (a digit hot key) goes
    // through the visible HUD.
    bool routeThroughVisibleHUD(const HUDKey& key) override;

    void applyMappingSnapshot(const KeyboardMappingSnapshot& snapshot);
    void applyPreferenceChange(const AppPreferenceChange& change);

    // The keys the tap may swallow right now: with the HUD visible its
    // digits, mapped letters, Escape (with any modifiers) and Ctrl+comma;
    // with it hidden the activation modifier with each usable letter.
    std::vector<platform::InterceptedKey> interceptedKeys() const;
    std::vector<platform::InterceptedKey> interceptedKeys(bool hudVisible) const;

    // For tests: the keys whose key-down was swallowed and whose key-up is to come.
    const std::unordered_set<platform::KeyPosition>& consumedKeyCodes() const { return consumedKeyCodes_; }
    const ActivationGestureRecognizer& gestures() const { return *gestures_; }

private:
    GlobalKeyboardEventTap(std::weak_ptr<KeyboardHUDRouting> hud, std::shared_ptr<KeyboardMappingProviding> mappings,
        std::shared_ptr<AppPreferencesProviding> preferences, std::shared_ptr<HUDPresentationMeasuring> metrics,
        std::shared_ptr<FrontmostApplicationProviding> frontmostApplications, Components components);

    void installGestureCallbacks();
    void observe();
    platform::KeyboardEventDisposition handleKeyDown(const platform::KeyboardEvent& event);
    void recoverFromTimeout();
    void removeTapAndReport(GlobalKeyboardEventTapFailure failure);
    // Hands the backend the keys it may swallow when they may have changed:
    // the HUD appeared or went, a key was swallowed or released, the
    // mappings, the modifier or the layout changed. Called by KeysFollow
    // alone.
    void syncInterceptedKeys();
    // Marks a way into the tap (a key event, a gesture, the HUD's news, a
    // change of the mappings, the modifier or the layout, the start): the
    // keys follow what it changed once the outermost way in returns.
    class KeysFollow {
    public:
        explicit KeysFollow(GlobalKeyboardEventTap& tap);
        ~KeysFollow();
        KeysFollow(const KeysFollow&) = delete;
        KeysFollow& operator=(const KeysFollow&) = delete;

    private:
        GlobalKeyboardEventTap& tap_;
    };
    // The mappings, the modifier or the layout changed: which keys type the
    // mapped letters is worked out again.
    void mappedKeysChanged();
    // The keys of the HUD's state, without the swallowed ones, kept until the
    // mappings, the modifier or the layout change: a swallowed key changes
    // only its own row, so the key's path does not translate every key again.
    const std::vector<platform::InterceptedKey>& mappedKeys(bool hudVisible) const;
    // Hands the HUD an action: a window to open waits for the key's answer.
    void perform(KeyboardHUDRouting& hud, const HUDKeyboardAction& action);
    // Shows the HUD with its keys taken before it appears.
    void showHUD(KeyboardHUDRouting& hud);

    // A gesture that would show the HUD while another program holds the
    // keyboard (a screen locker, a password prompt) does nothing: the HUD
    // would show the user's programs over it.
    bool gestureRefused(bool hudVisible);
    void handleStickyToggle(ActivationModifierPreference modifier);
    void handleLongPressRecognized(ActivationModifierPreference modifier);
    void handleTransientOpen(ActivationModifierPreference modifier);
    void handleTransientClose();
    // Dismisses the HUD a double-tap showed while its second press is down.
    void dismissHUDShownByHeldTap();

    std::weak_ptr<KeyboardHUDRouting> hud_;
    std::shared_ptr<KeyboardEventTapBackend> backend_;
    std::shared_ptr<KeyboardMappingProviding> mappings_;
    KeyboardMappingSnapshot routingSnapshot_;
    // Built from routingSnapshot_ whenever it changes.
    HUDKeyRoutingTable routingTable_;
    MappingObservationTokenPtr mappingObservation_;
    std::shared_ptr<platform::KeyboardLayout> layout_;
    ObservationTokenPtr layoutObservation_;
    std::shared_ptr<HUDKeyTranslating> keyTranslator_;
    std::shared_ptr<AppPreferencesProviding> preferences_;
    std::shared_ptr<HUDPresentationMeasuring> metrics_;
    std::shared_ptr<FrontmostApplicationProviding> frontmostApplications_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<ActivationGestureRecognizer> gestures_;
    AppPreferenceObservationPtr preferenceObservation_;
    bool timeoutRetryPendingNormalEvent_ = false;
    std::unordered_set<platform::KeyPosition> consumedKeyCodes_;
    std::unordered_set<platform::KeyPosition> hiddenShortcutKeyCodes_;
    std::unordered_set<platform::KeyPosition> settingsShortcutKeyCodes_;
    bool interceptedKeysStale_ = true;
    // The long press just recognised was refused: its opening is, too.
    bool longPressRefused_ = false;
    // The HUD was shown by a double-tap whose second press of the modifier
    // is still down. A key that is no HUD key pressed with it makes that
    // press part of a shortcut of another program's (Alt, then Alt+F or
    // Alt+Tab), not a tap: the HUD it opened goes.
    bool hudShownByHeldTap_ = false;
    bool interceptedForVisibleHUD_ = false;
    // Ways into the tap under way (KeysFollow).
    int waysIn_ = 0;
    std::vector<platform::InterceptedKey> interceptedKeys_;
    // mappedKeys() of the hidden [0] and the visible [1] HUD, sorted.
    mutable std::array<std::optional<std::vector<platform::InterceptedKey>>, 2> mappedKeys_;
};

} // namespace vexlin
