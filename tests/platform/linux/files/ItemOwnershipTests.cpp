/*
 * Tests of the checks that decide whether a path, followed through its links and folders, could be
 * replaced by any user other than the one given. They also test SoundFile, which opens a file only
 * when it passes such checks. The tests need root and skip otherwise; they build folders and files
 * with chosen modes, owners and groups. They compare each returned reason with an expected
 * fragment, where no reason means nobody else could replace the item. SoundFile must also keep the
 * opened file after another is renamed over its path.
 */
#include "platform/linux/files/ItemOwnership.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexlin::platform;
using vexlin::testing::kOtherUser;
using vexlin::testing::ownBy;
using vexlin::testing::setMode;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

// A uid that owns nothing made here, used to look at another user's items from outside.
constexpr uid_t kThirdUser = 4343;

// The mode is set after creation, so it is exactly the one asked for whatever the umask; the group
// is always 0.
QString folder(const TemporaryDirectory& root, const char* name, mode_t mode, uid_t owner = 0)
{
    const QString path = root.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(QDir().mkpath(path));
    setMode(path, mode);
    ownBy(path, owner, 0);
    return path;
}

// Writes a short desktop entry, then applies mode, owner and group.
QString file(const QString& folderPath, const char* name, mode_t mode, uid_t owner = 0, gid_t group = 0)
{
    const QString path = folderPath + QLatin1Char('/') + QLatin1String(name);
    writeFile(path, "[Desktop Entry]\n");
    setMode(path, mode);
    ownBy(path, owner, group);
    return path;
}

