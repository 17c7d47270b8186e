#pragma once

#include "catalog/ApplicationIconProviding.h"
#include "catalog/KeyboardMappings.h"
#include "catalog/RunningApplicationMonitor.h"
#include "foundation/ObservationToken.h"
#include "preferences/AppPreferences.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vexlin {

// The icons the HUD draws, by the whole mapping: the same application bound
// to a digit and a letter has two entries.
using KeyboardHUDIcons = std::unordered_map<AppMapping, QImage>;

// What the HUD shows: the mappings, which applications run, and the icons
// that were already in memory when the cache was made.
struct KeyboardHUDMappingCache {
    KeyboardMappingSnapshot snapshot;
    RunningBundleIdentifierSet runningBundleIdentifiers;
    KeyboardHUDIcons icons;

    // The empty snapshot, no running applications, no icons; one shared value.
    static const KeyboardHUDMappingCache& empty();
};

enum class KeyboardHUDContentAnimationPhase { visible, fadingOut, fadingIn };

// The distinct mappings of a snapshot: the mapped digits 1–9, then the
// letters in order, each whole value once.
std::vector<AppMapping> distinctMappingsInKeyOrder(const KeyboardMappingSnapshot& snapshot);

// Two icon sets are equal when they hold the same mappings with the very same
// images (not merely equal pixels).
bool sameIcons(const KeyboardHUDIcons& a, const KeyboardHUDIcons& b);

// The state behind the keyboard view. The HUD controller writes it, the panel
// forwards clicks into its callbacks, the view reads it and redraws when it
// is told of a change. Main thread only.
class KeyboardHUDViewModel {
public:
    enum class Property { current, hudSize, hudTheme, contentAnimationPhase };

    KeyboardHUDViewModel(HUDSizePreference hudSize, HUDThemePreference hudTheme);

    KeyboardHUDViewModel(const KeyboardHUDViewModel&) = delete;
    KeyboardHUDViewModel& operator=(const KeyboardHUDViewModel&) = delete;

    const KeyboardHUDMappingCache& current() const { return current_; }
    // Every write publishes a change, also of an equal value.
    void setCurrent(KeyboardHUDMappingCache cache);

    HUDSizePreference hudSize() const { return hudSize_; }
    // The scale the keyboard is drawn at: the size's own (1.0, 1.25, 1.5),
    // or less where the screen is too small for it.
    double scale() const { return scale_; }
    // The size at its own scale.
    void setHudSize(HUDSizePreference size);
    // The size drawn at another scale (fitted to a screen).
    void setHudSize(HUDSizePreference size, double scale);
    HUDThemePreference hudTheme() const { return hudTheme_; }
    void setHudTheme(HUDThemePreference theme);
    KeyboardHUDContentAnimationPhase contentAnimationPhase() const { return contentAnimationPhase_; }
    void setContentAnimationPhase(KeyboardHUDContentAnimationPhase phase);

    // "Open Vexlin Settings", looked up once per process.
    const QString& settingsAccessibilityLabel() const;

    // Replaces `current` with the snapshot, the running set and the icons
    // the provider already holds for the snapshot's mappings.
    void rebuild(const KeyboardMappingSnapshot& snapshot, const RunningBundleIdentifierSet& runningBundleIdentifiers,
        KeyboardHUDIconProviding& iconProvider);
    // The same, but publishes nothing when the snapshot, the running set and
    // the icons are those already current: the keys keep what they show.
    void rebuildIfChanged(const KeyboardMappingSnapshot& snapshot,
        const RunningBundleIdentifierSet& runningBundleIdentifiers, KeyboardHUDIconProviding& iconProvider);
    // Re-reads the icons of the current snapshot; publishes only when they differ.
    void refreshIcons(KeyboardHUDIconProviding& iconProvider);

    // The Dock entry of a position in the current snapshot.
    std::optional<NumberMappingEntry> numberEntry(int position) const;

    // Observers hear of every published change with the property it touched.
    MappingObservationTokenPtr observe(std::function<void(Property)> observer);

    std::function<void(QChar)> onLetterClicked = [](QChar) {};
    std::function<void(int)> onNumberClicked = [](int) {};
    std::function<void()> onSettingsClicked = [] {};

private:
    void publish(Property property);
    static KeyboardHUDIcons iconsFor(const KeyboardMappingSnapshot& snapshot, KeyboardHUDIconProviding& iconProvider);

    KeyboardHUDMappingCache current_;
    HUDSizePreference hudSize_;
    double scale_;
    HUDThemePreference hudTheme_;
    KeyboardHUDContentAnimationPhase contentAnimationPhase_ = KeyboardHUDContentAnimationPhase::visible;
    struct Observers {
        std::map<uint64_t, std::function<void(Property)>> byId;
        uint64_t nextId = 0;
    };
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

} // namespace vexlin
