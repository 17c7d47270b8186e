/*
 * Tests FilePreferencesDomains, which serves the values of a domain from the file named after it
 * plus ".plist" in its folder. It reads that file on first access or on synchronize, and copyValue
 * answers from whatever was last read. An injected IdentifiedFileReader, wrapped in
 * CountingReader, shows how often the file is actually read. The tests cover the default folder,
 * both XML and binary files, unreadable files that fail and drop their earlier values, re-reading
 * only after a file's attributes change, files written moments ago or dated in the future, and
 * domain names that would leave the folder.
 */
#include "platform/linux/files/FilePreferencesDomains.h"

#include "support/BundleFixture.h"
#include "support/HostileInputs.h"
#include "support/LogCapture.h"
#include "support/TemporaryDirectory.h"

#include "platform/linux/files/PosixFileSystem.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::platform::FilePreferencesDomains;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;
using vexlin::testing::writePropertyList;

namespace {

// The domain and key most tests read; the file is named after the domain.
const QString kDomain = QStringLiteral("com.apple.dock");
const QString kKey = QStringLiteral("persistent-apps");

// Puts the given value under kKey beside a fixed integer, so a test can check both a changed value
// and an untouched one.
PropertyListValue dockWith(PropertyListValue persistentApps)
{
    return PropertyListValue(PropertyListValue::Dictionary{
        {kKey, std::move(persistentApps)}, {QStringLiteral("tilesize"), PropertyListValue(48)}});
}

// The program's preferences are kept under $XDG_CONFIG_HOME when it is an
// absolute path, else under ~/.config, as the XDG base directories say.
TEST(FilePreferencesDomains, TheDefaultFolderFollowsTheXdgConfigHome)
{
    // The old value is saved so it can be restored at the end; isNull tells an unset variable
    // apart from an empty one.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/data/config");
    EXPECT_EQ(FilePreferencesDomains::defaultFolder(), QStringLiteral("/data/config/vexlin/Preferences"));
    const QString fallback = QDir::homePath() + QStringLiteral("/.config/vexlin/Preferences");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FilePreferencesDomains::defaultFolder(), fallback);
    // Relative, it would name a folder of whatever the current one is.
    qputenv("XDG_CONFIG_HOME", "config");
    // A relative value is ignored and gives the same fallback under the home folder.
    EXPECT_EQ(FilePreferencesDomains::defaultFolder(), fallback);
    saved.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", saved);
}

TEST(FilePreferencesDomains, ReadsXmlAndBinaryFilesAgainWhenTheyChange)
{
    const PropertyListValue apps(PropertyListValue::Array{PropertyListValue(
        PropertyListValue::Dictionary{{QStringLiteral("tile-type"), PropertyListValue("file-tile")}})});
    // The same steps run once with XML files and once with binary ones.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        TemporaryDirectory folder;
        const QString path = folder.filePath(kDomain + QStringLiteral(".plist"));
        writePropertyList(path, dockWith(apps), binary);
        // Built after the file exists, and never synchronized before the first copyValue.
        FilePreferencesDomains domains(folder.path());

        // The first access loads the domain by itself.
        EXPECT_EQ(domains.copyValue(kKey, kDomain), apps);
        EXPECT_EQ(domains.copyValue(QStringLiteral("tilesize"), kDomain), PropertyListValue(48));
        EXPECT_EQ(domains.copyValue(QStringLiteral("absent"), kDomain), std::nullopt);

        // Values stay as read until the next synchronize.
        writePropertyList(path, dockWith(PropertyListValue("changed")), binary);
        EXPECT_EQ(domains.copyValue(kKey, kDomain), apps);
        // synchronize reports success and replaces the values read before.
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
    // Each case is a file the reader must reject, including inputs that go past its limits on
    // nesting depth and on dates; the bytes come from the support helpers.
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
        // A good file is loaded before each bad one, which proves that a failure drops the earlier
        // values instead of keeping them.
        writePropertyList(path, dockWith(PropertyListValue(1)));
        ASSERT_TRUE(domains.synchronize(kDomain));
        ASSERT_TRUE(domains.copyValue(kKey, kDomain));

        writeFile(path, testCase.bytes);
        EXPECT_FALSE(domains.synchronize(kDomain));
        EXPECT_EQ(domains.copyValue(kKey, kDomain), std::nullopt) << "earlier values are not served again";
    }

    // Once the bad file is removed, synchronize succeeds again with no values, as for a file that
    // never existed.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(domains.synchronize(kDomain));
    EXPECT_EQ(domains.copyValue(kKey, kDomain), std::nullopt);
}

