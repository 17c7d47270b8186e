/*
 * Tests FilePreferencesDomains given an InotifyWatcher on a ManualMainQueue. Observing a domain
 * with observeChanges starts following the domain's folder, readPendingEvents hands any queued
 * events to the observers, and fileLooks counts how often the domain's file attributes are
 * examined. The tests check which changes reach observers and that a quiet poll looks at nothing
 * while every change is still seen once. They also check that a folder that vanishes, or whose
 * changes go unheard, is looked at on every poll, that a mount forces one look, and that ending
 * the last observation closes the watcher.
 */
#include "platform/linux/files/FilePreferencesDomains.h"

#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "platform/linux/files/InotifyWatcher.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/LogCapture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::platform::FilePreferencesDomains;
using vexlin::platform::InotifyWatcher;

namespace {

// folder is declared before domains because preferences() needs it; the Preferences folder itself
// does not exist until following creates it.
class FilePreferencesFollowingTest : public ::testing::Test {
protected:
    QString preferences() const { return folder.filePath(QStringLiteral("Preferences")); }
    QString dockFile() const { return folder.filePath(QStringLiteral("Preferences/com.apple.dock.plist")); }

    void follow()
    {
        // The token is kept in the fixture, because ending it ends the observation.
        token = domains.observeChanges(platform::domains::kDock, [this] { ++changes; });
    }

    // Synchronizes the Dock's domain after what inotify told, and answers its
    // "tilesize" (0 when there is none).
    int64_t tileSize()
    {
        // Events are read before synchronize, so the domain already knows what inotify reported
        // when it decides whether to look at the file.
        inotify->readPendingEvents();
        domains.synchronize(platform::domains::kDock);
        const std::optional<PropertyListValue> value
            = domains.copyValue(QStringLiteral("tilesize"), platform::domains::kDock);
        // asInteger gives null for a value of another kind, which also answers 0.
        const int64_t* size = value ? value->asInteger() : nullptr;
        return size != nullptr ? *size : 0;
    }

    static void writeTileSize(const QString& path, int64_t size)
    {
        vexlin::testing::writePropertyList(path,
            PropertyListValue(PropertyListValue::Dictionary{{QStringLiteral("tilesize"), PropertyListValue(size)}}));
    }

    vexlin::testing::TemporaryDirectory folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<InotifyWatcher> inotify = InotifyWatcher::create(queue);
    FilePreferencesDomains domains{preferences(), inotify};
    ObservationTokenPtr token;
    int changes = 0;
};

// The kernel queues the events while the writing call runs, so reading them
// right afterwards sees them all.
TEST_F(FilePreferencesFollowingTest, TellsOfChangesOfTheDomainsFileOnly)
{
    follow();
    // Following succeeds even though the Preferences folder did not exist beforehand.
    ASSERT_TRUE(domains.isFollowing(platform::domains::kDock)) << "the missing folder is created";

    struct Change {
        const char* name;
        std::function<void()> perform;
        bool concernsTheDock;
    };
    const PropertyListValue value(PropertyListValue::Dictionary{{QStringLiteral("tilesize"), PropertyListValue(1)}});
    // Writing another domain's file and writing a file whose name only starts with the dock file's
    // name stay silent; writing in place, replacing by rename and removing each notify exactly
    // once.
    const std::vector<Change> changesMade = {
        {"another domain written",
            [&] {
                vexlin::testing::writePropertyList(
                    folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist")), value);
            },
            false},
        {"written in place", [&] { vexlin::testing::writePropertyList(dockFile(), value); }, true},
        {"replaced by rename",
            [&] { ASSERT_TRUE(platform::writeFileAtomically(dockFile(), PropertyList::toXml(value)).isNull()); }, true},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(dockFile())); }, true},
        {"a file with a longer name",
            [&] { vexlin::testing::writePropertyList(dockFile() + QStringLiteral(".backup"), value); }, false},
    };
    for (const Change& change : changesMade) {
        SCOPED_TRACE(change.name);
        // The count is reset for each case, so every one is judged alone.
        changes = 0;
        change.perform();
        inotify->readPendingEvents();
        EXPECT_EQ(changes, change.concernsTheDock ? 1 : 0);
    }
}

