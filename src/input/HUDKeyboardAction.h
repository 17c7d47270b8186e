#pragma once

// What a routed key asks the keyboard HUD to do. The event tap decides, the
// HUD performs.

#include "catalog/KeyboardMappings.h"
#include "input/HUDKey.h"

#include <QChar>

#include <variant>

namespace vexlin {

// Why a Dock digit cannot be switched to: the position has no usable entry,
// or its application is ambiguous or missing.
class HUDNumericMappingProblem {
public:
    enum class Kind { unavailable, unresolved };

    static HUDNumericMappingProblem unavailable(NumberMappingProblem problem)
    {
        return HUDNumericMappingProblem(std::move(problem));
    }
    static HUDNumericMappingProblem unresolved(ApplicationResolutionProblem problem)
    {
        return HUDNumericMappingProblem(std::move(problem));
    }

    Kind kind() const
    {
        return std::holds_alternative<NumberMappingProblem>(value_) ? Kind::unavailable : Kind::unresolved;
    }
    // Set for unavailable positions only.
    const NumberMappingProblem* numberProblem() const { return std::get_if<NumberMappingProblem>(&value_); }
    // Set for unresolved applications only.
    const ApplicationResolutionProblem* resolutionProblem() const
    {
        return std::get_if<ApplicationResolutionProblem>(&value_);
    }

    friend bool operator==(const HUDNumericMappingProblem&, const HUDNumericMappingProblem&) = default;

private:
    explicit HUDNumericMappingProblem(NumberMappingProblem problem)
        : value_(std::move(problem))
    {
    }
    explicit HUDNumericMappingProblem(ApplicationResolutionProblem problem)
        : value_(std::move(problem))
    {
    }

    std::variant<NumberMappingProblem, ApplicationResolutionProblem> value_;
};

class HUDKeyboardAction {
public:
    // Switch to the mapping's application; `key` is the HUD key that asked.
    struct Execute {
        AppMapping mapping;
        HUDKey key;
        friend bool operator==(const Execute&, const Execute&) = default;
    };
    // Hide the mapping's application (only decided with the HUD hidden).
    struct HideApplication {
        AppMapping mapping;
        friend bool operator==(const HideApplication&, const HideApplication&) = default;
    };
    // Explain why a Dock position cannot be used.
    struct OpenNumericInfo {
        int position = 0;
        HUDNumericMappingProblem problem;
        friend bool operator==(const OpenNumericInfo&, const OpenNumericInfo&) = default;
    };
    // Open the mapping editor on a letter whose application cannot be resolved.
    struct OpenLetterEditor {
        QChar letter;
        ApplicationResolutionProblem problem;
        friend bool operator==(const OpenLetterEditor&, const OpenLetterEditor&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    // Close the HUD.
    struct Dismiss {
        friend bool operator==(const Dismiss&, const Dismiss&) = default;
    };
    // Close the HUD and open Settings on the shortcut settings.
    struct OpenSettings {
        friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
    };

    using Value
        = std::variant<Execute, HideApplication, OpenNumericInfo, OpenLetterEditor, None, Dismiss, OpenSettings>;

    static HUDKeyboardAction execute(AppMapping mapping, HUDKey key)
    {
        return HUDKeyboardAction(Execute{std::move(mapping), key});
    }
    static HUDKeyboardAction hideApplication(AppMapping mapping)
    {
        return HUDKeyboardAction(HideApplication{std::move(mapping)});
    }
    static HUDKeyboardAction openNumericInfo(int position, HUDNumericMappingProblem problem)
    {
        return HUDKeyboardAction(OpenNumericInfo{position, std::move(problem)});
    }
    static HUDKeyboardAction openLetterEditor(QChar letter, ApplicationResolutionProblem problem)
    {
        return HUDKeyboardAction(OpenLetterEditor{letter, std::move(problem)});
    }
    static HUDKeyboardAction none() { return HUDKeyboardAction(None{}); }
    static HUDKeyboardAction dismiss() { return HUDKeyboardAction(Dismiss{}); }
    static HUDKeyboardAction openSettings() { return HUDKeyboardAction(OpenSettings{}); }

    const Value& value() const { return value_; }
    // The payload when the action is of that case, else null:
    // `if (const auto* execute = action.as<HUDKeyboardAction::Execute>())`.
    template <typename Case> const Case* as() const { return std::get_if<Case>(&value_); }
    template <typename Case> bool is() const { return std::holds_alternative<Case>(value_); }
    bool isNone() const { return is<None>(); }

    // For logs and test output: "execute(letter:S|com.example.App, letter S)".
    QString description() const;

    friend bool operator==(const HUDKeyboardAction&, const HUDKeyboardAction&) = default;

private:
    explicit HUDKeyboardAction(Value value)
        : value_(std::move(value))
    {
    }

    Value value_;
};

} // namespace vexlin
