/*
 * Declares the app's preference values and how each converts to and from its stored raw form, the
 * change record observers receive, and the interface through which components read, write and
 * observe preferences. Each enumeration has a constexpr PreferenceTable specialisation.
 * PreferenceTraits derives the case list and the raw value type from that table, and checks at
 * compile time that the rows follow the enumeration's order, which lets rawValue index the table
 * directly while fromRaw scans it. AppPreferenceChange carries one preference tag and its new
 * value in a variant, built only through named factories that keep tag and value type matched.
 */
#pragma once

#include "foundation/ObservationToken.h"

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vexlin {

// ---------------------------------------------------------------------------
// The preference values. Each is stored as its raw value. One table per type
// lists its cases in order with their raw values, and its default; the case
// list (PreferenceTraits::allCases), rawValue() and fromRaw<T>() (exact
// match only: anything else is no value) are derived from it.

enum class WindowPlacementPreference { mainDisplay, displayUnderMouse };
// Enumerator order is also row order in the table below: PreferenceTraits rejects at compile time
// a table whose nth row is not the nth enumerator, so a new case needs its row at the same
// position.
enum class HUDSizePreference { small, standard, large };
enum class ActivationModifierPreference { option, control };
enum class HUDActivationGesturePreference { doubleTap, longPress, both };
enum class HUDThemePreference { light, dark, system };
enum class HUDOpacityPreference { sixty, seventy, eighty, ninety, oneHundred };
enum class ShortcutAnimationDisplayPreference { mainDisplay, displayUnderMouse };

// One case and its raw value: an ASCII name, or an integer for the opacity.
template <typename Preference, typename Raw> struct PreferenceCase {
    Preference value;
    // The type of this member decides PreferenceTraits::isNamed: std::string_view rows give
    // QString raw values, int rows give int.
    Raw raw;
};

// Only declared, never defined in general, so a type without a specialisation has no cases and
// fails PreferenceEnumeration.
template <typename Preference> struct PreferenceTable;

template <> struct PreferenceTable<WindowPlacementPreference> {
    static constexpr std::array<PreferenceCase<WindowPlacementPreference, std::string_view>, 2> cases{{
        {WindowPlacementPreference::mainDisplay, "mainDisplay"},
        {WindowPlacementPreference::displayUnderMouse, "displayUnderMouse"},
    }};
    // The default is what the readers return when nothing recognisable is stored under the key.
    static constexpr WindowPlacementPreference defaultValue = WindowPlacementPreference::mainDisplay;
};

template <> struct PreferenceTable<HUDSizePreference> {
    static constexpr std::array<PreferenceCase<HUDSizePreference, std::string_view>, 3> cases{{
        {HUDSizePreference::small, "small"},
        {HUDSizePreference::standard, "standard"},
        {HUDSizePreference::large, "large"},
    }};
    static constexpr HUDSizePreference defaultValue = HUDSizePreference::standard;
};

template <> struct PreferenceTable<ActivationModifierPreference> {
    static constexpr std::array<PreferenceCase<ActivationModifierPreference, std::string_view>, 2> cases{{
        {ActivationModifierPreference::option, "option"},
        {ActivationModifierPreference::control, "control"},
    }};
    static constexpr ActivationModifierPreference defaultValue = ActivationModifierPreference::option;
};

template <> struct PreferenceTable<HUDActivationGesturePreference> {
    static constexpr std::array<PreferenceCase<HUDActivationGesturePreference, std::string_view>, 3> cases{{
        {HUDActivationGesturePreference::doubleTap, "doubleTap"},
        {HUDActivationGesturePreference::longPress, "longPress"},
        {HUDActivationGesturePreference::both, "both"},
    }};
    static constexpr HUDActivationGesturePreference defaultValue = HUDActivationGesturePreference::both;
};

template <> struct PreferenceTable<HUDThemePreference> {
    static constexpr std::array<PreferenceCase<HUDThemePreference, std::string_view>, 3> cases{{
        {HUDThemePreference::light, "light"},
        {HUDThemePreference::dark, "dark"},
        {HUDThemePreference::system, "system"},
    }};
    static constexpr HUDThemePreference defaultValue = HUDThemePreference::system;
};

template <> struct PreferenceTable<HUDOpacityPreference> {
    // The raw values are percentages; they are the only integer-valued table, so opacity is the
    // one preference not stored as a name.
    static constexpr std::array<PreferenceCase<HUDOpacityPreference, int>, 5> cases{{
        {HUDOpacityPreference::sixty, 60},
        {HUDOpacityPreference::seventy, 70},
        {HUDOpacityPreference::eighty, 80},
        {HUDOpacityPreference::ninety, 90},
        {HUDOpacityPreference::oneHundred, 100},
    }};
    static constexpr HUDOpacityPreference defaultValue = HUDOpacityPreference::oneHundred;
};

template <> struct PreferenceTable<ShortcutAnimationDisplayPreference> {
    static constexpr std::array<PreferenceCase<ShortcutAnimationDisplayPreference, std::string_view>, 2> cases{{
        {ShortcutAnimationDisplayPreference::mainDisplay, "mainDisplay"},
        {ShortcutAnimationDisplayPreference::displayUnderMouse, "displayUnderMouse"},
    }};
    static constexpr ShortcutAnimationDisplayPreference defaultValue = ShortcutAnimationDisplayPreference::mainDisplay;
};

// Satisfied by any type with a PreferenceTable specialisation that has a cases member; it gates
// PreferenceTraits, rawValue and fromRaw.
template <typename Preference>
concept PreferenceEnumeration = requires
{
    PreferenceTable<Preference>::cases;
};

// What the code reads of a table: the raw value type (QString for names),
// the cases in order and the default.
template <PreferenceEnumeration Preference> struct PreferenceTraits {
    using Table = PreferenceTable<Preference>;
    // Read from the first row's raw member: false for HUDOpacityPreference (int), true for every
    // table of std::string_view names.
    static constexpr bool isNamed
        = std::is_same_v<std::remove_cvref_t<decltype(Table::cases[0].raw)>, std::string_view>;
    using RawValue = std::conditional_t<isNamed, QString, int>;

    // Copies the value column at compile time; for HUDSizePreference it yields {small, standard,
    // large}.
    static constexpr std::array<Preference, Table::cases.size()> allCases = [] {
        std::array<Preference, Table::cases.size()> all{};
        for (size_t index = 0; index < all.size(); ++index) {
            all[index] = Table::cases[index].value;
        }
        return all;
    }();
    static constexpr Preference defaultValue = Table::defaultValue;

    // Every case once, in declaration order, so a case finds its row by index.
    static_assert([] {
        for (size_t index = 0; index < Table::cases.size(); ++index) {
            // Compares the enumerator's underlying value with its row index; e.g.
            // HUDThemePreference::system is 2 and must be in row 2.
            if (static_cast<size_t>(Table::cases[index].value) != index) {
                return false;
            }
        }
        return true;
    }());
};

template <PreferenceEnumeration Preference> typename PreferenceTraits<Preference>::RawValue rawValue(Preference value)
{
    // Indexing by the enumerator's underlying value, without a search, holds because of the
    // row-order check in PreferenceTraits.
    const auto raw = PreferenceTable<Preference>::cases[static_cast<size_t>(value)].raw;
    if constexpr (PreferenceTraits<Preference>::isNamed) {
        // The table names are ASCII, so decoding them as Latin-1 reproduces them exactly;
        // rawValue(HUDSizePreference::large) is "large".
        return QLatin1StringView(raw.data(), static_cast<qsizetype>(raw.size()));
    } else {
        return raw;
    }
}

// The case whose raw value is exactly `raw` (case-sensitive), or nothing.
template <PreferenceEnumeration Preference>
std::optional<Preference> fromRaw(const typename PreferenceTraits<Preference>::RawValue& raw)
{
    // A linear scan over the rows: fromRaw<HUDSizePreference>("Large") and
    // fromRaw<HUDOpacityPreference>(75) both give nothing.
    for (const auto& row : PreferenceTable<Preference>::cases) {
        if constexpr (PreferenceTraits<Preference>::isNamed) {
            if (raw == QLatin1StringView(row.raw.data(), static_cast<qsizetype>(row.raw.size()))) {
                return row.value;
            }
        } else if (raw == row.raw) {
            return row.value;
        }
    }
    return std::nullopt;
}

// The modifier's name as a PC keyboard prints it on the key and key
// combinations are written with it ("Alt", "Ctrl"); a fixed word, never
// translated. The stored value stays "option" or "control".
QString activationModifierName(ActivationModifierPreference modifier);
// The modifier with a key, written as every key combination is ("Alt+1",
// "Ctrl+E"; platform/KeyCombination.h).
QString activationShortcutText(ActivationModifierPreference modifier, const QString& key);

// ---------------------------------------------------------------------------
// One changed preference with its new value.
class AppPreferenceChange {
public:
    // The nine preferences. Two of them are Booleans that share the variant's bool alternative, so
    // only this tag tells them apart.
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

    // Each factory pairs its tag with the matching variant alternative; with the constructor
    // private, these are the only way to build a change.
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
    // Both Boolean preferences hold bool in the variant, so it is the tag check in valueOf that
    // keeps one from answering for the other.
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

    // Compares both tag and value: two changes are equal only when they name the same preference
    // and carry the same new value.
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

    // std::get cannot meet the wrong alternative here, since every factory stores the type its
    // tag's accessor asks for.
    template <typename T> std::optional<T> valueOf(Preference wanted) const
    {
        if (preference_ != wanted) {
            return std::nullopt;
        }
        return std::get<T>(value_);
    }

    // Which preference changed; it selects the accessor that answers.
    Preference preference_;
    // The new value; its alternative follows from preference_.
    Value value_;
};

// Ends one preference observation: cancelled explicitly or by releasing the
// last reference, once.
using AppPreferenceObservation = ObservationToken;
using AppPreferenceObservationPtr = std::shared_ptr<AppPreferenceObservation>;

using AppPreferenceChangeHandler = std::function<void(const AppPreferenceChange&)>;

// ---------------------------------------------------------------------------
// What every component holds: the nine preferences, typed, with their
// defaults, and an observation of their changes.
class AppPreferencesProviding {
public:
    // Virtual so an implementation can be destroyed through this interface.
    virtual ~AppPreferencesProviding() = default;

    // Each getter and setter pair covers one preference; the getters return a value of the
    // enumeration, never a missing one.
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

} // namespace vexlin
