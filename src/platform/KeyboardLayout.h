#pragma once

#include "foundation/ObservationToken.h"
#include "platform/KeyPosition.h"

#include <QString>

#include <functional>
#include <optional>

namespace vexlin::platform {

// The user's current keyboard layout.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // The text the key types in the current layout and group when pressed
    // without modifiers; nothing for a dead key, an unknown key or when the
    // layout cannot be read. Asked afresh on every call.
    virtual std::optional<QString> text(KeyPosition key) = 0;

    // Told after the layout changed (another layout, another group, a new
    // keyboard), once text() answers for the new one.
    virtual ObservationTokenPtr observeChanges(std::function<void()> changed) = 0;
};

// No keyboard layout to read: every key falls back to the fixed tables.
class InertKeyboardLayout final : public KeyboardLayout {
public:
    std::optional<QString> text(KeyPosition) override { return std::nullopt; }
    ObservationTokenPtr observeChanges(std::function<void()>) override { return ObservationToken::make({}); }
};

} // namespace vexlin::platform
