#pragma once

#include "foundation/ObservationToken.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin::platform {

// Where the icons named by desktop entries are looked for (freedesktop.org's
// icon themes).
struct IconThemeSearch {
    // The desktop's icon theme; "hicolor" when it names none.
    QString themeName = QStringLiteral("hicolor");
    // The folders holding themes, in order: ~/.icons, $XDG_DATA_HOME/icons,
    // then icons/ in each folder of $XDG_DATA_DIRS.
    std::vector<QString> themeFolders;
    // Where icons outside any theme lie, looked at last: /usr/share/pixmaps.
    std::vector<QString> fallbackFolders;

    friend bool operator==(const IconThemeSearch&, const IconThemeSearch&) = default;
};

// Finds the files of named icons in the themes of one search. The themes'
// descriptions and folder listings it reads are kept for its life: a lookup
// serves a run of icons, not the program's. Used on one thread at a time.
class IconLookup {
public:
    virtual ~IconLookup() = default;

    // The file of the icon at the size (in pixels, at the scale): an
    // absolute path as it stands; a name (an extension of png, svg or xpm
    // left out) through the themes. Nothing for a name with a "/" that is no
    // absolute path, or one found nowhere.
    virtual std::optional<QString> find(const QString& icon, int size, int scale = 1) = 0;

    virtual const IconThemeSearch& search() const = 0;
};

// The desktop's icon theme and its folders, and the lookup of icons in them.
class IconThemes {
public:
    virtual ~IconThemes() = default;

    // Answered from memory. Main thread.
    virtual IconThemeSearch search() = 0;
    // A lookup in the themes of the search; it reads nothing before it is
    // asked. Any thread.
    virtual std::unique_ptr<IconLookup> lookup(IconThemeSearch search) const = 0;
    // The handler runs on the main thread each time search() answers
    // otherwise (the desktop named another theme); not at registration.
    // Themes that never change never call it.
    virtual ObservationTokenPtr observeChanges(std::function<void()> handler)
    {
        (void)handler;
        return ObservationToken::make({});
    }
};

} // namespace vexlin::platform
