/*
 * Writes application bundles to disk for tests: a Contents/Info.plist built from the fields set in
 * a BundleSpec, a Contents/Resources folder and, when an executable is named, a shell script in
 * Contents/MacOS with execute permission. writeBundleWithIcon and writeProgramBundle fill in a
 * spec, call writeBundle, then add or overwrite files under the path it returns. writeFile checks
 * each step with gtest ASSERT macros, so a failure returns from writeFile alone while the caller
 * keeps going.
 */
#include "support/BundleFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vexlin::testing {

void writeFile(const QString& path, const QByteArray& bytes)
{
    // mkpath creates any missing parent folders, and it also succeeds when they already exist.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // A short write fails the test, because the written count must equal the full size.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void writePropertyList(const QString& path, const PropertyListValue& value, bool binary)
{
    writeFile(path, binary ? PropertyList::toBinary(value) : PropertyList::toXml(value));
}

FileUrl writeBundle(const QString& folder, const QString& bundleName, const BundleSpec& spec)
{
    const QString bundlePath = folder + QLatin1Char('/') + bundleName;
    PropertyListValue::Dictionary info;
    // Unset fields leave their key out of Info.plist entirely.
    auto put = [&](const char* key, const std::optional<QString>& value) {
        if (value) {
            info.insert_or_assign(QString::fromLatin1(key), PropertyListValue(*value));
        }
    };
    put("CFBundleIdentifier", spec.bundleIdentifier);
    put("CFBundleDisplayName", spec.displayName);
    put("CFBundleName", spec.name);
    put("CFBundleIconFile", spec.iconFile);
    put("CFBundleExecutable", spec.executable);
    info.insert_or_assign(QStringLiteral("CFBundlePackageType"), PropertyListValue(QStringLiteral("APPL")));
    writePropertyList(
        bundlePath + QStringLiteral("/Contents/Info.plist"), PropertyListValue(std::move(info)), spec.binaryInfoPlist);
    // Resources is created even when nothing goes into it.
    QDir().mkpath(bundlePath + QStringLiteral("/Contents/Resources"));
    if (spec.executable) {
        const QString executable = bundlePath + QStringLiteral("/Contents/MacOS/") + *spec.executable;
        // The placeholder script sleeps, so a launched bundle stays running during a test.
        writeFile(executable, QByteArray("#!/bin/sh\nexec sleep 1000\n"));
        // Adds owner execute permission on top of the file's current permissions.
        QFile::setPermissions(
            executable, QFile::permissions(executable) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    return FileUrl::fromPath(QFileInfo(bundlePath).absoluteFilePath(), true).standardized();
}

FileUrl writeBundleWithIcon(
    const QString& folder, const QString& bundleName, const QString& bundleIdentifier, const BundleIcon& icon)
{
    BundleSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    // For example, entry "AppIcon" with file "AppIcon.icns" lists "AppIcon" in Info.plist, and
    // without an entry the file name is listed.
    spec.iconFile = icon.entry.value_or(icon.fileName);
    const FileUrl bundle = writeBundle(folder, bundleName, spec);
    writeFile(bundle.path() + QStringLiteral("/Contents/Resources/") + icon.fileName, icon.bytes);
    return bundle;
}

FileUrl writeProgramBundle(const QString& folder, const QString& name, const QByteArray& program)
{
    BundleSpec spec;
    // For "My App", the identifier becomes "com.example.myapp", the program "MyApp" and the bundle
    // "My App.app".
    spec.bundleIdentifier = QStringLiteral("com.example.") + QString(name).remove(QLatin1Char(' ')).toLower();
    spec.executable = QString(name).remove(QLatin1Char(' '));
    const FileUrl url = writeBundle(folder, name + QStringLiteral(".app"), spec);
    const QString path = url.path() + QStringLiteral("/Contents/MacOS/") + *spec.executable;
    // A null QByteArray removes the placeholder script, while an empty but non-null one writes an
    // empty file.
    if (program.isNull()) {
        QFile::remove(path);
    } else {
        // Written over the placeholder, whose permissions it keeps.
        writeFile(path, program);
    }
    return url;
}

} // namespace vexlin::testing
