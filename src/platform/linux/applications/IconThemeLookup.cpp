/*
 * Resolves an icon name to a file path. find() strips a known extension, then walks the configured
 * theme and its parents through findInThemeChain, then hicolor, then the plain fallback folders.
 * Each theme is parsed once from the first usable index.theme and cached in themes_. Each folder
 * is listed once into listings_, so later lookups touch the file system only for the per-file
 * ownership check. Within a theme, lookupInTheme takes the first exact size match and otherwise
 * the folder of least size distance.
 */
#include "platform/linux/applications/IconThemeLookup.h"

#include "platform/DesktopEntry.h"

#include <QStringList>

#include <cstdlib>
#include <limits>

namespace vexlin::platform {

namespace {

// Each folder is probed in this order, so a PNG wins over an SVG or XPM of the same name in that
// folder.
const QStringList kExtensions = {QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("xpm")};

// A name that stays inside the folder it is joined to.
bool isPlainName(const QString& name)
{
    // Rejects anything that could leave the folder, e.g. ".." or "a/b", as well as embedded NULs.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// A theme's sub-folder ("48x48/apps"): relative, without "." or "..".
bool isPlainRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // Every segment must be plain: "48x48/apps" passes, while "48x48//apps" (an empty part),
    // "apps/" or "a/../b" fails.
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (!isPlainName(part)) {
            return false;
        }
    }
    return true;
}

QStringList commaList(const KeyFile::Group& group, const char* key)
{
    const QString* raw = group.value(QString::fromLatin1(key));
    if (!raw) {
        return {};
    }
    QStringList items;
    // Items are trimmed and empties dropped, so "Adwaita, ,hicolor," gives Adwaita and hicolor.
    for (const QString& item : raw->split(QLatin1Char(','))) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty()) {
            items.append(trimmed);
        }
    }
    return items;
}

