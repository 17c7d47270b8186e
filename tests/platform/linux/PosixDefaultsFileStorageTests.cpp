/*
 * Checks two helpers for defaults files. writeFileAtomically reports a failure as a
 * FileWriteOutcome holding a full error text and a separate cause with no paths in it.
 * PosixDefaultsFileStorage::moveAside renames a damaged file to a given name, but only when that
 * name is free.
 */
#include "platform/linux/PosixDefaultsFileStorage.h"

#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    // Returns empty bytes for a missing or unopenable file, so a missing aside file compares equal
    // to an empty QByteArray.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PosixDefaultsFileStorage, AFailedWriteNamesItsCauseWithoutFileNames)
{
    TemporaryDirectory folder;
    // "plain" is a regular file, so creating "plain/domain.plist" fails at its parent. The error
    // names that parent, while cause must hold no '/' and match across two writes, so failures can
    // be compared without file names.
    writeFile(folder.filePath(QStringLiteral("plain")), "not a folder");
    const QString path = folder.filePath(QStringLiteral("plain/domain.plist"));
    const platform::FileWriteOutcome first = platform::writeFileAtomically(path, "first", {});
    const platform::FileWriteOutcome second = platform::writeFileAtomically(path, "second", {});
    EXPECT_FALSE(first.error.isNull());
    EXPECT_TRUE(first.error.contains(folder.filePath(QStringLiteral("plain"))));
    EXPECT_FALSE(first.cause.isEmpty());
    EXPECT_FALSE(first.cause.contains(QLatin1Char('/')));
    EXPECT_EQ(first.cause, second.cause);
}

TEST(PosixDefaultsFileStorage, MovesADamagedFileAsideButNeverOverAnotherItem)
{
    struct Case {
        const char* name;
        bool damagedThere;
        bool asideTaken;
        bool moves;
    };
    // The rows are: a damaged file with a free aside name, a damaged file whose aside name is
    // taken, and no damaged file at all. moveAside returns true only in the first.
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
        EXPECT_EQ(platform::PosixDefaultsFileStorage().moveAside(path, aside), c.moves);
        if (c.moves) {
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_EQ(contents(aside), QByteArray("damaged"));
        } else {
            // When nothing moves, both items must be untouched: the damaged file keeps its bytes
            // and an existing aside file is not overwritten.
            EXPECT_EQ(QFile::exists(path), c.damagedThere);
            if (c.damagedThere) {
                EXPECT_EQ(contents(path), QByteArray("damaged"));
            }
            EXPECT_EQ(contents(aside), c.asideTaken ? QByteArray("set aside before") : QByteArray());
        }
    }
}
