/*
 * Checks how FilePreferencesDomains follows a domain's file through an InotifyWatcher that
 * delivers on a ManualMainQueue. observeChanges starts the watch, creating the missing preferences
 * folder, and returns a token whose end stops it. readPendingEvents drains the kernel's queued
 * events at once, so a test can count the handler's calls without an event loop. The tests cover
 * which writes count as changes, losing the whole folder, delivery through a real event loop, and
 * the watcher closing when the last observer ends.
 */
#include "platform/linux/FilePreferencesDomains.h"

#include "foundation/ManualMainQueue.h"
#include "platform/linux/InotifyWatcher.h"
#include "platform/linux/PosixDefaultsFileStorage.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::platform::FilePreferencesDomains;
using vexlin::platform::InotifyWatcher;

namespace {

// Members are built in declaration order. The folder must exist before preferences() feeds the
// domains member, and the queue must exist before the watcher that delivers on it.
class FilePreferencesFollowingTest : public ::testing::Test {
protected:
    QString preferences() const { return folder.filePath(QStringLiteral("Preferences")); }
    QString dockFile() const { return folder.filePath(QStringLiteral("Preferences/com.apple.dock.plist")); }

    void follow()
    {
        // The token is kept in the fixture, because dropping it would end the observation and with
        // it the watch.
        token = domains.observeChanges(platform::domains::kDock, [this] { ++changes; });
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
    ASSERT_TRUE(domains.isFollowing(platform::domains::kDock)) << "the missing folder is created";

    struct Change {
        const char* name;
        std::function<void()> perform;
        bool concernsTheDock;
    };
    const PropertyListValue value(PropertyListValue::Dictionary{{QStringLiteral("tilesize"), PropertyListValue(1)}});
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
    // changes is reset before each row so each row counts only its own calls. "a file with a
    // longer name" shows that the watch matches the exact file name, not a name that merely starts
    // with it.
    for (const Change& change : changesMade) {
        SCOPED_TRACE(change.name);
        changes = 0;
        change.perform();
        inotify->readPendingEvents();
        EXPECT_EQ(changes, change.concernsTheDock ? 1 : 0);
    }
}

TEST_F(FilePreferencesFollowingTest, LosingTheFolderCountsAsAChangeAndEndsTheWatch)
{
    follow();
    ASSERT_TRUE(domains.isFollowing(platform::domains::kDock));
    // A file is written and its events drained first, and then the counter is reset, so only the
    // removal below is counted.
    vexlin::testing::writePropertyList(dockFile(), PropertyListValue(PropertyListValue::Dictionary{}));
    inotify->readPendingEvents();
    changes = 0;

    // Removing the folder that holds the file must report exactly one change and end the watch,
    // since the folder being watched is gone.
    ASSERT_TRUE(QDir(preferences()).removeRecursively());
    inotify->readPendingEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(domains.isFollowing(platform::domains::kDock));
}

// No readPendingEvents call here: the watcher has to read inotify from the event loop by itself.
// The waiter's wait returns false if done is never called in time.
TEST_F(FilePreferencesFollowingTest, DeliversThroughTheEventLoop)
{
    vexlin::testing::EventLoopWaiter waiter;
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
    // Ending the first of two observers keeps the watch. Only the end of the last one stops
    // following the file and closes the inotify watcher.
    endObservation(token);
    EXPECT_TRUE(domains.isFollowing(platform::domains::kDock)) << "another observer remains";

    endObservation(second);
    EXPECT_FALSE(domains.isFollowing(platform::domains::kDock));
    EXPECT_FALSE(inotify->isOpen()) << "nothing else follows a file";
    // After both observations have ended, a write to the file must reach no handler.
    vexlin::testing::writePropertyList(dockFile(), PropertyListValue(PropertyListValue::Dictionary{}));
    inotify->readPendingEvents();
    EXPECT_EQ(changes, 0);
}

} // namespace
