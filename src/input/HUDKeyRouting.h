#pragma once

// The rules with which the keyboard event tap turns a key-down into a HUD
// request: digits, letters and Escape while the HUD is visible, the
// modifier-plus-letter shortcuts while it is hidden.

#include "catalog/KeyboardMappings.h"
#include "input/HUDKey.h"
#include "input/HUDKeyboardAction.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <variant>

namespace vexlin {

enum class HUDKeyboardEventDisposition {
    forward, // the key continues to the focused application
    consume, // the key is swallowed
};

struct HUDKeyboardEventDecision {
    HUDKeyboardEventDisposition disposition = HUDKeyboardEventDisposition::forward;
    HUDKeyboardAction action = HUDKeyboardAction::none();

    // (forward, none), built once.
    static const HUDKeyboardEventDecision& passThrough();

    friend bool operator==(const HUDKeyboardEventDecision&, const HUDKeyboardEventDecision&) = default;
};

// A digit's route: its mapping, or why it cannot be switched to.
class HUDNumericRoutingEntry {
public:
    static HUDNumericRoutingEntry available(AppMapping mapping) { return HUDNumericRoutingEntry(std::move(mapping)); }
    static HUDNumericRoutingEntry problem(HUDNumericMappingProblem problem)
    {
        return HUDNumericRoutingEntry(std::move(problem));
    }

    const AppMapping* mapping() const { return std::get_if<AppMapping>(&value_); }
    const HUDNumericMappingProblem* problemValue() const { return std::get_if<HUDNumericMappingProblem>(&value_); }

    friend bool operator==(const HUDNumericRoutingEntry&, const HUDNumericRoutingEntry&) = default;

private:
    explicit HUDNumericRoutingEntry(AppMapping mapping)
        : value_(std::move(mapping))
    {
    }
    explicit HUDNumericRoutingEntry(HUDNumericMappingProblem problem)
        : value_(std::move(problem))
    {
    }

    std::variant<AppMapping, HUDNumericMappingProblem> value_;
};

// A letter's route: its resolved mapping, or the mapping with its problem.
class HUDLetterRoutingEntry {
public:
    static HUDLetterRoutingEntry available(AppMapping mapping)
    {
        return HUDLetterRoutingEntry(std::move(mapping), std::nullopt);
    }
    static HUDLetterRoutingEntry unresolved(AppMapping mapping, ApplicationResolutionProblem problem)
    {
        return HUDLetterRoutingEntry(std::move(mapping), std::move(problem));
    }

    const AppMapping& mapping() const { return mapping_; }
    bool isAvailable() const { return !problem_; }
    // Set for unresolved letters only.
    const ApplicationResolutionProblem* problem() const { return problem_ ? &*problem_ : nullptr; }

    friend bool operator==(const HUDLetterRoutingEntry&, const HUDLetterRoutingEntry&) = default;

private:
    HUDLetterRoutingEntry(AppMapping mapping, std::optional<ApplicationResolutionProblem> problem)
        : mapping_(std::move(mapping))
        , problem_(std::move(problem))
    {
    }

    AppMapping mapping_;
    std::optional<ApplicationResolutionProblem> problem_;
};

using HUDLetterRoutes = std::unordered_map<QChar, HUDLetterRoutingEntry>;

struct HUDKeyRoutingTable {
    // Digits 1–9 at indexes 0–8; every digit has an entry.
    std::array<std::optional<HUDNumericRoutingEntry>, 9> numbers;
    // One entry per letter mapping of the snapshot.
    HUDLetterRoutes letters;

    // The entry of digit 1–9, or null for any other number.
    const HUDNumericRoutingEntry* number(int digit) const;
};

HUDKeyRoutingTable makeHUDRoutingTable(const KeyboardMappingSnapshot& snapshot);

// A letter's decision: unknown letters pass through, resolved ones execute,
// unresolved ones open the editor.
HUDKeyboardEventDecision letterDecision(QChar letter, const HUDLetterRoutes& letters);

// Every key-down while the HUD is visible; no modifier is tested.
HUDKeyboardEventDecision visibleHUDDecision(const HUDKey& key, const HUDKeyRoutingTable& table);

// A key-down made while the activation modifier alone is held and the HUD is
// hidden: only a letter with a usable application is swallowed, and it hides
// instead of switching when the hide preference is on and its application is
// frontmost.
// The preference and the frontmost application are read only for a letter
// that would switch.
struct HUDHideRuleInputs {
    std::function<bool()> hidesFrontmostApplication;
    std::function<std::optional<QString>()> frontmostBundleIdentifier;
};
HUDKeyboardEventDecision hiddenHUDDecision(
    const HUDKey& key, const HUDKeyRoutingTable& table, const HUDHideRuleInputs& hideRule);

} // namespace vexlin
