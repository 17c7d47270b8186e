#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/PropertyList.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace vexlin {

class UserDefaults;

// ---------------------------------------------------------------------------
// The preference values. Each is stored as its raw value; PreferenceTraits
// gives every type its cases in order and its default, rawValue() and
// fromRaw<T>() convert (exact match only: anything else is no value).

enum class WindowPlacementPreference { mainDisplay, displayUnderMouse };
enum class HUDSizePreference { small, standard, large };
enum class ActivationModifierPreference { option, control };
enum class HUDActivationGesturePreference { doubleTap, longPress, both };
enum class HUDThemePreference { light, dark, system };
enum class HUDOpacityPreference { sixty, seventy, eighty, ninety, oneHundred };
enum class ShortcutAnimationDisplayPreference { mainDisplay, displayUnderMouse };

QString rawValue(WindowPlacementPreference value);
QString rawValue(HUDSizePreference value);
QString rawValue(ActivationModifierPreference value);
QString rawValue(HUDActivationGesturePreference value);
QString rawValue(HUDThemePreference value);
int rawValue(HUDOpacityPreference value);
QString rawValue(ShortcutAnimationDisplayPreference value);

template <typename Preference> struct PreferenceTraits;

template <> struct PreferenceTraits<WindowPlacementPreference> {
    using RawValue = QString;
    static constexpr std::array allCases{
        WindowPlacementPreference::mainDisplay, WindowPlacementPreference::displayUnderMouse};
    static constexpr WindowPlacementPreference defaultValue = WindowPlacementPreference::mainDisplay;
};

template <> struct PreferenceTraits<HUDSizePreference> {
    using RawValue = QString;
    static constexpr std::array allCases{
        HUDSizePreference::small, HUDSizePreference::standard, HUDSizePreference::large};
    static constexpr HUDSizePreference defaultValue = HUDSizePreference::standard;
};

template <> struct PreferenceTraits<ActivationModifierPreference> {
    using RawValue = QString;
    static constexpr std::array allCases{ActivationModifierPreference::option, ActivationModifierPreference::control};
    static constexpr ActivationModifierPreference defaultValue = ActivationModifierPreference::option;
};

template <> struct PreferenceTraits<HUDActivationGesturePreference> {
    using RawValue = QString;
    static constexpr std::array allCases{HUDActivationGesturePreference::doubleTap,
        HUDActivationGesturePreference::longPress, HUDActivationGesturePreference::both};
    static constexpr HUDActivationGesturePreference defaultValue = HUDActivationGesturePreference::both;
};

template <> struct PreferenceTraits<HUDThemePreference> {
    using RawValue = QString;
    static constexpr std::array allCases{
        HUDThemePreference::light, HUDThemePreference::dark, HUDThemePreference::system};
    static constexpr HUDThemePreference defaultValue = HUDThemePreference::system;
};

template <> struct PreferenceTraits<HUDOpacityPreference> {
    using RawValue = int;
    static constexpr std::array allCases{HUDOpacityPreference::sixty, HUDOpacityPreference::seventy,
        HUDOpacityPreference::eighty, HUDOpacityPreference::ninety, HUDOpacityPreference::oneHundred};
    static constexpr HUDOpacityPreference defaultValue = HUDOpacityPreference::oneHundred;
};

template <> struct PreferenceTraits<ShortcutAnimationDisplayPreference> {
    using RawValue = QString;
    static constexpr std::array allCases{
        ShortcutAnimationDisplayPreference::mainDisplay, ShortcutAnimationDisplayPreference::displayUnderMouse};
    static constexpr ShortcutAnimationDisplayPreference defaultValue = ShortcutAnimationDisplayPreference::mainDisplay;
};

