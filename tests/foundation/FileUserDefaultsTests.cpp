/*
 * Tests FileUserDefaults, a key-value store kept as a property list file at a given path, and the
 * write filter of InMemoryUserDefaults. Each test works in its own TemporaryDirectory, and most
 * write through one instance and check what a fresh instance on the same path reads, so only what
 * reached the file counts. The tests cover each value kind surviving a reopen, writes leaving only
 * the domain file, unreadable files being set aside as path.corrupt.* while the store starts
 * empty, and a failed write leaving the values in memory as they were.
 */
#include "foundation/FileUserDefaults.h"
#include "foundation/InMemoryUserDefaults.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using vexlin::FileUserDefaults;
using vexlin::PropertyListValue;

namespace {

// Writes bytes to path, replacing any content; a failed ASSERT_TRUE in a void helper returns only
// from this helper, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a missing file and an empty one
    // look the same to the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(FileUserDefaults, ValuesOfEveryKindSurviveAReopen)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist"));
    // Whole seconds in UTC, so the date comes back equal from an XML list, which keeps dates only
    // to the second.
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    {
        // Scoped so this instance is gone before the file is reopened below; each set and remove
        // returns a result that tests true on success.
        FileUserDefaults defaults(path);
        ASSERT_TRUE(defaults.set(QStringLiteral("bool"), true));
        ASSERT_TRUE(defaults.set(QStringLiteral("int"), int64_t{80}));
        ASSERT_TRUE(defaults.set(QStringLiteral("real"), 80.0));
        ASSERT_TRUE(defaults.set(QStringLiteral("string"), QStringLiteral("control")));
        ASSERT_TRUE(defaults.set(QStringLiteral("data"), QByteArray("[]")));
        ASSERT_TRUE(defaults.set(QStringLiteral("date"), when));
        ASSERT_TRUE(defaults.set(QStringLiteral("array"), PropertyListValue::Array{1, QStringLiteral("a")}));
        ASSERT_TRUE(defaults.set(QStringLiteral("gone"), 1));
        // Setting and then removing shows that a removal is written too: the reopened store must
        // not find gone.
        ASSERT_TRUE(defaults.remove(QStringLiteral("gone")));
    }
    FileUserDefaults reopened(path);
    EXPECT_TRUE(reopened.boolean(QStringLiteral("bool")));
    EXPECT_EQ(reopened.integer(QStringLiteral("int")), 80);
    // integer() of a key holding a real gives 0 rather than converting 80.0, because values are
    // read only as the kind they were stored as.
    EXPECT_EQ(reopened.integer(QStringLiteral("real")), 0) << "a real is not an integer";
    ASSERT_NE(reopened.object(QStringLiteral("real"))->asReal(), nullptr);
    EXPECT_EQ(reopened.string(QStringLiteral("string")), QStringLiteral("control"));
    // The same keeping apart of kinds: an integer is no string and no Boolean.
    EXPECT_EQ(reopened.string(QStringLiteral("int")), std::nullopt) << "kinds are kept apart";
    EXPECT_FALSE(reopened.boolean(QStringLiteral("int")));
    EXPECT_EQ(reopened.data(QStringLiteral("data")), QByteArray("[]"));
    EXPECT_EQ(*reopened.object(QStringLiteral("date"))->asDate(), when);
    EXPECT_EQ(reopened.object(QStringLiteral("array"))->asArray()->size(), 2u);
    EXPECT_FALSE(reopened.object(QStringLiteral("gone")));
    // setAsidePath is filled only when the file on disk could not be read and was moved away; here
    // it parsed.
    EXPECT_TRUE(reopened.setAsidePath().isEmpty());
}

