/*
 * Tests PosixFileSystem's queries against items made in a temporary folder. attributesOfItem
 * describes the item itself without following links, isDirectory and isRegularFile follow links,
 * and canonicalPath resolves every link and dot. readRegularFile must refuse pipes, terminals and
 * devices. That read runs in a forked child leading its own session: a read that blocks is ended
 * by an alarm, and a terminal the read took would become the child's, which opening /dev/tty
 * shows.
 */
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlin::platform;
using vexlin::RegularFileProblem;
using vexlin::RegularFileRead;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

TEST(PosixFileSystem, ReadsTheItemItselfWithoutFollowingLinks)
{
    TemporaryDirectory temporary;
    writeFile(temporary.filePath(QStringLiteral("file")), QByteArray(5, 'x'));
    ASSERT_TRUE(QDir(temporary.path()).mkdir(QStringLiteral("folder")));
    ASSERT_TRUE(QFile::link(temporary.filePath(QStringLiteral("folder")), temporary.filePath(QStringLiteral("link"))));
    // A link to "gone", which is never made, so the link dangles.
    ASSERT_TRUE(
        QFile::link(temporary.filePath(QStringLiteral("gone")), temporary.filePath(QStringLiteral("dangling"))));

    struct Case {
        const char* name;
        bool exists;
        bool isDirectory;
    };
    // The link and the dangling link exist as non-directories because the link itself is
    // described; only "missing" gives no value.
    const Case cases[] = {
        {"file", true, false},
        {"folder", true, true},
        {"link", true, false},
        {"dangling", true, false},
        {"missing", false, false},
    };
    PosixFileSystem fileSystem;
    // The temporary folder itself is the reference: every item in it shares its file system number
    // and has a different file number.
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
    // modificationDate counts nanoseconds since the epoch; dividing by 1'000'000'000 truncates to
    // whole seconds, as Qt reports.
    EXPECT_EQ(file->modificationDate.time_since_epoch().count() / 1'000'000'000,
        QFileInfo(temporary.filePath(QStringLiteral("file"))).lastModified().toSecsSinceEpoch());
    // A null path gives no value.
    EXPECT_FALSE(fileSystem.attributesOfItem(nullptr).has_value());
}

TEST(PosixFileSystem, TellsWhatAPathLeadsToFollowingLinks)
{
    TemporaryDirectory temporary;
    const auto path = [&](const char* name) { return temporary.filePath(QString::fromLatin1(name)); };
    writeFile(path("file"), QByteArray(5, 'x'));
    ASSERT_TRUE(QDir(temporary.path()).mkdir(QStringLiteral("folder")));
    ASSERT_TRUE(QFile::link(path("folder"), path("folder-link")));
    ASSERT_TRUE(QFile::link(path("file"), path("file-link")));
    ASSERT_TRUE(QFile::link(path("gone"), path("dangling")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);

    struct Case {
        QString path;
        bool isDirectory;
        bool isRegularFile;
    };
    // A trailing slash or a link to a folder still gives a directory. Dangling, pipe and missing
    // are neither, and so is a path that goes on past a file. An empty path is neither too, as is
    // a path with an embedded NUL even though its prefix names a real item.
    const Case cases[] = {
        {path("file"), false, true},
        {path("folder"), true, false},
        {path("folder") + QLatin1Char('/'), true, false},
        {path("folder-link"), true, false},
        {path("file-link"), false, true},
        {path("dangling"), false, false},
        {path("pipe"), false, false},
        {path("missing"), false, false},
        {path("file") + QStringLiteral("/inside"), false, false},
        {QString(), false, false},
        {path("folder") + QChar(u'\0'), false, false},
        {path("file") + QChar(u'\0'), false, false},
    };
    const PosixFileSystem fileSystem;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path.toStdString());
        EXPECT_EQ(fileSystem.isDirectory(item.path), item.isDirectory);
        EXPECT_EQ(fileSystem.isRegularFile(item.path), item.isRegularFile);
    }
}

