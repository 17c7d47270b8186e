/*
 * Checks PosixFileSystem. attributesOfItem reports an item's own attributes without following
 * symbolic links. canonicalPath resolves links, ".", ".." and repeated slashes against the disk,
 * and gives nullopt for any path that does not lead to an existing item.
 */
#include "platform/linux/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vexlin::platform;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

TEST(PosixFileSystem, ReadsTheItemItselfWithoutFollowingLinks)
{
    TemporaryDirectory temporary;
    writeFile(temporary.filePath(QStringLiteral("file")), QByteArray(5, 'x'));
    ASSERT_TRUE(QDir(temporary.path()).mkdir(QStringLiteral("folder")));
    // "link" points to a folder and "dangling" to a name never created. Both are links, so reading
    // the item itself must report them as existing non-directories.
    ASSERT_TRUE(QFile::link(temporary.filePath(QStringLiteral("folder")), temporary.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(
        QFile::link(temporary.filePath(QStringLiteral("gone")), temporary.filePath(QStringLiteral("dangling"))));

    struct Case {
        const char* name;
        bool exists;
        bool isDirectory;
    };
    const Case cases[] = {
        {"file", true, false},
        {"folder", true, true},
        {"link", true, false},
        {"dangling", true, false},
        {"missing", false, false},
    };
    PosixFileSystem fileSystem;
    // The temporary folder serves as reference: every item inside must share its file system
    // number and have a different file number.
    const auto folder = fileSystem.attributesOfItem(QFile::encodeName(temporary.path()).constData());
    ASSERT_TRUE(folder.has_value());
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const QByteArray path = QFile::encodeName(temporary.filePath(QString::fromLatin1(item.name)));
        const auto attributes = fileSystem.attributesOfItem(path.constData());
        ASSERT_EQ(attributes.has_value(), item.exists);
        if (attributes) {
            EXPECT_EQ(attributes->isDirectory, item.isDirectory);
            EXPECT_EQ(attributes->fileSystemNumber, folder->fileSystemNumber);
            EXPECT_NE(attributes->fileNumber, folder->fileNumber);
        }
    }
    const QByteArray filePath = QFile::encodeName(temporary.filePath(QStringLiteral("file")));
    const auto file = fileSystem.attributesOfItem(filePath.constData());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->fileSize, 5u);
    // modificationDate counts nanoseconds since the epoch, so dividing by 10^9 gives the whole
    // seconds that QFileInfo reports.
    EXPECT_EQ(file->modificationDate.time_since_epoch().count() / 1'000'000'000,
        QFileInfo(temporary.filePath(QStringLiteral("file"))).lastModified().toSecsSinceEpoch());
    // A null path gives no attributes rather than a crash or an error.
    EXPECT_FALSE(fileSystem.attributesOfItem(nullptr).has_value());
}

TEST(PosixFileSystem, TheCanonicalPathResolvesLinksDotsAndDotDotsOnDisk)
{
    TemporaryDirectory temporary;
    // The temporary folder itself may lie behind a link.
    const QString real = QFileInfo(temporary.path()).canonicalFilePath();
    ASSERT_FALSE(real.isEmpty());
    ASSERT_TRUE(QDir(temporary.path()).mkpath(QStringLiteral("a/b")));
    writeFile(temporary.filePath(QStringLiteral("a/b/file")), "x");
    ASSERT_TRUE(QFile::link(temporary.filePath(QStringLiteral("a/b")), temporary.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(
        QFile::link(temporary.filePath(QStringLiteral("gone")), temporary.filePath(QStringLiteral("dangling"))));

    struct Case {
        const char* path;
        std::optional<const char*> canonical;
    };
    // Expected paths are relative to the real temporary folder. For example, "link/file" goes
    // through link to a/b and gives real + "/a/b/file".
    const Case cases[] = {
        {"a/b/file", "a/b/file"},
        {"a/./b//file", "a/b/file"},
        {"link/file", "a/b/file"},
        {"link", "a/b"},
        // ".." after a link leaves the folder the link leads to, not the link's.
        {"link/..", "a"},
        {"dangling", std::nullopt},
        {"missing", std::nullopt},
        {"a/b/file/..", std::nullopt},
    };
    const PosixFileSystem fileSystem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<QString> canonical
            = fileSystem.canonicalPath(temporary.path() + QLatin1Char('/') + QString::fromLatin1(c.path));
        if (c.canonical) {
            EXPECT_EQ(canonical, real + QLatin1Char('/') + QString::fromLatin1(*c.canonical));
        } else {
            EXPECT_EQ(canonical, std::nullopt);
        }
    }
    // An empty path has no canonical form.
    EXPECT_EQ(fileSystem.canonicalPath(QString()), std::nullopt);
}

} // namespace
