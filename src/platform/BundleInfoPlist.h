#pragma once

#include "foundation/PropertyList.h"

#include <QString>

#include <optional>

namespace vexlin::platform {

// An application bundle as every reader of one takes it: where its parts are
// (Contents/Info.plist, Contents/MacOS/<program>, Contents/Resources) and what
// the keys of its Info.plist say, one rule for each. Reading the file stays
// with each reader, after the checks it makes first; this only interprets
// what was read, so that the catalog, the folder index, the running list and
// the openers never take one bundle for two applications.
class BundleInfoPlist {
public:
    // The parts of a bundle, relative to it.
    static inline const QString kContentsFolder = QStringLiteral("Contents");
    static inline const QString kInfoPlistName = QStringLiteral("Info.plist");
    static inline const QString kExecutableFolder = QStringLiteral("MacOS");
    static inline const QString kResourcesFolder = QStringLiteral("Resources");

    // <bundlePath>/Contents/Info.plist, for an absolute bundle path.
    static QString infoPlistPath(const QString& bundlePath);
    // <bundlePath>/Contents/MacOS.
    static QString executableFolderPath(const QString& bundlePath);
    // <bundlePath>/Contents/MacOS/<name>, for a name executableName() gave.
    static QString executablePath(const QString& bundlePath, const QString& name);
    // <bundlePath>/Contents/Resources.
    static QString resourcesPath(const QString& bundlePath);

    // What a read of Info.plist gave; nothing unless it is a dictionary.
    static std::optional<BundleInfoPlist> from(PropertyList::ParseResult parsed);

    // CFBundleIdentifier with white space and line breaks trimmed from both
    // ends; nothing when it is no string or blank. " com.example.App\n" and
    // "com.example.App" are one application.
    std::optional<QString> bundleIdentifier() const;
    // CFBundleExecutable as written, when it is a string that is not empty:
    // what the bundle asks to run, for a refusal to name.
    std::optional<QString> namedExecutable() const;
    // The same, only when it names an entry of Contents/MacOS
    // (isExecutableName): the program to run.
    std::optional<QString> executableName() const;
    // CFBundleDisplayName, else CFBundleName (nameIn()).
    std::optional<QString> name() const;
    // CFBundleDevelopmentRegion, trimmed; nothing when it is no string or
    // blank.
    std::optional<QString> developmentRegion() const;
    // CFBundleIconFile as written, when it is a string that is not empty; it
    // may name a file below Contents/Resources, which its reader checks.
    std::optional<QString> iconFile() const;

    const PropertyListValue::Dictionary& dictionary() const { return *info_.asDictionary(); }

    // A program name that stays inside Contents/MacOS: not empty, no "/" or
    // NUL, not "." or "..". Taken as written, white space and all: the file
    // is named so.
    static bool isExecutableName(const QString& name);
    // The name to show from a dictionary of names (Info.plist's own or a
    // localized InfoPlist.strings): CFBundleDisplayName, else CFBundleName,
    // each trimmed and taken only when not blank.
    static std::optional<QString> nameIn(const PropertyListValue::Dictionary& dictionary);

private:
    explicit BundleInfoPlist(PropertyListValue info)
        : info_(std::move(info))
    {
    }

    PropertyListValue info_;
};

} // namespace vexlin::platform