// The case whose raw value is exactly `raw` (case-sensitive), or nothing.
template <typename Preference>
std::optional<Preference> fromRaw(const typename PreferenceTraits<Preference>::RawValue& raw)
{
    for (const Preference candidate : PreferenceTraits<Preference>::allCases) {
        if (rawValue(candidate) == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// One changed preference with its new value.
class AppPreferenceChange {
public:
    enum class Preference {
        windowPlacement,
        hudSize,
        activationModifier,
        hudActivationGesture,
        hudTheme,
        hudOpacity,
        shortcutAnimationEnabled,
        shortcutAnimationDisplay,
        shortcutHidesFrontmostApplication,
    };

    static AppPreferenceChange windowPlacement(WindowPlacementPreference value)
    {
        return {Preference::windowPlacement, value};
    }
    static AppPreferenceChange hudSize(HUDSizePreference value) { return {Preference::hudSize, value}; }
    static AppPreferenceChange activationModifier(ActivationModifierPreference value)
    {
        return {Preference::activationModifier, value};
    }
    static AppPreferenceChange hudActivationGesture(HUDActivationGesturePreference value)
    {
        return {Preference::hudActivationGesture, value};
    }
    static AppPreferenceChange hudTheme(HUDThemePreference value) { return {Preference::hudTheme, value}; }
    static AppPreferenceChange hudOpacity(HUDOpacityPreference value) { return {Preference::hudOpacity, value}; }
    static AppPreferenceChange shortcutAnimationEnabled(bool value)
    {
        return {Preference::shortcutAnimationEnabled, value};
    }
    static AppPreferenceChange shortcutAnimationDisplay(ShortcutAnimationDisplayPreference value)
    {
        return {Preference::shortcutAnimationDisplay, value};
    }
    static AppPreferenceChange shortcutHidesFrontmostApplication(bool value)
    {
        return {Preference::shortcutHidesFrontmostApplication, value};
    }

    Preference preference() const { return preference_; }

    // The new value when this change is of that preference, else nothing.
    std::optional<WindowPlacementPreference> windowPlacement() const
    {
        return valueOf<WindowPlacementPreference>(Preference::windowPlacement);
    }
    std::optional<HUDSizePreference> hudSize() const { return valueOf<HUDSizePreference>(Preference::hudSize); }
    std::optional<ActivationModifierPreference> activationModifier() const
    {
        return valueOf<ActivationModifierPreference>(Preference::activationModifier);
    }
    std::optional<HUDActivationGesturePreference> hudActivationGesture() const
    {
        return valueOf<HUDActivationGesturePreference>(Preference::hudActivationGesture);
    }
    std::optional<HUDThemePreference> hudTheme() const { return valueOf<HUDThemePreference>(Preference::hudTheme); }
    std::optional<HUDOpacityPreference> hudOpacity() const
    {
        return valueOf<HUDOpacityPreference>(Preference::hudOpacity);
    }
    std::optional<bool> shortcutAnimationEnabled() const { return valueOf<bool>(Preference::shortcutAnimationEnabled); }
    std::optional<ShortcutAnimationDisplayPreference> shortcutAnimationDisplay() const
    {
        return valueOf<ShortcutAnimationDisplayPreference>(Preference::shortcutAnimationDisplay);
    }
    std::optional<bool> shortcutHidesFrontmostApplication() const
    {
        return valueOf<bool>(Preference::shortcutHidesFrontmostApplication);
    }

    // For logs and test output: "hudSize(large)".
    QString description() const;

    friend bool operator==(const AppPreferenceChange&, const AppPreferenceChange&) = default;

private:
    using Value = std::variant<WindowPlacementPreference, HUDSizePreference, ActivationModifierPreference,
        HUDActivationGesturePreference, HUDThemePreference, HUDOpacityPreference, bool,
        ShortcutAnimationDisplayPreference>;

    AppPreferenceChange(Preference preference, Value value)
        : preference_(preference)
        , value_(value)
    {
    }

    template <typename T> std::optional<T> valueOf(Preference wanted) const
    {
        if (preference_ != wanted) {
            return std::nullopt;
        }
        return std::get<T>(value_);
    }

    Preference preference_;
    Value value_;
};

// Ends one preference observation: cancelled explicitly or by releasing the
// last reference, once.
using AppPreferenceObservation = ObservationToken;
using AppPreferenceObservationPtr = std::shared_ptr<AppPreferenceObservation>;

using AppPreferenceChangeHandler = std::function<void(const AppPreferenceChange&)>;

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
    // Stores a value; false when the store could not keep it.
    [[nodiscard]] virtual bool set(const PropertyListValue& value, const QString& key) = 0;
};

// The storage of the running program: a user defaults store.
class UserDefaultsAppPreferencesStorage final : public AppPreferencesStorage {
public:
    explicit UserDefaultsAppPreferencesStorage(std::shared_ptr<UserDefaults> defaults);

    std::optional<PropertyListValue> object(const QString& key) const override;
    std::optional<QString> string(const QString& key) const override;
    int64_t integer(const QString& key) const override;
    [[nodiscard]] bool set(const PropertyListValue& value, const QString& key) override;

private:
    std::shared_ptr<UserDefaults> defaults_;
};

// ---------------------------------------------------------------------------
// What every component holds: the nine preferences, typed, with their
// defaults, and an observation of their changes.
class AppPreferencesProviding {
public:
    virtual ~AppPreferencesProviding() = default;

    virtual WindowPlacementPreference windowPlacement() const = 0;
    virtual void setWindowPlacement(WindowPlacementPreference value) = 0;
    virtual HUDSizePreference hudSize() const = 0;
    virtual void setHudSize(HUDSizePreference value) = 0;
    virtual ActivationModifierPreference activationModifier() const = 0;
    virtual void setActivationModifier(ActivationModifierPreference value) = 0;
    virtual HUDActivationGesturePreference hudActivationGesture() const = 0;
    virtual void setHudActivationGesture(HUDActivationGesturePreference value) = 0;
    virtual HUDThemePreference hudTheme() const = 0;
    virtual void setHudTheme(HUDThemePreference value) = 0;
    virtual HUDOpacityPreference hudOpacity() const = 0;
    virtual void setHudOpacity(HUDOpacityPreference value) = 0;
    virtual bool shortcutAnimationEnabled() const = 0;
    virtual void setShortcutAnimationEnabled(bool value) = 0;
    virtual ShortcutAnimationDisplayPreference shortcutAnimationDisplay() const = 0;
    virtual void setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference value) = 0;
    virtual bool shortcutHidesFrontmostApplication() const = 0;
    virtual void setShortcutHidesFrontmostApplication(bool value) = 0;

    // The handler is called once for every later change, inside the write
    // that made it; not at registration.
    virtual AppPreferenceObservationPtr observe(AppPreferenceChangeHandler handler) = 0;
};

// The preferences in the user defaults store. Reads always go to the
// storage; a write stores only a value that differs from the effective one
// and then tells every observer. Building the store migrates the HUD size
// from the older scale.
class AppPreferencesStore final : public AppPreferencesProviding,
                                  public std::enable_shared_from_this<AppPreferencesStore> {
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
    void removeObserver(uint64_t id);

    std::shared_ptr<AppPreferencesStorage> storage_;
    MigrationFailureReporter migrationFailureReporter_;
    std::optional<HUDSizePreference> migratedHUDSizeFallback_;
    std::map<uint64_t, AppPreferenceChangeHandler> observers_;
    uint64_t nextObserverId_ = 0;
};

} // namespace vexlin
