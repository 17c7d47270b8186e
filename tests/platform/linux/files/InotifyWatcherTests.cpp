/*
 * Tests for an inotify reader shared by several subscriptions. Subscriptions on one folder share a
 * single kernel watch, yet each hears only the events in its own mask. A reading asked for by one
 * subscription reaches the others later through the main queue, and the reader closes with its
 * last subscription. Listener records what a subscription's handler receives. The fixture gives
 * each test a fresh folder, a queue run by hand, and a watcher built on that queue.
 */
#include "platform/linux/files/InotifyWatcher.h"

#include "foundation/ManualMainQueue.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/inotify.h>

using namespace vexlin;
using vexlin::platform::InotifyWatcher;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

// What one subscription heard: the names of its file events.
struct Listener {
    // Names of events about entries inside the watched folder. Events about the folder itself have
    // an empty name and are left out.
    std::vector<QByteArray> names;
    // Counts IN_IGNORED events, which the kernel sends when a watch ends, whatever mask was asked
    // for.
    int ignored = 0;

    // The handler captures this, so the Listener must outlive its subscription. Each test declares
    // its listeners before the subscriptions, so they are destroyed after them.
    InotifyWatcher::Handler handler()
    {
        return [this](const std::vector<InotifyWatcher::Event>& events) {
            for (const InotifyWatcher::Event& event : events) {
                if (event.mask & IN_IGNORED) {
                    ++ignored;
                } else if (!event.name.isEmpty()) {
                    names.push_back(event.name);
                }
            }
        };
    }
};

class InotifyWatcherTest : public ::testing::Test {
protected:
    QByteArray folderPath() const { return QFile::encodeName(folder.path()); }

    TemporaryDirectory folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Built from the queue declared above it, so the queue member must stay first.
    std::shared_ptr<InotifyWatcher> inotify = InotifyWatcher::create(queue);
};

TEST_F(InotifyWatcherTest, SubscriptionsShareAFoldersWatchAndHearOnlyWhatTheyAskedFor)
{
    Listener writes;
    Listener creations;
    auto writing = inotify->subscribe(writes.handler());
    auto creating = inotify->subscribe(creations.handler());
    ASSERT_TRUE(inotify->isOpen());
    // IN_ONLYDIR makes the kernel refuse the watch unless the path is a folder; a negative result
    // means failure.
    const int watch = writing->addWatch(folderPath(), IN_CLOSE_WRITE | IN_ONLYDIR);
    ASSERT_GE(watch, 0);
    // The same folder with a different mask yields the same watch descriptor.
    EXPECT_EQ(creating->addWatch(folderPath(), IN_CREATE | IN_ONLYDIR), watch) << "one kernel watch";

    // writeFile creates and closes "a", so the folder sees both IN_CREATE and IN_CLOSE_WRITE, and
    // each listener hears "a" once, from the event it asked for.
    writeFile(folder.filePath(QStringLiteral("a")), "a");
    inotify->readPendingEvents();
    EXPECT_EQ(writes.names, std::vector<QByteArray>{"a"});
    EXPECT_EQ(creations.names, std::vector<QByteArray>{"a"});

    // The watch stays for the subscription that still holds it, with the
    // events that one asked for.
    creating->removeWatch(watch);
    // After the creating subscription's removal, "b" reaches only the writing subscription.
    writeFile(folder.filePath(QStringLiteral("b")), "b");
    inotify->readPendingEvents();
    EXPECT_EQ(writes.names, (std::vector<QByteArray>{"a", "b"}));
    EXPECT_EQ(creations.names, std::vector<QByteArray>{"a"});

    // Dropping both subscriptions ends every watch they held.
    creating.reset();
    writing.reset();
    EXPECT_FALSE(inotify->isOpen()) << "closed with the last subscription";
}

TEST_F(InotifyWatcherTest, AReadingOneSubscriptionAsksForReachesTheOthersFromTheQueue)
{
    Listener asking;
    Listener other;
    auto askingSubscription = inotify->subscribe(asking.handler());
    auto otherSubscription = inotify->subscribe(other.handler());
    ASSERT_GE(askingSubscription->addWatch(folderPath(), IN_CLOSE_WRITE | IN_ONLYDIR), 0);
    ASSERT_GE(otherSubscription->addWatch(folderPath(), IN_CLOSE_WRITE | IN_ONLYDIR), 0);

    writeFile(folder.filePath(QStringLiteral("a")), "a");
    // Reading through one subscription delivers straight to that subscription's handler; the other
    // is served only when the queue runs.
    askingSubscription->readPendingEvents();
    EXPECT_EQ(asking.names, std::vector<QByteArray>{"a"});
    EXPECT_TRUE(other.names.empty()) << "never inside a reading it did not ask for";
    // Running the posted delivery lets the other subscription hear "a" as well.
    queue->runUntilIdle();
    EXPECT_EQ(other.names, std::vector<QByteArray>{"a"});
}

TEST_F(InotifyWatcherTest, AFolderThatGoesEndsItsWatchForEverySubscription)
{
    const QString inner = folder.filePath(QStringLiteral("inner"));
    ASSERT_TRUE(QDir().mkpath(inner));
    Listener first;
    Listener second;
    auto one = inotify->subscribe(first.handler());
    auto two = inotify->subscribe(second.handler());
    const int watch = one->addWatch(QFile::encodeName(inner), IN_CREATE | IN_ONLYDIR);
    // Different masks still share one watch.
    ASSERT_EQ(two->addWatch(QFile::encodeName(inner), IN_DELETE_SELF | IN_ONLYDIR), watch);

    // Deleting the folder makes the kernel drop the watch and send IN_IGNORED, which reaches both
    // subscriptions. The IN_DELETE_SELF that the second asked for has no name, so it is not
    // recorded.
    ASSERT_TRUE(QDir(inner).removeRecursively());
    inotify->readPendingEvents();
    EXPECT_EQ(first.ignored, 1);
    EXPECT_EQ(second.ignored, 1);

    // Removing a watch the kernel dropped is harmless, and the folder can be
    // watched again.
    one->removeWatch(watch);
    ASSERT_TRUE(QDir().mkpath(inner));
    // Only the second subscription watches the new folder.
    ASSERT_GE(two->addWatch(QFile::encodeName(inner), IN_CREATE | IN_ONLYDIR), 0);
    writeFile(inner + QStringLiteral("/c"), "c");
    inotify->readPendingEvents();
    EXPECT_EQ(second.names, std::vector<QByteArray>{"c"});
    // The first removed its watch, so "c" never reaches it.
    EXPECT_TRUE(first.names.empty());
}

} // namespace