// Polled twice a second: while inotify tells of nothing, a poll does not
// even look at the file's attributes; whatever changes what a read would
// find is looked at once, by the next poll.
TEST_F(FilePreferencesFollowingTest, AQuietPollLooksAtNothingAndEveryChangeIsStillSeen)
{
    follow();
    // A folder outside Preferences, which the watcher does not cover, holds the link targets.
    const QString elsewhere = folder.filePath(QStringLiteral("Dotfiles"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString first = elsewhere + QStringLiteral("/first.plist");
    const QString second = elsewhere + QStringLiteral("/second.plist");
    writeTileSize(second, 7);
    const auto relink = [&](const QString& target) {
        ASSERT_TRUE(QFile::remove(dockFile()));
        ASSERT_TRUE(QFile::link(target, dockFile()));
    };
    // tileSize is the value expected after the change; looks is the number of attribute looks
    // expected over four polls.
    const struct {
        const char* name;
        std::function<void()> perform;
        int64_t tileSize;
        uint64_t looks;
    } changesMade[] = {
        {"no file yet", [] {}, 0, 1},
        {"created", [&] { writeTileSize(dockFile(), 1); }, 1, 1},
        {"written in place", [&] { writeTileSize(dockFile(), 2); }, 2, 1},
        {"replaced by rename",
            [&] {
                ASSERT_TRUE(platform::writeFileAtomically(dockFile(),
                    PropertyList::toXml(PropertyListValue(
                        PropertyListValue::Dictionary{{QStringLiteral("tilesize"), PropertyListValue(3)}})))
                                .isNull());
            },
            3, 1},
        {"permissions changed", [&] { ASSERT_EQ(::chmod(QFile::encodeName(dockFile()).constData(), 0640), 0); }, 3, 1},
        {"a link to a file elsewhere",
            [&] {
                writeTileSize(first, 4);
                relink(first);
            },
            4, 1},
        {"the linked file written", [&] { writeTileSize(first, 5); }, 5, 1},
        {"the link retargeted", [&] { relink(second); }, 7, 1},
        {"the file it left written", [&] { writeTileSize(first, 6); }, 7, 0},
        {"the new target written", [&] { writeTileSize(second, 8); }, 8, 1},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(dockFile())); }, 0, 1},
    };
    for (const auto& change : changesMade) {
        SCOPED_TRACE(change.name);
        change.perform();
        // Taken before the first of four polls, so the difference covers all four.
        const uint64_t looks = domains.fileLooks();
        EXPECT_EQ(tileSize(), change.tileSize);
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_EQ(tileSize(), change.tileSize);
        }
        EXPECT_EQ(domains.fileLooks() - looks, change.looks) << "looked at once for a change, not at every poll";
    }
}

// The poll may come before the event loop hands out what inotify told.
TEST_F(FilePreferencesFollowingTest, AChangeNotHandedOutYetIsSeenByThePoll)
{
    follow();
    writeTileSize(dockFile(), 1);
    // Two polls settle the file, so the next poll relies on what inotify reports.
    ASSERT_EQ(tileSize(), 1);
    ASSERT_EQ(tileSize(), 1);

    writeTileSize(dockFile(), 2);
    // synchronize runs without readPendingEvents, yet the new value is still seen.
    domains.synchronize(platform::domains::kDock);
    EXPECT_EQ(domains.copyValue(QStringLiteral("tilesize"), platform::domains::kDock), PropertyListValue(2));
}

TEST_F(FilePreferencesFollowingTest, AFolderThatGoesIsLookedAtUntilItIsBackAndFollowedAgain)
{
    follow();
    writeTileSize(dockFile(), 1);
    ASSERT_EQ(tileSize(), 1);
    ASSERT_TRUE(QDir(preferences()).removeRecursively());

    // With the folder gone the watch has ended, and each of the two polls looks at the file.
    uint64_t looks = domains.fileLooks();
    EXPECT_EQ(tileSize(), 0);
    EXPECT_EQ(tileSize(), 0);
    EXPECT_EQ(domains.fileLooks() - looks, 2u) << "nothing can tell when the folder comes back";

    ASSERT_TRUE(QDir().mkpath(preferences()));
    writeTileSize(dockFile(), 2);
    // Recreating the folder and writing is seen by the next poll, which follows the folder again;
    // after that, two polls with one write in between cost a single look.
    EXPECT_EQ(tileSize(), 2);
    looks = domains.fileLooks();
    EXPECT_EQ(tileSize(), 2);
    writeTileSize(dockFile(), 3);
    EXPECT_EQ(tileSize(), 3);
    EXPECT_EQ(domains.fileLooks() - looks, 1u) << "followed again";
}

