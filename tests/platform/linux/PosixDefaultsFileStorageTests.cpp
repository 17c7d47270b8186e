#include "platform/linux/PosixDefaultsFileStorage.h"

#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

TEST(PosixDefaultsFileStorage, AFailedWriteNamesItsCauseWithoutFileNames)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath(QStringLiteral("plain")), "not a folder");
    const QString path = folder.filePath(QStringLiteral("plain/domain.plist"));
    const FileWriteOutcome first = platform::writeFileAtomically(path, "first", {});
    const FileWriteOutcome second = platform::writeFileAtomically(path, "second", {});
    EXPECT_FALSE(first.error.isNull());
    EXPECT_TRUE(first.error.contains(folder.filePath(QStringLiteral("plain"))));
    EXPECT_FALSE(first.cause.isEmpty());
    EXPECT_FALSE(first.cause.contains(QLatin1Char('/')));
    EXPECT_EQ(first.cause, second.cause);
}
