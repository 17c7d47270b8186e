#pragma once

#include "platform/FileSystem.h"
#include "platform/IconThemes.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexlin::platform {

// The icon theme the desktop names (its settings manager's
// "Net/IconThemeName" over XSETTINGS, as GNOME, Xfce, MATE and others publish
// it), "hicolor" when it names none, and the XDG folders of icon themes:
// ~/.icons, $XDG_DATA_HOME/icons (~/.local/share/icons when unset), icons/ in
// each folder of $XDG_DATA_DIRS (/usr/local/share and /usr/share when unset),
// then /usr/share/pixmaps for icons outside any theme. Icons are looked up
// in them by the icon theme rules (IconThemeLookup).
class XdgIconThemes final : public IconThemes {
public:
    using ThemeName = std::function<std::optional<QString>()>;

    // The themes' files are read through `files` (the program's own file
    // system unless given).
    explicit XdgIconThemes(ThemeName desktopThemeName = {}, std::shared_ptr<const FileSystem> files = nullptr);

    IconThemeSearch search() override;
    std::unique_ptr<IconLookup> lookup(IconThemeSearch search) const override;

    // The folders, as the environment has them now.
    static IconThemeSearch folders();

private:
    ThemeName desktopThemeName_;
    std::shared_ptr<const FileSystem> files_;
    IconThemeSearch folders_;
};

} // namespace vexlin::platform
