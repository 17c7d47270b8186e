// The defaults stores of one run: one store per file however its path is
// spelled, and every pending change saved at the end.
#include "shell/composition/DefaultsStores.h"

#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::testing::TemporaryDirectory;

namespace {

// What the file holds now, read without the store.
PropertyListValue::Dictionary onDisk(const QString& path)
{
    const auto parsed = PropertyList::readFile(platform::PosixFileSystem(), path, PropertyList::kMaximumDomainFileSize);
    return parsed.value && parsed.value->asDictionary() ? *parsed.value->asDictionary()
                                                        : PropertyListValue::Dictionary{};
}

struct StoresFixture {
    TemporaryDirectory folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    DefaultsStores stores{
        queue, std::make_shared<platform::PosixDefaultsFileStorage>(), std::make_shared<platform::PosixFileSystem>()};
};

} // namespace

TEST(DefaultsStores, EveryWriterOfAFileSharesOneStore)
{
    StoresFixture fixture;
    const QString path = fixture.folder.filePath(QStringLiteral("domain.plist"));
    ASSERT_TRUE(QDir(fixture.folder.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(fixture.folder.path(), fixture.folder.filePath(QStringLiteral("link"))));
    const auto preferences = fixture.stores.open(path);
    const auto mappings = fixture.stores.open(fixture.folder.filePath(QStringLiteral("sub/../domain.plist")));
    EXPECT_EQ(preferences, mappings) << "two spellings of one file";
    EXPECT_EQ(fixture.stores.open(fixture.folder.filePath(QStringLiteral("link/domain.plist"))), preferences)
        << "through a link to its folder";

    // Two stores over one file would each write back their own values and
    // drop the other's.
    ASSERT_TRUE(preferences->set(QStringLiteral("settings.hudSize"), QStringLiteral("large")));
    ASSERT_TRUE(mappings->set(QStringLiteral("letterMappings.v1"), QByteArray("[]")));
    ASSERT_TRUE(preferences->flush());
    EXPECT_EQ(onDisk(path).size(), 2u);

    const auto other = fixture.stores.open(fixture.folder.filePath(QStringLiteral("other.plist")));
    EXPECT_NE(other, preferences);
}

TEST(DefaultsStores, FlushAllSavesWhatIsPendingInEveryStore)
{
    StoresFixture fixture;
    const auto first = fixture.stores.open(fixture.folder.filePath(QStringLiteral("domain.plist")));
    const auto second = fixture.stores.open(fixture.folder.filePath(QStringLiteral("second.plist")));

    ASSERT_TRUE(first->set(QStringLiteral("a"), 1));
    ASSERT_TRUE(second->set(QStringLiteral("b"), 2));
    // The write delay never passes on this queue: only the flush saves.
    fixture.stores.flushAll();
    EXPECT_EQ(onDisk(first->filePath()).count(QStringLiteral("a")), 1u);
    EXPECT_EQ(onDisk(second->filePath()).count(QStringLiteral("b")), 1u);
}
