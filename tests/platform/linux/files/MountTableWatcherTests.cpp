/*
 * Tests of a watcher that reads a mountinfo-format table from a given path and tells observers
 * when mounts appear or vanish, compared by the mount id that starts each line. checkForChanges
 * rereads the table and compares it with the last one read, so each step is judged against the
 * step before it. Observers added with observeChangesFirst are told before ordinary ones.
 * Following starts only with an ordinary observer and stops when that observer ends.
 */
#include "platform/linux/files/MountTableWatcher.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace vexlin::platform;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

TEST(MountTableWatcher, TellsOfMountsAddedAndRemovedByMountId)
{
    TemporaryDirectory temporary;
    const QString table = temporary.filePath(QStringLiteral("mountinfo"));
    const QByteArray root = "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    // The mount point holds an escaped space, as mountinfo writes it.
    const QByteArray usb = "40 21 8:17 / /media/USB\\040Stick rw shared:20 - vfat /dev/sdb1 rw\n";
    // Mounted on the same point as usb, but under its own id 41.
    const QByteArray stacked = "41 40 0:50 / /media/USB\\040Stick rw shared:21 - tmpfs tmpfs rw\n";
    // Written before the watcher exists, so the first check finds nothing new.
    writeFile(table, root);

    int mounts = 0;
    int unmounts = 0;
    MountTableWatcher watcher(table);
    auto token
        = watcher.observeChanges([&](VolumeChange change) { ++(change == VolumeChange::mounted ? mounts : unmounts); });

    struct Step {
        const char* label;
        QByteArray table;
        int mounts;
        int unmounts;
    };
    // A remount changes options but not the id, so it is silent. Replacing id 41 with 42 gives one
    // notice of each kind, and usb's return to rw adds none. In the last step ids 40 and 42 both
    // vanish, yet only one unmount notice is expected.
    const std::vector<Step> steps = {
        {"unchanged", root, 0, 0},
        {"a volume mounted", root + usb, 1, 0},
        {"another mounted over it", root + usb + stacked, 1, 0},
        {"remounted read-only", root + QByteArray(usb).replace(" rw shared", " ro shared") + stacked, 0, 0},
        {"one gone, one new", root + usb + QByteArray(stacked).replace("41 40", "42 40"), 1, 1},
        {"all gone", root, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Counters are reset every step, while the watcher keeps its last table between steps.
        mounts = 0;
        unmounts = 0;
        writeFile(table, step.table);
        watcher.checkForChanges();
        EXPECT_EQ(mounts, step.mounts);
        EXPECT_EQ(unmounts, step.unmounts);
    }
}

// The application folders hear of a mount before the catalog refreshes on
// it, and keep nothing followed of their own.
TEST(MountTableWatcher, FollowsWhileObservedAndTellsTheFirstObserversFirst)
{
    TemporaryDirectory temporary;
    const QString table = temporary.filePath(QStringLiteral("mountinfo"));
    writeFile(table, "21 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n");
    MountTableWatcher watcher(table);
    std::vector<std::string> heard;
    auto first = watcher.observeChangesFirst([&](VolumeChange) { heard.push_back("first"); });
    // A first observer alone does not start following.
    EXPECT_FALSE(watcher.isFollowing());

    auto observer = watcher.observeChanges([&](VolumeChange) { heard.push_back("observer"); });
    EXPECT_TRUE(watcher.isFollowing());
    writeFile(table, "21 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n40 21 8:17 / /mnt rw - vfat /dev/sdb1 rw\n");
    watcher.checkForChanges();
    // The first observer is told before the ordinary one.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "observer"}));

    vexlin::endObservation(observer);
    // Ending the ordinary observer stops following, though the first observer remains.
    EXPECT_FALSE(watcher.isFollowing());
}

} // namespace