TEST(PosixFileSystem, ResolvesEveryLinkOfAPath)
{
    TemporaryDirectory temporary;
    // The temporary folder may lie behind a link itself.
    const QString real = QFileInfo(temporary.path()).canonicalFilePath();
    ASSERT_FALSE(real.isEmpty());
    const auto path = [&](const char* name) { return temporary.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(QDir(temporary.path()).mkpath(QStringLiteral("folder/inner")));
    writeFile(path("folder/inner/file"), QByteArray("x"));
    ASSERT_TRUE(QFile::link(path("folder"), path("folder-link")));
    // The relative link "inner/file" is resolved from the folder holding it, so
    // folder-link/relative-link leads to folder/inner/file.
    ASSERT_TRUE(QFile::link(QStringLiteral("inner/file"), path("folder/relative-link")));
    ASSERT_TRUE(QFile::link(path("folder/inner"), path("inner-link")));
    ASSERT_TRUE(QFile::link(path("gone"), path("dangling")));

    struct Case {
        QString path;
        std::optional<QString> canonical;
    };
    // A missing last part, a dangling link, a path going on past a file, even with "..", an empty
    // path and an embedded NUL all give nullopt; "file/.." is not simply cut away as text.
    const Case cases[] = {
        {path("folder/inner/file"), real + QStringLiteral("/folder/inner/file")},
        {path("folder-link/inner/file"), real + QStringLiteral("/folder/inner/file")},
        {path("folder-link/relative-link"), real + QStringLiteral("/folder/inner/file")},
        {path("folder/inner/../inner/./file"), real + QStringLiteral("/folder/inner/file")},
        {path("folder/./inner//file"), real + QStringLiteral("/folder/inner/file")},
        // ".." after a link leaves the folder the link leads to, not the link's.
        {path("inner-link/.."), real + QStringLiteral("/folder")},
        {path("folder-link") + QLatin1Char('/'), real + QStringLiteral("/folder")},
        {path("folder/missing"), std::nullopt},
        {path("dangling"), std::nullopt},
        {path("folder/inner/file/more"), std::nullopt},
        {path("folder/inner/file/.."), std::nullopt},
        {QString(), std::nullopt},
        {path("folder") + QChar(u'\0') + QStringLiteral("/inner"), std::nullopt},
    };
    const PosixFileSystem fileSystem;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path.toStdString());
        EXPECT_EQ(fileSystem.canonicalPath(item.path), item.canonical);
    }
}

} // namespace

namespace {

// What the read of each path comes to in a child process that leads a
// session of its own and has no terminal, as a session leader started
// without one would: 0 when each is refused as no regular file without
// blocking and no terminal became the child's; otherwise the number of the
// first path that failed, 100 when a terminal was taken. A child that blocks
// is ended by its alarm.
int readInNewSession(const std::vector<QString>& paths)
{
    // The reads happen in a child so that setsid and a terminal it might take touch nothing of the
    // test's own process.
    const pid_t child = ::fork();
    // The child leads a new session with no controlling terminal, and its alarm ends it after 5
    // seconds if a read blocks.
    if (child == 0) {
        ::alarm(5);
        ::setsid();
        // failed holds the number of the first path whose read returned bytes or any problem other
        // than notRegular; every later path is still read.
        int failed = 0;
        for (size_t index = 0; index < paths.size(); ++index) {
            const RegularFileRead read = PosixFileSystem().readRegularFile(paths[index], 1024);
            if (failed == 0 && (read.bytes || read.problem != RegularFileProblem::notRegular)) {
                failed = static_cast<int>(index) + 1;
            }
        }
        // /dev/tty opens only when the child has a controlling terminal, so a descriptor of 0 or
        // more means a read took one.
        const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        ::_exit(failed != 0 ? failed : (terminal >= 0 ? 100 : 0));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives 200 plus the signal number, so one ended by its alarm's
    // SIGALRM (14) gives 214.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

TEST(PosixFileSystem, ReadsNeitherPipesNorDevicesAndTakesNoTerminal)
{
    TemporaryDirectory temporary;
    const QString pipe = temporary.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A new pseudo-terminal, opened with O_NOCTTY so the test process does not take it; grantpt
    // and unlockpt make its other end openable at the path ptsname gives.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const QString pts = QString::fromLocal8Bit(::ptsname(terminal));
    // The link to the terminal is named like an image file.
    const QString linkToPts = temporary.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(QFile::link(pts, linkToPts));

    // A pipe nobody writes to, a terminal (also behind a link, as an icon
    // path may be), an endless device.
    EXPECT_EQ(readInNewSession({pipe, pts, linkToPts, QStringLiteral("/dev/zero")}), 0);
    ::close(terminal);
}
