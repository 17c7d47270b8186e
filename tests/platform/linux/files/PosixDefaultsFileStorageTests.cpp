/*
 * Tests how defaults files are written and set aside on Linux. The cases cover the outcome
 * writeFileAtomically reports when a write fails, moveAside refusing to overwrite anything, and
 * renamesFollowData choosing by file system type and mount options whether fsync may be skipped.
 * They also count the file and folder flushes a write makes through an injected AtomicWriteDisk.
 * Each case gets its own TemporaryDirectory, so nothing carries over from one row to the next.
 */
#include "platform/linux/files/PosixDefaultsFileStorage.h"

#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexlin;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

// Reads a whole file for comparison; a file that cannot be opened reads as an empty array, so here
// a missing file and an empty one look alike.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PosixDefaultsFileStorage, AFailedWriteNamesItsCauseWithoutFileNames)
{
    TemporaryDirectory folder;
    // A regular file named "plain" stands where a folder is needed, so every write under "plain/"
    // fails at that folder.
    writeFile(folder.filePath(QStringLiteral("plain")), "not a folder");
    const QString path = folder.filePath(QStringLiteral("plain/domain.plist"));
    const platform::FileWriteOutcome first = platform::writeFileAtomically(path, "first", {});
    // The same failing write is made twice so the two causes can be compared.
    const platform::FileWriteOutcome second = platform::writeFileAtomically(path, "second", {});
    EXPECT_FALSE(first.error.isNull());
    // The error names the folder that stopped the write, while the cause must hold no path at all,
    // which the check for '/' on the next lines shows, and must be the same for both failures.
    EXPECT_TRUE(first.error.contains(folder.filePath(QStringLiteral("plain"))));
    EXPECT_FALSE(first.cause.isEmpty());
    EXPECT_FALSE(first.cause.contains(QLatin1Char('/')));
    EXPECT_EQ(first.cause, second.cause);
}

TEST(PosixDefaultsFileStorage, MovesADamagedFileAsideButNeverOverAnotherItem)
{
    // Each row says whether the damaged file exists, whether the aside name is already taken, and
    // whether moveAside should report a move.
    struct Case {
        const char* name;
        bool damagedThere;
        bool asideTaken;
        bool moves;
    };
    const Case cases[] = {
        {"a free name", true, false, true},
        {"a name already taken", true, true, false},
        {"no file to move", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const QString path = folder.filePath(QStringLiteral("domain.plist"));
        const QString aside = folder.filePath(QStringLiteral("domain.plist.corrupt.1"));
        if (c.damagedThere) {
            writeFile(path, "damaged");
        }
        if (c.asideTaken) {
            writeFile(aside, "set aside before");
        }
        // moveAside returns true only when it moved the file; in the "a name already taken" row it
        // returns false and both files keep their contents.
        EXPECT_EQ(platform::PosixDefaultsFileStorage().moveAside(path, aside), c.moves);
        if (c.moves) {
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_EQ(contents(aside), QByteArray("damaged"));
        } else {
            EXPECT_EQ(QFile::exists(path), c.damagedThere);
            if (c.damagedThere) {
                EXPECT_EQ(contents(path), QByteArray("damaged"));
            }
            // In the "no file to move" row nothing is created, so the aside reads as empty through
            // contents.
            EXPECT_EQ(contents(aside), c.asideTaken ? QByteArray("set aside before") : QByteArray());
        }
    }
}

// A write that need not wait for the disk skips its fsyncs only where the file
// system itself keeps a rename after the file's data; elsewhere a power
// failure could leave an empty file behind the rename.
TEST(PosixDefaultsFileStorage, OnlyFileSystemsThatKeepARenameAfterItsDataGoWithoutSync)
{
    // follows is the answer renamesFollowData must give for the row's type and options.
    struct Case {
        const char* type;
        const char* options;
        bool follows;
    };
    // ext4 follows with data=ordered plus auto_da_alloc, or with data=journal; data=writeback,
    // noauto_da_alloc or no data= option at all turn it off; btrfs follows; xfs, f2fs and nfs4 do
    // not.
    const Case cases[] = {
        {"ext4", "rw,delalloc,barrier,auto_da_alloc,data=ordered", true},
        {"ext4", "rw,delalloc,barrier,data=journal", true},
        {"ext4", "rw,delalloc,barrier,auto_da_alloc,data=writeback", false},
        {"ext4", "rw,delalloc,barrier,noauto_da_alloc,data=ordered", false},
        {"ext4 without a journal", "rw,delalloc,barrier,auto_da_alloc", false},
        {"btrfs", "rw,space_cache=v2,subvolid=5", true},
        {"xfs", "rw,attr2,inode64", false},
        {"f2fs", "rw", false},
        {"nfs4", "rw,vers=4.2", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.type) + " " + row.options);
        // section keeps only the first word, so "ext4 without a journal" is passed as "ext4" and
        // its other words only tell the rows apart in the trace.
        const QString type = QString::fromLatin1(row.type).section(QLatin1Char(' '), 0, 0);
        // The options are split on commas into single options such as "data=ordered" before they
        // are passed.
        EXPECT_EQ(
            platform::renamesFollowData(type, QString::fromLatin1(row.options).split(QLatin1Char(','))), row.follows);
    }

    // Either way the file is replaced whole.
    TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("domain.plist"));
    writeFile(path, "before");
    const platform::FileWriteOutcome written
        = platform::PosixDefaultsFileStorage().writeFileAtomicallyWithoutSync(path, "after", [] { return true; });
    EXPECT_TRUE(written.error.isNull()) << written.error.toStdString();
    EXPECT_EQ(contents(path), QByteArray("after"));
}

