/*
 * Tests PosixFileOperations against real files in a temporary folder. A copy keeps modes but drops
 * set-id bits and copies links as links, a special file stops a copy, and replace and move never
 * clobber an item. Removal handles read-only folders. The last test wraps fchmodat so a folder can
 * be swapped for a link just before removal changes its mode, and checks that the change never
 * reaches the link's target.
 */
#include "platform/linux/files/PosixFileOperations.h"

#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace vexlin;
using namespace vexlin::platform;
using namespace vexlin::testing;

namespace {

// Reads a whole file; a file that cannot be opened reads as an empty array.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat reports a link's own mode; its result is not checked, so a missing path leaves the zeroed
// struct and gives 0.
mode_t modeOf(const QString& path)
{
    struct stat status { };
    ::lstat(QFile::encodeName(path).constData(), &status);
    // The 07777 mask keeps permissions plus setuid, setgid and sticky bits and drops the file
    // type.
    return status.st_mode & 07777;
}

} // namespace

TEST(PosixFileOperations, CopyKeepsPermissionsAndLinksButNoSetIdBits)
{
    TemporaryDirectory folder;
    const QString source = folder.filePath(QStringLiteral("A.app"));
    writeFile(source + QStringLiteral("/tool"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(source + QStringLiteral("/tool")).constData(), 04755);
    writeFile(source + QStringLiteral("/Sealed/inside"), "x");
    ::chmod(QFile::encodeName(source + QStringLiteral("/Sealed")).constData(), 0555);
    const QString keep = folder.filePath(QStringLiteral("Keep"));
    writeFile(keep + QStringLiteral("/precious"), "mine");
    // A link from inside the bundle to Keep outside it; a copy or removal that followed it would
    // reach precious.
    QFile::link(keep, source + QStringLiteral("/outside"));

    PosixFileOperations files;
    const QString copy = folder.filePath(QStringLiteral("B.app"));
    files.copyItem(source, copy);
    EXPECT_EQ(modeOf(copy + QStringLiteral("/tool")), 0755U);
    EXPECT_EQ(modeOf(copy + QStringLiteral("/Sealed")), 0555U);
    EXPECT_EQ(contentsOf(copy + QStringLiteral("/Sealed/inside")), QByteArray("x"));
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/outside")).isSymLink()) << "a link stays a link";
    // B.app already exists now, so the second copy must throw.
    EXPECT_THROW(files.copyItem(source, copy), FileOperationError) << "never over an item";

    // A read-only copy can still be removed, and removing a link leaves its
    // target alone.
    files.removeItem(copy);
    // The copy holds the read-only Sealed and the link, yet it is gone whole while Keep's file
    // stays.
    EXPECT_FALSE(files.itemExists(copy));
    EXPECT_EQ(contentsOf(keep + QStringLiteral("/precious")), QByteArray("mine"));
}

TEST(PosixFileOperations, ASpecialFileStopsTheCopyWithItsName)
{
    TemporaryDirectory folder;
    const QString source = folder.filePath(QStringLiteral("A.app"));
    QDir().mkpath(source);
    // A named pipe inside the bundle, which copyItem must refuse.
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + QStringLiteral("/pipe")).constData(), 0600), 0);
    PosixFileOperations files;
    try {
        files.copyItem(source, folder.filePath(QStringLiteral("B.app")));
        FAIL() << "copied a pipe";
    } catch (const FileOperationError& error) {
        // The error's description has to name the item by a path that includes the bundle's name
        // and the pipe's.
        EXPECT_TRUE(error.description().contains(QStringLiteral("A.app/pipe"))) << qPrintable(error.description());
    }
}