TEST_F(FilePreferencesFollowingTest, AFolderWhoseChangesGoUnheardIsLookedAtEveryPollAndSaidOnce)
{
    int checks = 0;
    // The injected check names a file-system type and is asked only once; for this folder every
    // poll then looks at the file, three looks over three polls, and the type is logged a single
    // time.
    domains.setFileSystemCheck([&checks](const QByteArray&) {
        ++checks;
        return std::optional<QByteArray>("FUSE");
    });
    vexlin::testing::LogCapture log;
    follow();
    writeTileSize(dockFile(), 1);
    const uint64_t looks = domains.fileLooks();
    EXPECT_EQ(tileSize(), 1);
    EXPECT_EQ(tileSize(), 1);
    writeTileSize(dockFile(), 2);
    EXPECT_EQ(tileSize(), 2);
    EXPECT_EQ(domains.fileLooks() - looks, 3u);
    EXPECT_EQ(checks, 1);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages().front().text.contains(QLatin1String("FUSE")));
}

// Tells of volumes when asked to.
class TellingVolumes final : public platform::Volumes {
public:
    ObservationTokenPtr observeChanges(std::function<void(platform::VolumeChange)> handler) override
    {
        return observers.add(std::move(handler));
    }
    ObserverList<platform::VolumeChange> observers;
};

TEST(FilePreferencesFollowing, AMountIsNewsInotifyDoesNotTell)
{
    vexlin::testing::TemporaryDirectory folder;
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto inotify = InotifyWatcher::create(queue);
    const auto volumes = std::make_shared<TellingVolumes>();
    // No reader is injected (nullptr), and the volumes source is the telling one.
    FilePreferencesDomains domains(folder.path(), inotify, nullptr, volumes);
    const ObservationTokenPtr token = domains.observeChanges(platform::domains::kDock, [] {});
    domains.synchronize(platform::domains::kDock);
    const uint64_t looks = domains.fileLooks();
    // A second quiet poll costs no look.
    domains.synchronize(platform::domains::kDock);
    EXPECT_EQ(domains.fileLooks(), looks);

    // A mount is news inotify does not report: of the next two polls only one looks.
    volumes->observers.notify(platform::VolumeChange::mounted);
    domains.synchronize(platform::domains::kDock);
    domains.synchronize(platform::domains::kDock);
    EXPECT_EQ(domains.fileLooks(), looks + 1);
}

TEST_F(FilePreferencesFollowingTest, LosingTheFolderCountsAsAChangeAndEndsTheWatch)
{
    follow();
    ASSERT_TRUE(domains.isFollowing(platform::domains::kDock));
    vexlin::testing::writePropertyList(dockFile(), PropertyListValue(PropertyListValue::Dictionary{}));
    inotify->readPendingEvents();
    changes = 0;

    // Removing the folder reaches the observer as one change and ends following.
    ASSERT_TRUE(QDir(preferences()).removeRecursively());
    inotify->readPendingEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(domains.isFollowing(platform::domains::kDock));
}

TEST_F(FilePreferencesFollowingTest, DeliversThroughTheEventLoop)
{
    vexlin::testing::EventLoopWaiter waiter;
    // readPendingEvents is never called here, so the change has to arrive through the running
    // event loop that the waiter spins until done.
    token = domains.observeChanges(platform::domains::kDock, [&] {
        ++changes;
        waiter.done();
    });

    ASSERT_TRUE(platform::writeFileAtomically(
        dockFile(), PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{})))
                    .isNull());
    EXPECT_TRUE(waiter.wait()) << "no change was told";
    EXPECT_EQ(changes, 1);
}

TEST_F(FilePreferencesFollowingTest, TheFileIsFollowedWhileItsChangesAreObserved)
{
    follow();
    ObservationTokenPtr second = domains.observeChanges(platform::domains::kDock, [] {});
    // Following lasts while any observation of the domain remains; ending the second one stops it,
    // closes the watcher, and later writes reach no one.
    endObservation(token);
    EXPECT_TRUE(domains.isFollowing(platform::domains::kDock)) << "another observer remains";

    endObservation(second);
    EXPECT_FALSE(domains.isFollowing(platform::domains::kDock));
    EXPECT_FALSE(inotify->isOpen()) << "nothing else follows a file";
    vexlin::testing::writePropertyList(dockFile(), PropertyListValue(PropertyListValue::Dictionary{}));
    inotify->readPendingEvents();
    EXPECT_EQ(changes, 0);
}

} // namespace