// Items of the user, of root, of another user, in private, open and sticky
// folders, seen by root and by a second user: only what nobody else could
// replace counts as theirs.
TEST(ItemOwnership, OnlyWhatNoOtherUserCouldReplaceIsTheUsers)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making items of other users needs root";
    }
    TemporaryDirectory root;
    // Set to 0755 so the temporary root does not itself make its items replaceable.
    setMode(root.path(), 0755);
    const QString ownFolder = folder(root, "own", 0755);
    const QString open = folder(root, "open", 0777);
    // With the sticky bit, others may add entries but cannot remove or rename the ones they do not
    // own.
    const QString shared = folder(root, "shared", 01777);
    const QString theirs = folder(root, "theirs", 0755, kOtherUser);
    const QString home = folder(root, "home", 0700, kOtherUser);

    const QString mine = file(ownFolder, "mine.desktop", 0644);
    const QString given = file(ownFolder, "given.desktop", 0644, kOtherUser);
    const QString writable = file(ownFolder, "writable.desktop", 0666);
    // A root file writable by group 4242.
    const QString groupWritable = file(ownFolder, "group.desktop", 0664, 0, 4242);
    const QString inOpen = file(open, "root.desktop", 0644);
    const QString inShared = file(shared, "root.desktop", 0644);
    // A file the other user owns, placed in the sticky folder.
    const QString droppedInShared = file(shared, "evil.desktop", 0644, kOtherUser);
    const QString inTheirs = file(theirs, "root.desktop", 0644);
    const QString inHome = file(home, "app.desktop", 0600, kOtherUser);
    const QString linkToDropped = shared + QStringLiteral("/link.desktop");
    ASSERT_TRUE(QFile::link(droppedInShared, linkToDropped));
    const QString linkToMine = shared + QStringLiteral("/mine-link.desktop");
    ASSERT_TRUE(QFile::link(mine, linkToMine));
    const QString droppedLink = shared + QStringLiteral("/dropped-link.desktop");
    ASSERT_TRUE(QFile::link(mine, droppedLink));
    // The link points at root's file, but the link itself belongs to the other user.
    ownBy(droppedLink, kOtherUser, 0);
    const QString bundle = folder(root, "shared/Evil.app", 0755, kOtherUser);
    // A chain of links whose middle one lies in another user's folder: they
    // may point it anywhere, though the chain ends at root's file.
    const QString hop = theirs + QStringLiteral("/hop.desktop");
    ASSERT_TRUE(QFile::link(mine, hop));
    ownBy(hop, kOtherUser, 0);
    const QString throughTheirs = ownFolder + QStringLiteral("/through-theirs.desktop");
    ASSERT_TRUE(QFile::link(hop, throughTheirs));
    const QString relativeUp = ownFolder + QStringLiteral("/up.desktop");
    // The target is resolved from the link's own folder, so from own it reaches the other user's
    // file in shared.
    ASSERT_TRUE(QFile::link(QStringLiteral("../shared/evil.desktop"), relativeUp));
    const QString loop = ownFolder + QStringLiteral("/loop.desktop");
    // The link points at itself, so resolving it never ends.
    ASSERT_TRUE(QFile::link(loop, loop));

    struct Case {
        const char* name;
        QString path;
        uid_t user;
        // Empty: nobody else could replace it; else what the reason says.
        const char* reason;
    };
    // Each expected reason is a fragment the returned text must contain; some also require the uid
    // 4242 or the name of the file reached.
    const Case cases[] = {
        {"root's file in root's folder", mine, 0, ""},
        {"another user's file", given, 0, "belongs to another user (uid 4242)"},
        {"a file anyone may write to", writable, 0, "other users may write to"},
        {"a file of a group with others in it", groupWritable, 0, "other users may write to"},
        {"a folder anyone may write to", inOpen, 0, "other users may write to"},
        {"root's file in a sticky folder", inShared, 0, ""},
        {"another user's file in a sticky folder", droppedInShared, 0, "belongs to another user"},
        {"another user's bundle in a sticky folder", bundle, 0, "belongs to another user"},
        {"a link to another user's file", linkToDropped, 0, "belongs to another user"},
        {"a link to root's file", linkToMine, 0, ""},
        {"another user's link to root's file", droppedLink, 0, "belongs to another user"},
        {"in a folder of another user", inTheirs, 0, "belongs to another user"},
        {"a link through another user's link to root's file", throughTheirs, 0, "belongs to another user (uid 4242)"},
        {"a relative link up to another user's file", relativeUp, 0, "evil.desktop belongs to another user"},
        {"a link to itself", loop, 0, "too many links"},
        {"missing", ownFolder + QStringLiteral("/missing.desktop"), 0, "cannot be examined"},
        {"relative", QStringLiteral("own/mine.desktop"), 0, "not an absolute path"},
        // As the second user.
        {"the user's file in a sticky folder", droppedInShared, kOtherUser, ""},
        {"root's file, seen by the user", inShared, kOtherUser, ""},
        {"the user's file in the user's folder", inHome, kOtherUser, ""},
        {"the user's file, seen by a third user", inHome, kThirdUser, "belongs to another user (uid 4242)"},
        {"the user's folder, seen by a third user", inTheirs, kThirdUser, "belongs to another user (uid 4242)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // user is the uid on whose behalf the check is made.
        const std::optional<QString> reason = whyOthersMayReplace(c.path, c.user);
        if (*c.reason == '\0') {
            // gtest evaluates the streamed message only when the expectation fails, that is when
            // reason holds a value, so this dereference happens only then.
            EXPECT_EQ(reason, std::nullopt) << reason->toStdString();
        } else {
            // Stops before dereferencing an empty reason.
            ASSERT_TRUE(reason.has_value());
            EXPECT_TRUE(reason->contains(QLatin1String(c.reason))) << reason->toStdString();
        }
    }

    // The file system asks on behalf of the user running the program.
    EXPECT_EQ(PosixFileSystem().whyOthersMayReplace(inShared), std::nullopt);
    EXPECT_TRUE(PosixFileSystem().whyOthersMayReplace(droppedInShared).has_value());

    // Below a folder found sound, only the steps from there on count; a
    // folder whose entries are asked about may be sticky.
    EXPECT_EQ(whyOthersMayReplaceBelow(ownFolder, QStringLiteral("mine.desktop"), 0), std::nullopt);
    EXPECT_TRUE(whyOthersMayReplaceBelow(ownFolder, QStringLiteral("through-theirs.desktop"), 0).has_value());
    // Judged as a plain item, the sticky folder is refused because others may write to it. As a
    // folder, the sticky bit makes it acceptable, but open, without the bit, is still refused.
    EXPECT_TRUE(whyOthersMayReplaceBelow(root.path(), QStringLiteral("shared"), 0).has_value());
    EXPECT_EQ(
        whyOthersMayReplaceBelow(root.path(), QStringLiteral("shared"), 0, OwnershipItemKind::folder), std::nullopt);
    EXPECT_TRUE(whyOthersMayReplaceBelow(root.path(), QStringLiteral("open"), 0, OwnershipItemKind::folder));
    // Others may still create entries in a sticky folder.
    EXPECT_TRUE(othersMayAddTo(shared));
    EXPECT_FALSE(othersMayAddTo(ownFolder));
}

