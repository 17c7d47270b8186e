#pragma once

#include "foundation/ObserverList.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "preferences/AppPreferences.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

class UserDefaults;

// ---------------------------------------------------------------------------
// The key-value backend of the preferences store.
class AppPreferencesStorage {
public:
    virtual ~AppPreferencesStorage() = default;

    virtual std::optional<PropertyListValue> object(const QString& key) const = 0;
    // The stored string; nothing when no string is stored.
    virtual std::optional<QString> string(const QString& key) const = 0;
    // The stored integer; 0 when no integer is stored.
    virtual int64_t integer(const QString& key) const = 0;
    // Stores a value; a failure says why the store could not keep it.
    virtual DefaultsWriteResult set(const PropertyListValue& value, const QString& key) = 0;
};

// The storage of the running program: a user defaults store.
class UserDefaultsAppPreferencesStorage final : public AppPreferencesStorage {
public:
    explicit UserDefaultsAppPreferencesStorage(std::shared_ptr<UserDefaults> defaults);

    std::optional<PropertyListValue> object(const QString& key) const override;
    std::optional<QString> string(const QString& key) const override;
    int64_t integer(const QString& key) const override;
    DefaultsWriteResult set(const PropertyListValue& value, const QString& key) override;

private:
    std::shared_ptr<UserDefaults> defaults_;
};

// The preferences in the user defaults store. Reads always go to the
// storage; a write stores only a value that differs from the effective one
// and then tells every observer. Building the store migrates the HUD size
// from the older scale.
class AppPreferencesStore final : public AppPreferencesProviding {
public:
    using MigrationFailureReporter = std::function<void(const QString& message)>;

    static inline const QString kWindowPlacementKey = QStringLiteral("settings.windowPlacement");
    static inline const QString kHUDSizeKey = QStringLiteral("settings.hudSize");
    static inline const QString kHUDSizeVersionKey = QStringLiteral("settings.hudSize.version");
    static inline const QString kActivationModifierKey = QStringLiteral("settings.activationModifier");
    static inline const QString kHUDActivationGestureKey = QStringLiteral("settings.hudActivationGesture");
    static inline const QString kHUDThemeKey = QStringLiteral("settings.hudTheme");
    static inline const QString kHUDOpacityKey = QStringLiteral("settings.hudOpacity");
    static inline const QString kShortcutAnimationEnabledKey = QStringLiteral("settings.shortcutAnimation.enabled");
    static inline const QString kShortcutAnimationDisplayKey = QStringLiteral("settings.shortcutAnimation.display");
    static inline const QString kShortcutHidesFrontmostApplicationKey
        = QStringLiteral("settings.shortcutHidesFrontmostApplication");

    // The scale "settings.hudSize" is expressed in since the migration.
    static constexpr int64_t kCurrentHUDSizeVersion = 2;

    // Logs the message at error level in the Preferences category.
    static void logMigrationFailure(const QString& message);

    static std::shared_ptr<AppPreferencesStore> create(
        std::shared_ptr<AppPreferencesStorage> storage, MigrationFailureReporter migrationFailureReporter = {});

    AppPreferencesStore(const AppPreferencesStore&) = delete;
    AppPreferencesStore& operator=(const AppPreferencesStore&) = delete;

    WindowPlacementPreference windowPlacement() const override;
    void setWindowPlacement(WindowPlacementPreference value) override;
    HUDSizePreference hudSize() const override;
    void setHudSize(HUDSizePreference value) override;
    ActivationModifierPreference activationModifier() const override;
    void setActivationModifier(ActivationModifierPreference value) override;
    HUDActivationGesturePreference hudActivationGesture() const override;
    void setHudActivationGesture(HUDActivationGesturePreference value) override;
    HUDThemePreference hudTheme() const override;
    void setHudTheme(HUDThemePreference value) override;
    HUDOpacityPreference hudOpacity() const override;
    void setHudOpacity(HUDOpacityPreference value) override;
    bool shortcutAnimationEnabled() const override;
    void setShortcutAnimationEnabled(bool value) override;
    ShortcutAnimationDisplayPreference shortcutAnimationDisplay() const override;
    void setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference value) override;
    bool shortcutHidesFrontmostApplication() const override;
    void setShortcutHidesFrontmostApplication(bool value) override;

    AppPreferenceObservationPtr observe(AppPreferenceChangeHandler handler) override;

    // Another program changed stored values (the composition root passes on
    // what the defaults store took in): every preference among them whose
    // effective value changed is announced, once, with its new value.
    void takeOutsideChanges(const std::vector<DefaultsChange>& changes);

    // A stored Boolean, or the default for anything else (an integer 0 or 1
    // included).
    bool storedBool(const QString& key, bool defaultValue) const;
    // A stored integer that is one of the five opacities, or the default for
    // anything else (a real such as 80.0, a string, a Boolean included).
    HUDOpacityPreference storedOpacity(const QString& key, HUDOpacityPreference defaultValue) const;

    // Brings a size stored in the older scale (version 0 or 1) to the current one.
    void migrateHUDSizeIfNeeded();
    // Stores the size and the current version, checking both by reading them
    // back. On failure the size is kept in memory for this run and the
    // failure reported; returns whether both were stored.
    bool persistMigratedHUDSize(HUDSizePreference size, int64_t previousVersion);

private:
    AppPreferencesStore(std::shared_ptr<AppPreferencesStorage> storage, MigrationFailureReporter reporter);

    template <typename Preference> Preference storedPreference(const QString& key) const;
    template <typename Preference>
    void writePreference(const QString& key, Preference value, AppPreferenceChange (*change)(Preference));
    void writeBool(const QString& key, bool value, bool defaultValue, AppPreferenceChange (*change)(bool));
    bool store(const PropertyListValue& value, const QString& key);
    void announce(const AppPreferenceChange& change);

    std::shared_ptr<AppPreferencesStorage> storage_;
    MigrationFailureReporter migrationFailureReporter_;
    std::optional<HUDSizePreference> migratedHUDSizeFallback_;
    ObserverList<const AppPreferenceChange&> observers_;
};

} // namespace vexlin
