#pragma once

// Hiding the frontmost application when the user presses its own shortcut.
//
// The rule the shortcut paths apply before they switch: when the preference
// shortcutHidesFrontmostApplication is on and the frontmost application's
// bundle identifier equals the mapping's exactly (letter case included), the
// press hides instead: no shortcut animation, no switch command, nothing
// counted. Keys routed by the visible HUD always switch.

#include "catalog/KeyboardMappings.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vexlin {

// Whether the frontmost application, by the bundle identifier it has, is the
// mapping's: equal exactly, letter case included. One without an identifier
// never is.
bool isFrontmostApplication(const AppMapping& mapping, const std::optional<QString>& frontmostBundleIdentifier);

// The hide rule for a shortcut ready to switch: true when it hides the
// mapping's application instead. The preference comes first; the frontmost
// application is asked only when it is on, since asking may wait for the
// desktop while the keyboard waits for the press.
bool shortcutHidesFrontmostApplication(const AppMapping& mapping, bool hidesFrontmostApplication,
    const std::function<std::optional<QString>()>& frontmostBundleIdentifier);

// Which application is in front. Read at each press, never cached. Main thread.
class FrontmostApplicationProviding {
public:
    virtual ~FrontmostApplicationProviding() = default;

    // Nothing when no application is in front or it has no bundle identifier.
    virtual std::optional<QString> frontmostBundleIdentifier() = 0;
};

// A fixed answer, for builders given no provider.
class InertFrontmostApplicationProvider final : public FrontmostApplicationProviding {
public:
    explicit InertFrontmostApplicationProvider(std::optional<QString> frontmostBundleIdentifier = std::nullopt)
        : frontmostBundleIdentifier_(std::move(frontmostBundleIdentifier))
    {
    }

    std::optional<QString> frontmostBundleIdentifier() override { return frontmostBundleIdentifier_; }

private:
    std::optional<QString> frontmostBundleIdentifier_;
};

// An application that can be asked to hide. Main thread.
class HidableApplication {
public:
    virtual ~HidableApplication() = default;

    virtual std::optional<QString> bundleIdentifier() const = 0;
    // True when the desktop accepted the request.
    virtual bool hide() = 0;
};

// Hides the frontmost application when it is the one a mapping names. Main thread.
class AppHiding {
public:
    virtual ~AppHiding() = default;

    // True when a hide was requested and accepted.
    virtual bool hideIfFrontmost(const AppMapping& mapping) = 0;
};

// Hides nothing; remembers what it was asked to hide.
class InertAppHider final : public AppHiding {
public:
    bool hideIfFrontmost(const AppMapping& mapping) override
    {
        hiddenMappings.push_back(mapping);
        return false;
    }

    std::vector<AppMapping> hiddenMappings;
};

} // namespace vexlin