// A group holds other users also when it is their primary group, though its
// member list names nobody: Debian's nobody, sync and _apt share nogroup.
TEST(ItemOwnership, AGroupIsOtherUsersWhenItIsTheirPrimaryGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making items of other users needs root";
    }
    // getpwnam's answers share one buffer: each is taken before the next.
    const auto account = [](const char* name) -> std::optional<std::pair<uid_t, gid_t>> {
        const struct passwd* found = ::getpwnam(name);
        return found ? std::optional(std::pair(found->pw_uid, found->pw_gid)) : std::nullopt;
    };
    const auto nobody = account("nobody");
    const auto sync = account("sync");
    const auto daemon = account("daemon");
    ASSERT_TRUE(nobody && sync && daemon) << "Debian's base accounts";
    const auto [nobodyUser, nobodyGroup] = *nobody;
    // The test depends on sync sharing nobody's primary group.
    ASSERT_EQ(sync->second, nobodyGroup) << "sync's primary group is nobody's";
    const auto [daemonUser, daemonGroup] = *daemon;

    TemporaryDirectory root;
    setMode(root.path(), 0755);
    const QString own = folder(root, "own", 0755);
    // Group-writable by a group that is another account's primary group, so another user may write
    // to it.
    const QString shared = file(own, "shared.desktop", 0664, nobodyUser, nobodyGroup);
    // Its group is taken to be held by no account other than daemon.
    const QString alone = file(own, "alone.desktop", 0664, daemonUser, daemonGroup);

    const std::optional<QString> reason = whyOthersMayReplace(shared, nobodyUser);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->contains(QLatin1String("other users may write to"))) << reason->toStdString();
    EXPECT_EQ(whyOthersMayReplace(alone, daemonUser), std::nullopt) << "a group nobody else holds";
}

// What was opened is what passed: a file put in its place afterwards changes
// nothing, and each refusal says what stood in the way.
TEST(SoundFile, IsTheFileThatPassedWhateverComesToItsPathAfterwards)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making items of other users needs root";
    }
    TemporaryDirectory root;
    setMode(root.path(), 0755);
    const QString own = folder(root, "own", 0755);
    const QString theirs = folder(root, "theirs", 0755, kOtherUser);
    // Begins with "#!" and has execute bits; the binary below has neither.
    const QString program = own + QStringLiteral("/program");
    writeFile(program, "#!/bin/sh\nexit 0\n");
    setMode(program, 0755);
    const QString binary = own + QStringLiteral("/binary");
    // The literal is split so the hex escape ends after 7f; otherwise the "E" would be read as
    // part of the escape.
    writeFile(binary,
        QByteArray("\x7f"
                   "ELF",
            4));
    setMode(binary, 0644);

    SoundFile::Refusal refusal;
    // A null result means refusal, with the Refusal filled in when one is passed.
    const std::unique_ptr<SoundFile> opened = SoundFile::open(program, 0, &refusal);
    ASSERT_NE(opened, nullptr) << refusal.reason.toStdString();
    EXPECT_TRUE(opened->isScript());
    EXPECT_TRUE(opened->isExecutable());
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &before), 0);
    const QString replacement = own + QStringLiteral("/replacement");
    writeFile(replacement, "#!/bin/sh\nexit 1\n");
    // rename puts a different inode at the same path in one step.
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(program).constData()), 0);
    struct stat held { };
    ASSERT_EQ(::fstat(opened->descriptor(), &held), 0);
    // The descriptor still refers to the file that passed the check.
    EXPECT_EQ(held.st_ino, before.st_ino);
    // Close-on-exec keeps the descriptor out of programs started later.
    EXPECT_TRUE(::fcntl(opened->descriptor(), F_GETFD) & FD_CLOEXEC);

    const std::unique_ptr<SoundFile> plain = SoundFile::open(binary, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isScript());
    EXPECT_FALSE(plain->isExecutable());

    // Through a relative link, climbing and coming back: the file it ends at.
    const QString relative = own + QStringLiteral("/relative");
    ASSERT_TRUE(QFile::link(QStringLiteral("../own/binary"), relative));
    const std::unique_ptr<SoundFile> reached = SoundFile::open(relative, 0);
    ASSERT_NE(reached, nullptr);
    // The link climbs out of own and back in, and resolvedPath gives the file it finally reaches.
    EXPECT_EQ(reached->resolvedPath(), binary);

    const QString given = file(theirs, "given", 0755, kOtherUser);
    const QString link = own + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(given, link));
    const QString climbing = own + QStringLiteral("/climbing");
    // Reaches the other user's file relatively, and the reason is expected to name the theirs
    // folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("../theirs/given"), climbing));
    struct Case {
        const char* name;
        QString path;
        SoundFile::Refusal::Kind kind;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", own + QStringLiteral("/missing"), SoundFile::Refusal::Kind::unreachable, "cannot be examined"},
        {"a folder", own, SoundFile::Refusal::Kind::notRegular, "is not a regular file"},
        {"another user's file", given, SoundFile::Refusal::Kind::replaceable, "belongs to another user"},
        {"a link to another user's file", link, SoundFile::Refusal::Kind::replaceable, "belongs to another user"},
        {"a relative link to another user's file", climbing, SoundFile::Refusal::Kind::replaceable,
            "theirs belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundFile::Refusal why;
        // On every refusal open returns null and fills both kind and reason.
        EXPECT_EQ(SoundFile::open(c.path, 0, &why), nullptr);
        EXPECT_EQ(why.kind, c.kind);
        EXPECT_TRUE(why.reason.contains(QLatin1String(c.reason))) << why.reason.toStdString();
    }
}

} // namespace