std::optional<int> integer(const KeyFile::Group& group, const char* key)
{
    const QString* raw = group.value(QString::fromLatin1(key));
    if (!raw) {
        return std::nullopt;
    }
    bool ok = false;
    // Surrounding whitespace is allowed; any other non-numeric text makes the key count as absent.
    const int value = raw->trimmed().toInt(&ok);
    // Icon sizes stay far below this; larger ones would overflow the
    // distance arithmetic.
    if (!ok || value < 0 || value > 1 << 16) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool IconThemeLookup::Directory::matchesSize(int iconSize, int iconScale) const
{
    // Scales must match exactly: a folder at scale 2 never matches a request at scale 1.
    if (scale != iconScale) {
        return false;
    }
    switch (type) {
    case Type::fixed:
        return size == iconSize;
    case Type::scalable:
        return minSize <= iconSize && iconSize <= maxSize;
    case Type::threshold:
        // With the default threshold 2, a size-48 folder matches 46 through 50.
        return size - threshold <= iconSize && iconSize <= size + threshold;
    }
    return false;
}

int IconThemeLookup::Directory::sizeDistance(int iconSize, int iconScale) const
{
    // Distances compare physical pixels. For example, 24 at scale 2 gives wanted 48, so a fixed
    // 32@1 folder is 16 away and a fixed 24@2 one is 0.
    const int wanted = iconSize * iconScale;
    switch (type) {
    case Type::fixed:
        return std::abs(size * scale - wanted);
    case Type::scalable:
        // E.g. a scalable folder with MinSize 16 at scale 1 and wanted 8 is 16 - 8 = 8 away.
        if (wanted < minSize * scale) {
            return minSize * scale - wanted;
        }
        if (wanted > maxSize * scale) {
            return wanted - maxSize * scale;
        }
        return 0;
    case Type::threshold:
        if (wanted < (size - threshold) * scale) {
            return (size - threshold) * scale - wanted;
        }
        if (wanted > (size + threshold) * scale) {
            return wanted - (size + threshold) * scale;
        }
        return 0;
    }
    // A distance of max never beats the initial closestDistance, so such a folder is never chosen
    // as closest.
    return std::numeric_limits<int>::max();
}

IconThemeLookup::IconThemeLookup(std::shared_ptr<const FileSystem> files, IconThemeSearch search)
    : files_(std::move(files))
    , search_(std::move(search))
{
}

std::optional<IconThemeLookup::Theme> IconThemeLookup::readTheme(const QString& name, const QByteArray& indexBytes)
{
    // An unparsable file, or one without the [Icon Theme] group, yields no theme, which theme()
    // then caches as absent.
    const KeyFile::Parse parsed = KeyFile::parse(indexBytes);
    if (!parsed.file) {
        return std::nullopt;
    }
    const KeyFile::Group* main = parsed.file->group(QStringLiteral("Icon Theme"));
    if (!main) {
        return std::nullopt;
    }
    Theme theme;
    theme.name = name;
    for (const QString& parent : commaList(*main, "Inherits")) {
        // Parents that are not plain names are dropped, so no lookup builds a path outside the
        // theme folders.
        if (isPlainName(parent)) {
            theme.parents.push_back(parent);
        }
    }
    QStringList directories = commaList(*main, "Directories");
    // Scaled directories are read the same way but listed after the others, so they are tried
    // later when sizes fit equally well.
    directories.append(commaList(*main, "ScaledDirectories"));
    for (const QString& folder : directories) {
        const KeyFile::Group* group = parsed.file->group(folder);
        // A folder without a size (or of size 0) is no icon folder.
        const int size = group ? integer(*group, "Size").value_or(0) : 0;
        if (!isPlainRelativePath(folder) || size == 0) {
            continue;
        }
        Directory directory;
        directory.name = folder;
        directory.size = size;
        // A Scale of 0 becomes 1, which keeps the products in sizeDistance meaningful.
        directory.scale = std::max(integer(*group, "Scale").value_or(1), 1);
        // These defaults make a Scalable folder without MinSize or MaxSize accept only its Size.
        directory.minSize = integer(*group, "MinSize").value_or(size);
        directory.maxSize = integer(*group, "MaxSize").value_or(size);
        directory.threshold = integer(*group, "Threshold").value_or(2);
        // Any other Type, or none, keeps the default threshold type.
        const QString* type = group->value(QStringLiteral("Type"));
        if (type && type->trimmed() == QLatin1String("Fixed")) {
            directory.type = Directory::Type::fixed;
        } else if (type && type->trimmed() == QLatin1String("Scalable")) {
            directory.type = Directory::Type::scalable;
        }
        theme.directories.push_back(std::move(directory));
    }
    return theme;
}

const IconThemeLookup::Theme* IconThemeLookup::theme(const QString& name)
{
    const auto known = themes_.find(name);
    if (known != themes_.end()) {
        // A cached absence returns null without touching the file system again.
        return known->second ? &*known->second : nullptr;
    }
    std::optional<Theme> found;
    // The first index.theme of the name describes the theme, among those no
    // other user could change: another user's in a shared data folder (one
    // listed before the system's) neither replaces nor hides the system's.
    for (const QString& base : search_.themeFolders) {
        const QString index = base + QLatin1Char('/') + name + QStringLiteral("/index.theme");
        if (files_->whyOthersMayReplace(index)) {
            continue;
        }
        const RegularFileRead read = files_->readRegularFile(index, kMaximumIndexSize);
        // A readable file settles the theme even if it fails to parse; a later folder's index is
        // not consulted.
        if (read.bytes) {
            found = readTheme(name, *read.bytes);
            break;
        }
        // Only a missing file moves on to the next folder; any other read problem ends the search
        // with no theme.
        if (read.problem != RegularFileProblem::missing) {
            break;
        }
    }
    // Stored even when absent, so the folders are not searched again for this name.
    const auto stored = themes_.emplace(name, std::move(found)).first;
    return stored->second ? &*stored->second : nullptr;
}

bool IconThemeLookup::fileExists(const QString& folder, const QString& fileName)
{
    auto listing = listings_.find(folder);
    if (listing == listings_.end()) {
        // A folder of another user's, or one they could replace, is not
        // listed at all: its names are theirs to choose. One open to all
        // with the sticky bit (a shared data folder) is, and each file in it
        // is judged on its own.
        std::optional<std::set<QString>> names;
        // Skipping the listing leaves names empty, so the folder is cached as holding nothing and
        // every probe in it fails.
        if (!files_->whyOthersMayReplaceEntriesOf(folder)) {
            if (std::optional<std::vector<QString>> entries = files_->folderEntries(folder)) {
                names.emplace(entries->begin(), entries->end());
            }
        }
        listing = listings_.emplace(folder, std::move(names)).first;
    }
    // Another user's file in a folder open to all (sticky, as a shared data
    // folder is) is passed over: it neither stands for the icon nor blocks
    // the next folder's, whatever it is (a pipe, a link to a device, a
    // picture of their choosing).
    return listing->second && listing->second->count(fileName) != 0
        && !files_->whyOthersMayReplace(folder + QLatin1Char('/') + fileName);
}

std::optional<QString> IconThemeLookup::lookupInTheme(const QString& icon, int size, int scale, const Theme& theme)
{
    // First pass: the first matching folder in theme order wins at once, searched across every
    // base folder and extension.
    for (const Directory& directory : theme.directories) {
        if (!directory.matchesSize(size, scale)) {
            continue;
        }
        for (const QString& base : search_.themeFolders) {
            const QString folder = base + QLatin1Char('/') + theme.name + QLatin1Char('/') + directory.name;
            for (const QString& extension : kExtensions) {
                const QString file = icon + QLatin1Char('.') + extension;
                if (fileExists(folder, file)) {
                    return folder + QLatin1Char('/') + file;
                }
            }
        }
    }
    std::optional<QString> closest;
    int closestDistance = std::numeric_limits<int>::max();
    for (const Directory& directory : theme.directories) {
        const int distance = directory.sizeDistance(size, scale);
        // Only a strictly smaller distance replaces the best, so among equally close folders the
        // one listed first keeps priority.
        if (distance >= closestDistance) {
            continue;
        }
        for (const QString& base : search_.themeFolders) {
            const QString folder = base + QLatin1Char('/') + theme.name + QLatin1Char('/') + directory.name;
            for (const QString& extension : kExtensions) {
                const QString file = icon + QLatin1Char('.') + extension;
                // Rechecking the distance keeps a later base folder or extension of the same
                // directory from replacing a hit, so the earlier base and PNG stay first.
                if (distance < closestDistance && fileExists(folder, file)) {
                    closest = folder + QLatin1Char('/') + file;
                    closestDistance = distance;
                }
            }
        }
    }
    return closest;
}

std::optional<QString> IconThemeLookup::findInThemeChain(
    const QString& icon, int size, int scale, const QString& themeName, std::set<QString>& visited, int depth)
{
    // visited is shared across one find(), so a theme reached twice (a cycle, or hicolor already
    // inherited) is searched once; depth caps long chains.
    if (depth > kMaximumThemeDepth || !visited.insert(themeName).second) {
        return std::nullopt;
    }
    const Theme* found = theme(themeName);
    if (!found) {
        return std::nullopt;
    }
    if (std::optional<QString> file = lookupInTheme(icon, size, scale, *found)) {
        return file;
    }
    // Copied: reading a parent may add to the themes read.
    const std::vector<QString> parents = found->parents;
    // Depth first in listed order: the first parent's whole chain is searched before the second
    // parent.
    for (const QString& parent : parents) {
        if (std::optional<QString> file = findInThemeChain(icon, size, scale, parent, visited, depth + 1)) {
            return file;
        }
    }
    return std::nullopt;
}

std::optional<QString> IconThemeLookup::find(const QString& icon, int size, int scale)
{
    // Absolute paths are returned as given, without a check that they exist.
    if (icon.startsWith(QLatin1Char('/'))) {
        return icon;
    }
    QString name = icon;
    // Only one known extension is removed: "app.png" becomes "app", while "app.svg.png" becomes
    // "app.svg", to which each extension is appended again when probing.
    for (const QString& extension : kExtensions) {
        if (name.endsWith(QLatin1Char('.') + extension)) {
            name.chop(extension.size() + 1);
            break;
        }
    }
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    std::set<QString> visited;
    const QString hicolor = QStringLiteral("hicolor");
    // A theme name that is not plain, or empty, goes straight to hicolor.
    if (isPlainName(search_.themeName)) {
        if (std::optional<QString> file = findInThemeChain(name, size, scale, search_.themeName, visited, 0)) {
            return file;
        }
    }
    // hicolor comes last, unless the theme's own chain searched it already.
    if (std::optional<QString> file = findInThemeChain(name, size, scale, hicolor, visited, 0)) {
        return file;
    }
    // Fallback folders have no sizes: the first folder that holds the name with any extension
    // wins.
    for (const QString& folder : search_.fallbackFolders) {
        for (const QString& extension : kExtensions) {
            const QString file = name + QLatin1Char('.') + extension;
            if (fileExists(folder, file)) {
                return folder + QLatin1Char('/') + file;
            }
        }
    }
    return std::nullopt;
}

} // namespace vexlin::platform
