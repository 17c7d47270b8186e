/*
 * Sets up real file trees for installer tests. writeSignedVexlin lays out a signed Vexlin.app with
 * a link and a read-only folder, and treeOf reduces any folder to a sorted map of path to kind,
 * permissions and content, so two trees can be compared in a single equality.
 * ObservedFileOperations passes every call to PosixFileOperations. It logs each changing call
 * before performing it, can make removals throw, and can run a hook on each fresh copy.
 */
#pragma once

// Real, signed application bundles in temporary folders, and the installer's
// collaborators around the real file operations.

#include "platform/linux/applications/BundleManifest.h"
#include "platform/linux/files/PosixFileOperations.h"
#include "shell/ApplicationInstaller.h"

#include "support/BundleFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlin::testing {

// A Vexlin.app with an executable, a resource, a link and a read-only
// folder, signed. `marker` tells copies apart.
inline FileUrl writeSignedVexlin(const QString& folder, const QByteArray& marker)
{
    BundleSpec spec;
    spec.bundleIdentifier = QStringLiteral("com.plumfern.Vexlin");
    spec.name = QStringLiteral("Vexlin");
    spec.executable = QStringLiteral("Vexlin");
    const FileUrl bundle = writeBundle(folder, QStringLiteral("Vexlin.app"), spec);
    const QString root = bundle.path();
    writeFile(root + QStringLiteral("/Contents/Resources/marker.txt"), marker);
    // The link is relative, so it still resolves only if a copy keeps it as a link beside
    // marker.txt. treeOf records its target text, not the file it reaches.
    QFile::link(QStringLiteral("marker.txt"), root + QStringLiteral("/Contents/Resources/current"));
    writeFile(root + QStringLiteral("/Contents/Resources/Locked/readme"), QByteArray("locked"));
    // The readme must be written before the folder loses its write permission, or it could not be
    // created. The folder ends up readable and searchable by owner and group, with no write bit.
    QFile::setPermissions(root + QStringLiteral("/Contents/Resources/Locked"),
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // Signing comes last, after every file, link and permission is in place. A signing error fails
    // the current test, but the bundle is returned anyway.
    const std::optional<QString> error = platform::BundleManifest::sign(root);
    EXPECT_FALSE(error.has_value()) << qPrintable(error.value_or(QString()));
    return bundle;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every item under a folder (hidden ones too), with what it is: a file's
// bytes and permissions, a link's target, or "dir".
inline std::map<std::string, std::string> treeOf(const QString& folder)
{
    // std::map keeps the keys sorted, so comparing two trees does not depend on the order the
    // iterator visits items.
    std::map<std::string, std::string> tree;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const std::string relative = QDir(folder).relativeFilePath(path).toStdString();
        if (info.isSymLink()) {
            // readlink does not add a terminating zero. The buffer is zeroed, at most size - 1
            // bytes are read, and a failed call (length -1) records an empty target.
            char target[4096] = {};
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
            tree[relative] = "link -> " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
        } else if (info.isDir()) {
            // Permissions are written as the raw QFileDevice flag value in hex, so a change in any
            // single permission bit changes the entry.
            tree[relative] = QStringLiteral("dir %1").arg(static_cast<int>(info.permissions()), 0, 16).toStdString();
        } else {
            tree[relative] = QStringLiteral("%1 %2")
                                 .arg(static_cast<int>(info.permissions()), 0, 16)
                                 .arg(QString::fromUtf8(readAll(path)))
                                 .toStdString();
        }
    }
    return tree;
}

// The real file operations, with a log of the changes and failures on
// demand.
class ObservedFileOperations final : public platform::FileOperations {
public:
    // Queries pass straight through and are never logged. Only calls that change the disk appear
    // in log.
    bool itemExists(const QString& path) override { return system_.itemExists(path); }
    bool isWritableDirectory(const QString& path) override { return system_.isWritableDirectory(path); }
    void createDirectory(const QString& path) override
    {
        // Only the last path segment is logged. SectionSkipEmpty ignores a trailing slash, so
        // ".../Applications/" logs as "createDirectory Applications".
        log.push_back(
            "createDirectory " + path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty).toStdString());
        system_.createDirectory(path);
    }
    void copyItem(const QString& source, const QString& destination) override
    {
        // Each entry is logged before the real call, so an operation that then throws still
        // appears in the log.
        log.push_back("copy");
        system_.copyItem(source, destination);
        // The hook runs after the copy exists, letting a test alter it before the installer goes
        // on.
        if (afterCopy) {
            afterCopy(FileUrl::fromPath(destination, true));
        }
    }
    void replaceItem(const QString& destination, const QString& replacement) override
    {
        log.push_back("replace");
        system_.replaceItem(destination, replacement);
    }
    void moveItem(const QString& source, const QString& destination) override
    {
        log.push_back("move");
        system_.moveItem(source, destination);
    }
    void removeItem(const QString& path) override
    {
        log.push_back("remove");
        // The failure is thrown before the real removal, so the item stays on disk while the log
        // still records the attempt.
        if (removalFails) {
            throw platform::FileOperationError(QStringLiteral("Operation not permitted."));
        }
        system_.removeItem(path);
    }
    std::vector<QString> ownItemNames(const QString& folder) override { return system_.ownItemNames(folder); }

    std::vector<std::string> log;
    bool removalFails = false;
    // Runs on the fresh copy, before the installer checks it.
    std::function<void(const FileUrl&)> afterCopy;

private:
    platform::PosixFileOperations system_;
};

} // namespace vexlin::testing
