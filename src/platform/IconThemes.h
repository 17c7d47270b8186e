#pragma once

#include <QString>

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

// The desktop's icon theme and its folders. Main thread.
class IconThemes {
public:
    virtual ~IconThemes() = default;

    // Answered from memory.
    virtual IconThemeSearch search() = 0;
};

} // namespace vexlin::platform