TEST(PosixFileOperations, ReplaceSwapsInOneStepAndMoveNeverOverwrites)
{
    TemporaryDirectory folder;
    const QString installed = folder.filePath(QStringLiteral("Vexlin.app"));
    const QString incoming = folder.filePath(QStringLiteral(".incoming.app"));
    writeFile(installed + QStringLiteral("/version"), "old");
    writeFile(incoming + QStringLiteral("/version"), "new");
    PosixFileOperations files;

    // Moving onto an existing item throws and leaves the installed contents as they were.
    EXPECT_THROW(files.moveItem(incoming, installed), FileOperationError);
    EXPECT_EQ(contentsOf(installed + QStringLiteral("/version")), QByteArray("old"));

    // replaceItem puts incoming's contents under installed's name, and afterwards the incoming
    // name no longer exists.
    files.replaceItem(installed, incoming);
    EXPECT_EQ(contentsOf(installed + QStringLiteral("/version")), QByteArray("new"));
    EXPECT_FALSE(files.itemExists(incoming)) << "the old item is gone with the replacement's name";

    const QString moved = folder.filePath(QStringLiteral("Moved.app"));
    files.moveItem(installed, moved);
    EXPECT_EQ(contentsOf(moved + QStringLiteral("/version")), QByteArray("new"));
    EXPECT_FALSE(files.itemExists(installed));
}

TEST(PosixFileOperations, WritableFoldersAndCreatedOnes)
{
    TemporaryDirectory folder;
    PosixFileOperations files;
    EXPECT_TRUE(files.isWritableDirectory(folder.path()));
    EXPECT_FALSE(files.isWritableDirectory(folder.filePath(QStringLiteral("missing"))));
    writeFile(folder.filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(files.isWritableDirectory(folder.filePath(QStringLiteral("file"))));
    // createDirectory makes the missing a and b on the way.
    files.createDirectory(folder.filePath(QStringLiteral("a/b/Applications")));
    EXPECT_TRUE(files.isWritableDirectory(folder.filePath(QStringLiteral("a/b/Applications"))));
    // A regular file in the middle of the path makes createDirectory throw.
    EXPECT_THROW(files.createDirectory(folder.filePath(QStringLiteral("file/Applications"))), FileOperationError);
}

namespace {

// Runs once, at the next fchmodat(2) of the process, before it: what the
// call names can be changed in the gap between a look and the change.
std::function<void(int folder, const char* name)> beforeModeChange;

} // namespace

// Stands in for the C library's, which it calls.
extern "C" int fchmodat(int folder, const char* name, mode_t mode, int flags) noexcept
{
    // std::exchange clears the hook before calling it, so it runs only once and any fchmodat made
    // inside it goes straight to the real call.
    if (beforeModeChange) {
        std::exchange(beforeModeChange, nullptr)(folder, name);
    }
    using Real = int (*)(int, const char*, mode_t, int);
    // dlsym with RTLD_NEXT finds the next fchmodat after this one, the C library's; the static
    // looks it up once.
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fchmodat"));
    return real(folder, name, mode, flags);
}

// A removal opens read-only folders to let their items go; a link put in a
// folder's place right then (in a stale copy another user can reach) must
// not carry that change of mode to where it leads.
TEST(PosixFileOperations, ARemovalNeverChangesTheModeOfWhatALinkLeadsTo)
{
    TemporaryDirectory root;
    // The victim is a file of mode 0400 outside the tree being removed; its mode must stay 0400.
    const QByteArray victim = QFile::encodeName(root.filePath(QStringLiteral("victim")));
    writeFile(QFile::decodeName(victim), "keep");
    ASSERT_EQ(::chmod(victim.constData(), 0400), 0);
    const QString stale = root.filePath(QStringLiteral("stale"));
    const QByteArray folder = QFile::encodeName(stale + QStringLiteral("/folder"));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
    // At 0500 folder is one of the read-only folders removal opens, so it leads to the fchmodat
    // the hook waits for.
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);

    bool swapped = false;
    // Right before the real mode change, the hook renames the named entry to "moved" and puts a
    // link to the victim under the old name in the same parent.
    beforeModeChange = [&](int parent, const char* name) {
        swapped = ::renameat(parent, name, parent, "moved") == 0 && ::symlinkat(victim.constData(), parent, name) == 0;
    };
    try {
        PosixFileOperations().removeItem(stale);
    } catch (const FileOperationError&) {
        // The folder turned into a link halfway: the removal may fail.
    }
    beforeModeChange = nullptr;
    // swapped being true shows the hook ran at the mode change and the swap took place.
    EXPECT_TRUE(swapped);
    struct stat status { };
    ASSERT_EQ(::stat(victim.constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0400u);
    ::chmod(QFile::encodeName(stale + QStringLiteral("/moved")).constData(), 0700);
}
