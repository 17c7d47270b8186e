#pragma once

#include "foundation/FileUrl.h"
#include "foundation/PropertyList.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vexlin::testing {

// What goes into a generated application bundle's Info.plist.
struct BundleSpec {
    std::optional<QString> bundleIdentifier;
    std::optional<QString> displayName; // CFBundleDisplayName
    std::optional<QString> name; // CFBundleName
    std::optional<QString> iconFile; // CFBundleIconFile
    std::optional<QString> executable; // CFBundleExecutable; also creates Contents/MacOS/<name>
    bool binaryInfoPlist = false;
};

// Writes "<folder>/<bundleName>" (bundleName includes ".app") with
// Contents/Info.plist, Contents/Resources/ and, when asked, the executable.
// Returns the bundle's standardized directory URL.
FileUrl writeBundle(const QString& folder, const QString& bundleName, const BundleSpec& spec);

// An icon file in a bundle's Contents/Resources.
struct BundleIcon {
    QString fileName;
    QByteArray bytes;
    // What Info.plist calls it (CFBundleIconFile): the file's name unless
    // given, such as "AppIcon" for "AppIcon.icns".
    std::optional<QString> entry = std::nullopt;
};

// Writes "<folder>/<bundleName>" as writeBundle() does, with the identifier
// and the icon.
FileUrl writeBundleWithIcon(
    const QString& folder, const QString& bundleName, const QString& bundleIdentifier, const BundleIcon& icon);

// Writes "<folder>/<name>.app" (identifier "com.example." and the lower-case
// name) whose Info.plist names the program <name>, and writes that program,
// executable, into Contents/MacOS; a null program leaves it missing.
FileUrl writeProgramBundle(const QString& folder, const QString& name, const QByteArray& program);

// Writes (creating folders) a file with the given bytes.
void writeFile(const QString& path, const QByteArray& bytes);

// Writes a property list file, XML or binary.
void writePropertyList(const QString& path, const PropertyListValue& value, bool binary = false);

} // namespace vexlin::testing
