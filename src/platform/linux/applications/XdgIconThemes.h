#pragma once

#include "foundation/ObserverList.h"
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
    // Follows the desktop's theme name: the handler runs after each change.
    using ThemeNameChanges = std::function<ObservationTokenPtr(std::function<void()> handler)>;

    // The themes' files are read through `files` (the program's own file
    // system unless given). Without themeNameChanges the name is read at
    // each search, and no change is told.
    explicit XdgIconThemes(ThemeName desktopThemeName = {}, std::shared_ptr<const FileSystem> files = nullptr,
        ThemeNameChanges themeNameChanges = {});

    IconThemeSearch search() override;
    std::unique_ptr<IconLookup> lookup(IconThemeSearch search) const override;
    // Told when the theme the desktop names changes so that the search
    // differs; a name that leads to the same search tells nothing.
    ObservationTokenPtr observeChanges(std::function<void()> handler) override;

    // The folders, as the environment has them now.
    static IconThemeSearch folders();

private:
    void themeNameChanged();

    ThemeName desktopThemeName_;
    std::shared_ptr<const FileSystem> files_;
    IconThemeSearch folders_;
    ThemeNameChanges themeNameChanges_;
    // Held while anyone observes: the search last told of.
    ObservationTokenPtr themeNameObservation_;
    IconThemeSearch toldSearch_;
    ObserverList<> observers_;
};

} // namespace vexlin::platform