TEST(FileUserDefaults, WritesReplaceTheFileAtomically)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("domain.plist"));
    FileUserDefaults defaults(path);
    ASSERT_TRUE(defaults.set(QStringLiteral("a"), 1));
    ASSERT_TRUE(defaults.set(QStringLiteral("b"), 2));
    // Only the domain file remains: no temporary file is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("domain.plist")});
    // The domain is written as XML text, not in the binary format.
    EXPECT_TRUE(readFile(path).startsWith("<?xml"));
}

TEST(FileUserDefaults, AnUnreadableFileIsSetAsideAndTheStoreStartsEmpty)
{
    // Three unreadable files: bytes that are no property list, a valid list whose root is a string
    // rather than a dictionary, and XML that stops inside a dictionary.
    const QByteArray contents[] = {
        QByteArray("this is not a property list"),
        vexlin::PropertyList::toXml(PropertyListValue(QStringLiteral("a string, not a dictionary"))),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>x</key>"),
    };
    for (const QByteArray& bytes : contents) {
        // Labels failures with the first 30 bytes of the case.
        SCOPED_TRACE(bytes.left(30).toStdString());
        vexlin::testing::TemporaryDirectory folder;
        const QString path = folder.filePath(QStringLiteral("domain.plist"));
        writeFile(path, bytes);

        FileUserDefaults defaults(path);
        EXPECT_FALSE(defaults.object(QStringLiteral("x")));
        ASSERT_FALSE(defaults.setAsidePath().isEmpty());
        // The bad file is renamed to the domain path plus .corrupt. and a suffix, so nothing is
        // left at the path itself.
        EXPECT_TRUE(defaults.setAsidePath().startsWith(path + QStringLiteral(".corrupt.")));
        EXPECT_EQ(readFile(defaults.setAsidePath()), bytes) << "the original bytes are kept";
        EXPECT_FALSE(QFile::exists(path));

        // After setting the file aside the store works as new: a write creates a fresh file that
        // another instance reads.
        ASSERT_TRUE(defaults.set(QStringLiteral("x"), 1));
        EXPECT_EQ(FileUserDefaults(path).integer(QStringLiteral("x")), 1);
    }
}

TEST(FileUserDefaults, AFailedWriteIsReportedAndChangesNothing)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("domain.plist"));
    FileUserDefaults defaults(path);
    ASSERT_TRUE(defaults.set(QStringLiteral("kept"), QStringLiteral("before")));
    // Kept only to show that the first write reached the disk before the path is taken over.
    const QByteArray before = readFile(path);

    // A folder where the file should go makes the rename fail.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    // The folder is given a child so it is not empty.
    ASSERT_TRUE(QDir(path).mkdir(QStringLiteral("occupied")));

    const vexlin::DefaultsWriteResult result = defaults.set(QStringLiteral("kept"), QStringLiteral("after"));
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error().isEmpty());
    // The failed set leaves the value in memory as it was, so memory and file do not drift apart.
    EXPECT_EQ(defaults.string(QStringLiteral("kept")), QStringLiteral("before"));
    // A failed remove is reported the same way and also keeps the value.
    EXPECT_FALSE(defaults.remove(QStringLiteral("kept")).ok());
    EXPECT_EQ(defaults.string(QStringLiteral("kept")), QStringLiteral("before"));
    EXPECT_FALSE(before.isEmpty());
}

TEST(InMemoryUserDefaults, TheWriteFilterFailsChosenWrites)
{
    vexlin::InMemoryUserDefaults defaults;
    // Consulted with each written key: a returned string fails that write with it as the error and
    // stores nothing; nullopt lets the write through.
    defaults.writeFilter = [](const QString& key) -> std::optional<QString> {
        if (key == QStringLiteral("locked")) {
            return QStringLiteral("disk full");
        }
        return std::nullopt;
    };
    EXPECT_TRUE(defaults.set(QStringLiteral("open"), 1).ok());
    const auto result = defaults.set(QStringLiteral("locked"), 1);
    EXPECT_EQ(result.error(), QStringLiteral("disk full"));
    EXPECT_FALSE(defaults.object(QStringLiteral("locked")));
}
