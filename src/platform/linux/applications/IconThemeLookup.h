#pragma once

// Finding the file of a named icon by freedesktop.org's icon theme rules: the
// theme, its parents in turn, "hicolor", then the folders of icons outside
// any theme; in each theme the first folder whose size matches, else the
// closest, with PNG before SVG before XPM. Themes' index.theme files and the
// folders' listings are read through the file system, once per lookup
// object. Only what no other user could change counts (the rule of
// FileSystem::whyOthersMayReplace): another user's index.theme, folder or icon
// in a shared data folder is passed over as if it were not there.

#include "platform/FileSystem.h"
#include "platform/IconThemes.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vexlin::platform {

class IconThemeLookup final : public IconLookup {
public:
    // One folder of a theme, as its index.theme describes it.
    struct Directory {
        enum class Type { fixed, scalable, threshold };

        QString name;
        int size = 0;
        int scale = 1;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        Type type = Type::threshold;

        bool matchesSize(int iconSize, int iconScale) const;
        int sizeDistance(int iconSize, int iconScale) const;
    };

    struct Theme {
        QString name;
        std::vector<Directory> directories;
        std::vector<QString> parents;
    };

    // index.theme files larger than this are not read.
    static constexpr qint64 kMaximumIndexSize = 1024 * 1024;
    // Themes further down a chain of parents than this are not looked at.
    static constexpr int kMaximumThemeDepth = 16;

    IconThemeLookup(std::shared_ptr<const FileSystem> files, IconThemeSearch search);

    std::optional<QString> find(const QString& icon, int size, int scale = 1) override;

    // A theme's description from its index.theme; nothing when it has none
    // that can be read.
    static std::optional<Theme> readTheme(const QString& name, const QByteArray& indexBytes);

    const IconThemeSearch& search() const override { return search_; }

private:
    const Theme* theme(const QString& name);
    // Whether the folder holds the file, and both are beyond other users'
    // reach.
    bool fileExists(const QString& folder, const QString& fileName);
    std::optional<QString> lookupInTheme(const QString& icon, int size, int scale, const Theme& theme);
    std::optional<QString> findInThemeChain(
        const QString& icon, int size, int scale, const QString& themeName, std::set<QString>& visited, int depth);

    std::shared_ptr<const FileSystem> files_;
    IconThemeSearch search_;
    // Themes read, by name; nothing for one that has no index.
    std::map<QString, std::optional<Theme>> themes_;
    // Folder listings, by folder; nothing for one that cannot be listed or
    // that other users could change.
    std::map<QString, std::optional<std::set<QString>>> listings_;
};

} // namespace vexlin::platform
