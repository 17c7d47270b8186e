/*
 * Checks FilePreferencesDomains, which serves the keys of per-domain property list files kept in
 * one folder, each named by its domain plus ".plist". Each test writes files with the support
 * helpers and then compares what copyValue hands out before and after synchronize. Values are kept
 * from the first read until the next synchronize. An unreadable file makes synchronize fail and
 * drops the values kept so far, and a missing file reads as an empty domain. Names that are empty,
 * start with a dot or hold path parts are refused.
 */
#include "platform/linux/FilePreferencesDomains.h"

#include "support/BundleFixture.h"
#include "support/HostileInputs.h"
#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::platform::FilePreferencesDomains;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;
using vexlin::testing::writePropertyList;

namespace {

const QString kDomain = QStringLiteral("com.apple.dock");
const QString kKey = QStringLiteral("persistent-apps");

// Builds the domain's root dictionary with kKey set to the given value and a fixed "tilesize" of
// 48, so a test can vary one key and check that the other keeps its value.
PropertyListValue dockWith(PropertyListValue persistentApps)
{
    return PropertyListValue(PropertyListValue::Dictionary{
        {kKey, std::move(persistentApps)}, {QStringLiteral("tilesize"), PropertyListValue(48)}});
}

TEST(FilePreferencesDomains, ReadsXmlAndBinaryFilesAgainOnEverySynchronize)
{
    const PropertyListValue apps(PropertyListValue::Array{PropertyListValue(
        PropertyListValue::Dictionary{{QStringLiteral("tile-type"), PropertyListValue("file-tile")}})});
    // Runs the same checks once on an XML file and once on a binary one, so both encodings go
    // through the same load, cache and reload steps.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        TemporaryDirectory folder;
        const QString path = folder.filePath(kDomain + QStringLiteral(".plist"));
        writePropertyList(path, dockWith(apps), binary);
        // Only the folder is given here, so nothing rereads the file by itself; the values change
        // only when synchronize is called.
        FilePreferencesDomains domains(folder.path());

        // The first access loads the domain by itself.
        EXPECT_EQ(domains.copyValue(kKey, kDomain), apps);
        EXPECT_EQ(domains.copyValue(QStringLiteral("tilesize"), kDomain), PropertyListValue(48));
        EXPECT_EQ(domains.copyValue(QStringLiteral("absent"), kDomain), std::nullopt);

        // Values stay as read until the next synchronize.
        writePropertyList(path, dockWith(PropertyListValue("changed")), binary);
        EXPECT_EQ(domains.copyValue(kKey, kDomain), apps);
        EXPECT_TRUE(domains.synchronize(kDomain));
        EXPECT_EQ(domains.copyValue(kKey, kDomain), PropertyListValue("changed"));

        // A value of another kind than expected is handed out as stored.
        writePropertyList(path, dockWith(PropertyListValue(PropertyListValue::Dictionary{})), binary);
        EXPECT_TRUE(domains.synchronize(kDomain));
        EXPECT_EQ(domains.copyValue(kKey, kDomain), PropertyListValue(PropertyListValue::Dictionary{}));
    }
}

TEST(FilePreferencesDomains, MissingFileHasNoValuesAndUnreadableFileFailsToSynchronize)
{
    TemporaryDirectory folder;
    const QString path = folder.filePath(kDomain + QStringLiteral(".plist"));
    FilePreferencesDomains domains(folder.path());
    EXPECT_TRUE(domains.synchronize(kDomain));
    EXPECT_EQ(domains.copyValue(kKey, kDomain), std::nullopt);

    struct Unreadable {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Unreadable> cases = {
        {"garbage", QByteArray("this is not a property list\x01\x02")},
        {"empty file", QByteArray()},
        {"truncated XML", PropertyList::toXml(dockWith(PropertyListValue(1))).left(60)},
        {"root is not a dictionary", PropertyList::toXml(PropertyListValue(PropertyListValue::Array{}))},
        {"binary root is not a dictionary", PropertyList::toBinary(PropertyListValue("text"))},
        {"a UTF-16 key holding NUL", vexlin::testing::nulUtf16KeyPlist()},
        {"nesting of 110,000 levels", vexlin::testing::deeplyNestedBinaryPlist(110000)},
        {"a date in 2070", vexlin::testing::date2070BinaryPlist()},
    };
    for (const Unreadable& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from a readable file with the key set to 1 and a successful
        // synchronize. The later nullopt then shows that the failure cleared values that were
        // present, not values that were never loaded.
        writePropertyList(path, dockWith(PropertyListValue(1)));
        ASSERT_TRUE(domains.synchronize(kDomain));
        ASSERT_TRUE(domains.copyValue(kKey, kDomain));

        writeFile(path, testCase.bytes);
        // The failing synchronize must both return false and leave the domain empty, so a caller
        // never sees stale values after a bad read.
        EXPECT_FALSE(domains.synchronize(kDomain));
        EXPECT_EQ(domains.copyValue(kKey, kDomain), std::nullopt) << "earlier values are not served again";
    }

    // After all unreadable cases, removing the file makes synchronize succeed again: a missing
    // file counts as an empty domain, not as an error.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(domains.synchronize(kDomain));
    EXPECT_EQ(domains.copyValue(kKey, kDomain), std::nullopt);
}

TEST(FilePreferencesDomains, DomainNamesCannotLeaveTheFolder)
{
    TemporaryDirectory folder;
    writePropertyList(folder.filePath(QStringLiteral("outside.plist")), dockWith(PropertyListValue(1)));
    // The domains folder is a "Preferences" subfolder that is never created, while "outside.plist"
    // lies beside it in the parent. "../outside" would reach that file if the name were joined to
    // the folder unchecked.
    FilePreferencesDomains domains(folder.filePath(QStringLiteral("Preferences")));
    // Four names are refused: one climbing out with "..", one starting with a dot, the empty
    // string, and one holding a slash. Each must fail to synchronize and give no value.
    for (const QString& domain :
        {QStringLiteral("../outside"), QStringLiteral(".hidden"), QString(), QStringLiteral("a/b")}) {
        SCOPED_TRACE(domain.toStdString());
        EXPECT_FALSE(domains.synchronize(domain));
        EXPECT_EQ(domains.copyValue(kKey, domain), std::nullopt);
    }
}

} // namespace
