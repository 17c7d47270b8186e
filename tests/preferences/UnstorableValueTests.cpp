/*
 * Checks that both the file-backed and the in-memory UserDefaults refuse values the domain file
 * could not store exactly. The refused values are a NUL inside text, a NUL inside a key, a date in
 * 2070, a date with milliseconds, and a date half a second before 2001. Each refused write must
 * return a failing result with a non-empty error and leave nothing readable under its key.
 * Afterwards the file store is flushed, released and reopened, and the value written before the
 * refusals must still load.
 */
#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "preferences/FileUserDefaults.h"
#include "support/InMemoryUserDefaults.h"

#include "support/TemporaryDirectory.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using vexlin::PropertyListValue;

// A value the domain file cannot keep faithfully is refused by the write, in
// memory as on disk, rather than stored as something else.
TEST(DefaultsStores, RefuseValuesTheirFileCouldNotKeep)
{
    // The NUL sits between two letters, so it is neither leading nor trailing. The same string is
    // used both as a value and as a key.
    const QString nul = QStringLiteral("a%1b").arg(QChar(0));
    struct Case {
        const char* name;
        QString key;
        PropertyListValue value;
    };
    const std::vector<Case> cases = {
        {"text holding NUL", QStringLiteral("name"), nul},
        {"a key holding NUL", nul, true},
        {"a date in 2070", QStringLiteral("when"), QDateTime(QDate(2070, 1, 1), QTime(0, 0), QTimeZone::utc())},
        {"a date with milliseconds", QStringLiteral("when"),
            QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 250), QTimeZone::utc())},
        {"a date in the second before 2001", QStringLiteral("when"),
            QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc())},
    };
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
    const auto queue = std::make_shared<vexlin::ManualMainQueue>();
    auto file
        = vexlin::FileUserDefaults::open(path, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
    vexlin::InMemoryUserDefaults memory;
    // Both stores run the same cases, so the in-memory double has to refuse exactly what the
    // file-backed store refuses. "kept" is written first as a value the refusals must not disturb.
    for (vexlin::UserDefaults* defaults : std::initializer_list<vexlin::UserDefaults*>{file.get(), &memory}) {
        ASSERT_TRUE(defaults->set(QStringLiteral("kept"), int64_t{7}));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const vexlin::DefaultsWriteResult result = defaults->set(c.key, c.value);
            EXPECT_FALSE(result.ok());
            EXPECT_FALSE(result.error().isEmpty());
            // A refused write must leave the key unset, not half-applied.
            EXPECT_FALSE(defaults->object(c.key));
        }
    }
    // The file still holds what was written before, and loads.
    ASSERT_TRUE(file->flush());
    // The first store is released before the path is opened again, so the check on "kept" reads
    // through a second store.
    file.reset();
    const auto reopened
        = vexlin::FileUserDefaults::open(path, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
    EXPECT_EQ(reopened->integer(QStringLiteral("kept")), 7);
}
