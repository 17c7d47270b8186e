/*
 * Checks MountTableWatcher, which rereads a table in mountinfo format on each checkForChanges and
 * posts kDidMount or kDidUnmount on a NotificationCenter. One notification is posted for each
 * entry that appears or disappears. Entries are matched by their first field, the mount id, so a
 * changed option under the same id is no change.
 */
#include "platform/linux/MountTableWatcher.h"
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
    // The mount point escapes its space as \040. The next line mounts again on the same point
    // under a new id, 41, whose parent is 40.
    const QByteArray usb = "40 21 8:17 / /media/USB\\040Stick rw shared:20 - vfat /dev/sdb1 rw\n";
    const QByteArray stacked = "41 40 0:50 / /media/USB\\040Stick rw shared:21 - tmpfs tmpfs rw\n";
    writeFile(table, root);

    auto center = NotificationCenter::create();
    int mounts = 0;
    int unmounts = 0;
    auto mountToken = center->observe(notifications::kDidMount, [&] { ++mounts; });
    auto unmountToken = center->observe(notifications::kDidUnmount, [&] { ++unmounts; });
    // Built while the table holds only the root line, so that line is the starting state and the
    // "unchanged" step reports nothing.
    MountTableWatcher watcher(center, table);

    struct Step {
        const char* label;
        QByteArray table;
        int mounts;
        int unmounts;
    };
    // Each step writes the whole table anew. In "one gone, one new", id 41 becomes 42 on the same
    // mount point: one unmount for 41 and one mount for 42. "remounted read-only" keeps ids 40 and
    // 41 and expects nothing.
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
        mounts = 0;
        unmounts = 0;
        writeFile(table, step.table);
        watcher.checkForChanges();
        EXPECT_EQ(mounts, step.mounts);
        EXPECT_EQ(unmounts, step.unmounts);
    }
}

} // namespace
