/*
 * Tests a watcher on a preferences folder. It must post the three dock notifications when the
 * dock's file changes and nothing for other files. Losing the folder must both post them and end
 * the watch, and events must reach observers through the event loop without a manual read. The
 * fixture observes the three dock notifications and the application-registered one, recording each
 * name as it is posted. A test can then compare the exact list and see that application-registered
 * is never among them.
 */
#include "platform/linux/DockPreferencesWatcher.h"

#include "foundation/FileUserDefaults.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::platform::DockPreferencesWatcher;
using vexlin::platform::NotificationCenter;
namespace notifications = vexlin::platform::notifications;

namespace {

class DockPreferencesWatcherTest : public ::testing::Test {
protected:
    DockPreferencesWatcherTest()
    {
        for (const QString& name : {notifications::kDockPreferencesChanged, notifications::kDockSettingsChanged,
                 notifications::kDockRestarted, notifications::kApplicationRegistered}) {
            // The name is captured by value, and each observer records only its own name, so
            // posted keeps the order of posting.
            tokens.push_back(center->observe(name, [this, name] { posted.push_back(name); }));
        }
    }

    QString dockFile() const { return folder.filePath(QStringLiteral("Preferences/com.apple.dock.plist")); }

    const std::vector<QString> allThree
        = {notifications::kDockPreferencesChanged, notifications::kDockSettingsChanged, notifications::kDockRestarted};

    vexlin::testing::TemporaryDirectory folder;
    std::shared_ptr<NotificationCenter> center = NotificationCenter::create();
    std::vector<ObservationTokenPtr> tokens;
    std::vector<QString> posted;
};

// The kernel queues the events while the writing call runs, so reading them
// right afterwards sees them all.
TEST_F(DockPreferencesWatcherTest, PostsTheDockNotificationsForChangesOfTheDockFileOnly)
{
    DockPreferencesWatcher watcher(folder.filePath(QStringLiteral("Preferences")), center);
    ASSERT_TRUE(watcher.isWatching()) << "the missing folder is created";

    struct Change {
        const char* name;
        std::function<void()> perform;
        bool concernsTheDock;
    };
    // Any small dictionary will do: only the file events matter, not what the file holds.
    const PropertyListValue value(PropertyListValue::Dictionary{{QStringLiteral("tilesize"), PropertyListValue(1)}});
    // The changes run in order on one watcher: the dock file is written before it is replaced, and
    // replaced before it is removed. The backup name shows that a match must be the whole file
    // name, not a prefix.
    const std::vector<Change> changes = {
        {"another domain written",
            [&] {
                vexlin::testing::writePropertyList(
                    folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist")), value);
            },
            false},
        {"written in place", [&] { vexlin::testing::writePropertyList(dockFile(), value); }, true},
        {"replaced by rename",
            [&] { ASSERT_TRUE(writeFileAtomically(dockFile(), PropertyList::toXml(value)).isNull()); }, true},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(dockFile())); }, true},
        {"a file with a longer name",
            [&] { vexlin::testing::writePropertyList(dockFile() + QStringLiteral(".backup"), value); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        posted.clear();
        change.perform();
        // Reads the queued events at once instead of waiting on the event loop, so each change is
        // checked by itself.
        watcher.readPendingEvents();
        EXPECT_EQ(posted, change.concernsTheDock ? allThree : std::vector<QString>{});
    }
}

TEST_F(DockPreferencesWatcherTest, LosingTheFolderCountsAsAChangeAndEndsTheWatch)
{
    const QString preferences = folder.filePath(QStringLiteral("Preferences"));
    DockPreferencesWatcher watcher(preferences, center);
    ASSERT_TRUE(watcher.isWatching());
    // The dock file is made and its events are drained first, so posted then holds only what the
    // folder's removal causes.
    vexlin::testing::writePropertyList(dockFile(), PropertyListValue(PropertyListValue::Dictionary{}));
    watcher.readPendingEvents();
    posted.clear();

    ASSERT_TRUE(QDir(preferences).removeRecursively());
    watcher.readPendingEvents();
    EXPECT_EQ(posted, allThree);
    EXPECT_FALSE(watcher.isWatching());
}

TEST_F(DockPreferencesWatcherTest, DeliversThroughTheEventLoop)
{
    DockPreferencesWatcher watcher(folder.filePath(QStringLiteral("Preferences")), center);
    vexlin::testing::EventLoopWaiter waiter;
    // Kept in tokens beside the fixture's observers; the wait ends when kDockRestarted is posted.
    tokens.push_back(center->observe(notifications::kDockRestarted, [&] { waiter.done(); }));

    ASSERT_TRUE(writeFileAtomically(dockFile(), PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{})))
                    .isNull());
    // No readPendingEvents here: the events must arrive through the event loop that wait() runs,
    // and the three are expected in the same order as before.
    EXPECT_TRUE(waiter.wait()) << "no notification arrived";
    EXPECT_EQ(posted, allThree);
}

} // namespace