// The program's reader, counting what it is asked to read.
class CountingReader final : public platform::IdentifiedFileReader {
public:
    // Delegates to PosixFileSystem so results are unchanged; reads is mutable because this
    // override is const.
    platform::IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override
    {
        ++reads;
        return platform::PosixFileSystem().readIdentifiedFile(path, maximumSize);
    }
    mutable int reads = 0;
};

// Dates the file's last write an hour back, as for a Dock nobody touched
// lately.
void age(const QString& path)
{
    // UTIME_OMIT leaves the access time alone and the second entry sets the modification time an
    // hour back. Flags of 0 follow symbolic links, so a link's target is the file aged.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(FilePreferencesDomains, AFileIsReadAgainOnlyWhenItChanged)
{
    // Polled twice a second: an unchanged file costs a look at its
    // attributes, whatever it holds.
    const QByteArray valid = PropertyList::toXml(dockWith(PropertyListValue(1)));
    // The valid text followed by kMaximumFileSize spaces, so the file is larger than the maximum
    // by the length of the valid text.
    QByteArray outsized = valid;
    outsized.append(QByteArray(FilePreferencesDomains::kMaximumFileSize, ' '));
    enum class Change { none, rewritten, chmod, linkedElsewhere };
    const struct {
        const char* name;
        QByteArray bytes;
        Change change;
        int reads;
        bool synchronizes;
        const char* says;
    } cases[] = {
        {"unchanged", valid, Change::none, 1, true, ""},
        {"rewritten", valid, Change::rewritten, 2, true, ""},
        {"permissions changed", valid, Change::chmod, 2, true, ""},
        {"the link led elsewhere", valid, Change::linkedElsewhere, 2, true, ""},
        // Refused once, unread, with its reason; not again at every poll.
        {"far larger than any Dock", outsized, Change::none, 1, false, "larger than 8388608 bytes"},
        {"damaged", QByteArray("pinned: Mail"), Change::none, 1, false, "not a property list"},
    };
    // Across five polls a file is read once; a change made after the third poll costs exactly one
    // more read, so such rows expect 2.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory folder;
        const QString path = folder.filePath(kDomain + QStringLiteral(".plist"));
        // A second file with the same contents and an old time, used when the link is made to
        // point elsewhere; only the identity of the file behind the link changes.
        const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.plist"));
        writeFile(elsewhere, valid);
        age(elsewhere);
        // Here the domain's file is a symbolic link to first.plist rather than a regular file.
        if (row.change == Change::linkedElsewhere) {
            writeFile(folder.filePath(QStringLiteral("first.plist")), row.bytes);
            age(folder.filePath(QStringLiteral("first.plist")));
            ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("first.plist")), path));
        } else {
            writeFile(path, row.bytes);
            age(path);
        }
        const auto reader = std::make_shared<CountingReader>();
        // No watcher is passed, so only the file's attributes can show a change.
        FilePreferencesDomains domains(folder.path(), nullptr, reader);
        vexlin::testing::LogCapture log;
        for (int poll = 0; poll < 5; ++poll) {
            EXPECT_EQ(domains.synchronize(kDomain), row.synchronizes);
            // The change lands after poll index 2, so polls 3 and 4 are the ones that see it.
            if (poll == 2) {
                switch (row.change) {
                case Change::none:
                    break;
                case Change::rewritten:
                    writeFile(path, PropertyList::toXml(dockWith(PropertyListValue(2))));
                    age(path);
                    break;
                case Change::chmod:
                    // Only the mode changes, not the contents or the size, yet this still counts
                    // as a change.
                    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
                    break;
                case Change::linkedElsewhere:
                    ASSERT_TRUE(QFile::remove(path));
                    ASSERT_TRUE(QFile::link(elsewhere, path));
                    break;
                }
            }
        }
        EXPECT_EQ(reader->reads, row.reads);
        if (row.synchronizes) {
            EXPECT_TRUE(domains.copyValue(kKey, kDomain));
        } else {
            // A refused file keeps its reason and is logged a single time over all five polls.
            EXPECT_TRUE(domains.failureReason(kDomain).contains(QLatin1String(row.says)))
                << domains.failureReason(kDomain).toStdString();
            EXPECT_EQ(log.messages().size(), 1u) << "said once";
        }
    }
}

