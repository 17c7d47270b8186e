#pragma once

#include "platform/IconThemes.h"

#include <QString>

#include <functional>
#include <optional>

namespace vexlin::platform {

// The icon theme the desktop names (its settings manager's
// "Net/IconThemeName" over XSETTINGS, as GNOME, Xfce, MATE and others publish
// it), "hicolor" when it names none, and the XDG folders of icon themes:
// ~/.icons, $XDG_DATA_HOME/icons (~/.local/share/icons when unset), icons/ in
// each folder of $XDG_DATA_DIRS (/usr/local/share and /usr/share when unset),
// then /usr/share/pixmaps for icons outside any theme.
class XdgIconThemes final : public IconThemes {
public:
    using ThemeName = std::function<std::optional<QString>()>;

    explicit XdgIconThemes(ThemeName desktopThemeName = {});

    IconThemeSearch search() override;

    // The folders, as the environment has them now.
    static IconThemeSearch folders();

private:
    ThemeName desktopThemeName_;
    IconThemeSearch folders_;
};

} // namespace vexlin::platform
