#pragma once

// What the status menu shows: its rows, the icon's state and the status
// item's accessibility description, and what a row does when chosen.

#include "input/EventTapPermissionProviding.h"
#include "input/HUDHealth.h"
#include "input/OptionDigitHotKeyHealth.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlin {

// What a menu row does.
class MenuBarCommand {
public:
    // There is no command that opens a permission's settings: an X server
    // has no such settings, so the menu says what is missing instead.
    enum class Kind { toggleHUD, retryHUD, retryOptionDigits, showSettings, quit };

    static MenuBarCommand toggleHUD() { return MenuBarCommand(Kind::toggleHUD); }
    static MenuBarCommand retryHUD() { return MenuBarCommand(Kind::retryHUD); }
    static MenuBarCommand retryOptionDigits() { return MenuBarCommand(Kind::retryOptionDigits); }
    static MenuBarCommand showSettings() { return MenuBarCommand(Kind::showSettings); }
    static MenuBarCommand quit() { return MenuBarCommand(Kind::quit); }

    Kind kind() const { return kind_; }

    // For logs and test output: "toggleHUD".
    QString description() const;

    friend bool operator==(const MenuBarCommand&, const MenuBarCommand&) = default;

private:
    explicit MenuBarCommand(Kind kind)
        : kind_(kind)
    {
    }

    Kind kind_;
};

// One menu row: an information line (no command), a command, or a separator
// (empty title, no command).
struct MenuBarItemPresentation {
    QString title;
    std::optional<MenuBarCommand> command;
    bool isSeparator = false;

    static MenuBarItemPresentation line(QString title) { return {std::move(title), std::nullopt, false}; }
    static MenuBarItemPresentation item(QString title, MenuBarCommand command)
    {
        return {std::move(title), command, false};
    }
    static MenuBarItemPresentation separator() { return {QString(), std::nullopt, true}; }

    friend bool operator==(const MenuBarItemPresentation&, const MenuBarItemPresentation&) = default;
};

enum class MenuBarIconState { normal, attention };

struct MenuBarPresentation {
    MenuBarIconState iconState = MenuBarIconState::normal;
    QString accessibilityDescription = QStringLiteral("Vexlin");
    std::vector<MenuBarItemPresentation> items;

    // Before the first refresh: normal, "Vexlin", no rows.
    static MenuBarPresentation initial() { return {}; }

    friend bool operator==(const MenuBarPresentation&, const MenuBarPresentation&) = default;
};

// The health the status menu last collected.
struct MenuBarHealth {
    HUDHealth hud = HUDHealth::disabled();
    OptionDigitHotKeyHealth optionDigits = OptionDigitHotKeyHealth::notStarted();
    // Where the Dock file goes while none has been written (no digit has an
    // application then); empty once it exists.
    QString missingDockFile{};

    friend bool operator==(const MenuBarHealth&, const MenuBarHealth&) = default;
};

} // namespace vexlin