TEST(FilePreferencesDomains, AFileJustWrittenIsReadAgainEvenWhenItLooksTheSame)
{
    // Two writes of the same size within one step of the clock leave the
    // same attributes: a file written moments ago is not trusted to be
    // unchanged.
    TemporaryDirectory folder;
    // The file is not aged, so its modification time is now.
    const QString path = folder.filePath(kDomain + QStringLiteral(".plist"));
    writeFile(path, PropertyList::toXml(dockWith(PropertyListValue(1))));
    const auto reader = std::make_shared<CountingReader>();
    FilePreferencesDomains domains(folder.path(), nullptr, reader);
    EXPECT_TRUE(domains.synchronize(kDomain));
    EXPECT_TRUE(domains.synchronize(kDomain));
    // Both synchronize calls read the file, because a file written moments ago is read again even
    // when it looks unchanged.
    EXPECT_EQ(reader->reads, 2);
}

TEST(FilePreferencesDomains, AFileDatedInTheFutureIsAChangeSeenOnce)
{
    // A clock stepped back, or a copy that kept its times: the next write
    // moves the time back to now, so the read stands until then.
    TemporaryDirectory folder;
    const QString path = folder.filePath(kDomain + QStringLiteral(".plist"));
    writeFile(path, PropertyList::toXml(dockWith(PropertyListValue(1))));
    // 86,400 seconds puts the modification time one day ahead.
    const timespec aDayAhead[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 86'400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), aDayAhead, 0), 0);
    const auto reader = std::make_shared<CountingReader>();
    FilePreferencesDomains domains(folder.path(), nullptr, reader);
    for (int poll = 0; poll < 4; ++poll) {
        EXPECT_TRUE(domains.synchronize(kDomain));
    }
    // Four polls, one read: a future date is not treated as a file just written.
    EXPECT_EQ(reader->reads, 1);

    // This write brings the modification time back to now, which is a change, so the file is read
    // a second time.
    writeFile(path, PropertyList::toXml(dockWith(PropertyListValue(2))));
    EXPECT_TRUE(domains.synchronize(kDomain));
    EXPECT_EQ(domains.copyValue(kKey, kDomain), PropertyListValue(2));
    EXPECT_EQ(reader->reads, 2);
}

TEST(FilePreferencesDomains, DomainNamesCannotLeaveTheFolder)
{
    TemporaryDirectory folder;
    writePropertyList(folder.filePath(QStringLiteral("outside.plist")), dockWith(PropertyListValue(1)));
    // The Preferences folder is never created; the file outside it is the one "../outside" would
    // reach.
    FilePreferencesDomains domains(folder.filePath(QStringLiteral("Preferences")));
    // A parent step, a leading dot, an empty name and a slash are each refused, with no values.
    for (const QString& domain :
        {QStringLiteral("../outside"), QStringLiteral(".hidden"), QString(), QStringLiteral("a/b")}) {
        SCOPED_TRACE(domain.toStdString());
        EXPECT_FALSE(domains.synchronize(domain));
        EXPECT_EQ(domains.copyValue(kKey, domain), std::nullopt);
    }
}

} // namespace