// A write that need not wait for the disk, on a file system that keeps a
// rename over a file after that file's data, still waits for the data of a
// file it creates: nothing orders a new name after what it names, and a power
// failure could leave the first save an empty file.
TEST(PosixDefaultsFileStorage, AWriteWithoutSyncStillFlushesTheFileItCreates)
{
    // fileFlushes and folderFlushes are the expected numbers of flushes on a regular file and on a
    // directory.
    struct Case {
        const char* name;
        // What stands at the path before: nothing, a file, or a link to a
        // file not yet made.
        const char* before;
        bool sync;
        bool renamesFollowData;
        int fileFlushes;
        int folderFlushes;
    };
    // Traced: an unsynced first save flushes the new file once; an unsynced save over an existing
    // file with ordered renames flushes nothing; an unordered file system makes it flush the file
    // again; a synced save flushes the file and then the folder once each.
    const Case cases[] = {
        {"the first save", "nothing", false, true, 1, 0},
        {"a save over the file", "file", false, true, 0, 0},
        {"the first save through a link", "link", false, true, 1, 0},
        {"a save over the file where renames are not ordered", "file", false, false, 1, 0},
        {"a synced first save", "nothing", true, true, 1, 1},
        {"a synced save over the file", "file", true, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const QString path = folder.filePath(QStringLiteral("domain.plist"));
        // "kept" exists but holds no domain.plist, so the link at path dangles until the write
        // creates what it names.
        const QString target = folder.filePath(QStringLiteral("kept/domain.plist"));
        if (QByteArray(c.before) == "file") {
            writeFile(path, "before");
        } else if (QByteArray(c.before) == "link") {
            ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("kept"))));
            ASSERT_TRUE(QFile::link(target, path));
        }
        int fileFlushes = 0;
        int folderFlushes = 0;
        // The first callable answers the row's renamesFollowData for any descriptor; the second
        // stands in for the flush, returning 0 as success and counting each call.
        const platform::AtomicWriteDisk disk{[&](int) { return c.renamesFollowData; },
            [&](int fd) {
                struct stat status { };
                EXPECT_EQ(::fstat(fd, &status), 0);
                // fstat on the flushed descriptor tells a folder from a file, and the matching
                // counter goes up.
                ++(S_ISDIR(status.st_mode) ? folderFlushes : fileFlushes);
                return 0;
            }};
        const platform::FileWriteOutcome written = platform::writeFileAtomically(
            path, "after", [] { return true; }, c.sync, disk);
        EXPECT_TRUE(written.error.isNull()) << written.error.toStdString();
        EXPECT_EQ(contents(path), QByteArray("after"));
        EXPECT_EQ(fileFlushes, c.fileFlushes);
        EXPECT_EQ(folderFlushes, c.folderFlushes);
    }
}
