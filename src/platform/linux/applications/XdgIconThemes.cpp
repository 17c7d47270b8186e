/*
 * Supplies the icon search for the desktop. The constructor builds the list of theme folders once
 * from the environment, and search() copies it and adds the theme name the desktop gives, when
 * that name is a single folder name. observeChanges() subscribes to theme-name changes only when
 * the first observer arrives, remembers the search last told, and notifies only when a new search
 * differs from it. lookup() pairs a search with the shared file system in an IconThemeLookup.
 */
#include "platform/linux/applications/XdgIconThemes.h"

#include "platform/linux/applications/IconThemeLookup.h"
#include "platform/linux/files/PosixFileSystem.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace vexlin::platform {

// files_ falls back to PosixFileSystem when none is given. folders_ is fixed here, so later
// changes to the environment are not seen.
XdgIconThemes::XdgIconThemes(
    ThemeName desktopThemeName, std::shared_ptr<const FileSystem> files, ThemeNameChanges themeNameChanges)
    : desktopThemeName_(std::move(desktopThemeName))
    , files_(files ? std::move(files) : std::make_shared<PosixFileSystem>())
    , folders_(folders())
    , themeNameChanges_(std::move(themeNameChanges))
{
}

ObservationTokenPtr XdgIconThemes::observeChanges(std::function<void()> handler)
{
    // Without a source of name changes, observers get a token that is never notified.
    if (!themeNameChanges_) {
        return ObservationToken::make({});
    }
    if (!themeNameObservation_) {
        // The baseline is taken before subscribing, so the first change is compared with the
        // search observers could already see.
        toldSearch_ = search();
        // Ended with the themes: the handler never outlives them.
        themeNameObservation_ = themeNameChanges_([this] { themeNameChanged(); });
    }
    return observers_.add(std::move(handler));
}

void XdgIconThemes::themeNameChanged()
{
    IconThemeSearch now = search();
    // A name that changes nothing, such as an invalid name replacing no name (both leave themeName
    // unset), notifies nobody.
    if (now == toldSearch_) {
        return;
    }
    toldSearch_ = std::move(now);
    observers_.notify();
}

IconThemeSearch XdgIconThemes::folders()
{
    IconThemeSearch search;
    const auto add = [&search](const QString& folder) {
        if (QDir::isAbsolutePath(folder)) {
            const QString clean = QDir::cleanPath(folder);
            // Duplicates are dropped after cleanPath(): "/usr/share/" and "/usr/share" both give
            // "/usr/share/icons" once. Order is kept, with the user's folders first.
            if (std::find(search.themeFolders.begin(), search.themeFolders.end(), clean) == search.themeFolders.end()) {
                search.themeFolders.push_back(clean);
            }
        }
    };
    add(QDir::homePath() + QStringLiteral("/.icons"));
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    add(dataHome + QStringLiteral("/icons"));
    // Empty items, as from "::", are skipped, and add() drops relative ones.
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty()) {
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    for (const QString& folder : dataDirs) {
        add(folder + QStringLiteral("/icons"));
    }
    search.fallbackFolders = {QStringLiteral("/usr/share/pixmaps")};
    return search;
}

IconThemeSearch XdgIconThemes::search()
{
    IconThemeSearch search = folders_;
    const std::optional<QString> name = desktopThemeName_ ? desktopThemeName_() : std::nullopt;
    // A name is a folder of its own, never a way up.
    if (name && !name->isEmpty() && !name->contains(QLatin1Char('/')) && *name != QLatin1String(".")
        && *name != QLatin1String("..")) {
        search.themeName = *name;
    }
    return search;
}

std::unique_ptr<IconLookup> XdgIconThemes::lookup(IconThemeSearch search) const
{
    return std::make_unique<IconThemeLookup>(files_, std::move(search));
}

} // namespace vexlin::platform
