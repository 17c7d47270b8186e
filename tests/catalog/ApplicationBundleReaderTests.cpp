/*
 * Checks BundleApplicationMetadataReader against real bundles written into a temporary folder. The
 * tests cover how the display name is chosen from localized tables and Info.plist, which locations
 * and Info.plists are accepted, and the single log message for a refused bundle. They also cover
 * which resource files enter the fingerprint and how bundle watches let fingerprintMatches skip
 * reading file attributes. Fake watching and inspectors wrap the live POSIX inspector so the tests
 * can count attribute reads and file reads, or act while a bundle is being listed.
 */
#include "catalog/ApplicationBundleReader.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "platform/linux/files/PosixFileSystem.h"

#include "ResolverTestSupport.h"
#include "support/FilePermissionsEnforced.h"
#include "support/LogCapture.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

using Dictionary = PropertyListValue::Dictionary;

// The language lambda captures this and reads preferredLanguages each time it is invoked, so a
// test that assigns the member changes the languages seen by the next read.
class ApplicationBundleReaderTest : public ::testing::Test {
protected:
    BundleApplicationMetadataReader reader{
        std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>()),
        [this] { return preferredLanguages; }};
    QStringList preferredLanguages{QStringLiteral("en-US"), QStringLiteral("en")};
    TemporaryDirectory folder;

    // A bundle whose Info.plist holds exactly the given dictionary.
    FileUrl writeBundleWithInfo(const QString& bundleName, const Dictionary& info, bool binary = false)
    {
        // The bundle is written from an empty spec, and its Info.plist is then replaced, so keys
        // the spec would add are absent unless info holds them.
        const FileUrl url = writeBundle(folder.path(), bundleName, BundleSpec{});
        writePropertyList(infoPlistPath(url), PropertyListValue(info), binary);
        return url;
    }

    void writeStrings(const FileUrl& bundle, const QString& localization, const QByteArray& bytes)
    {
        // For localization "en" this writes Resources/en.lproj/InfoPlist.strings inside the
        // bundle.
        writeFile(resourcesPath(bundle) + QLatin1Char('/') + localization + QStringLiteral(".lproj/InfoPlist.strings"),
            bytes);
    }

    std::vector<QString> fingerprintPaths(const FileUrl& bundle)
    {
        std::vector<QString> paths;
        // Keeps the item order, so tests can compare the exact sequence of fingerprinted paths.
        for (const auto& item : reader.fingerprint(bundle).items) {
            paths.push_back(item.path);
        }
        return paths;
    }
};

} // namespace

TEST_F(ApplicationBundleReaderTest, DisplayNamePrefersLocalizedNamesThenInfoPlistThenTheFileName)
{
    struct Case {
        const char* name;
        Dictionary info;
        QByteArray localized; // en.lproj/InfoPlist.strings, none when empty
        QString expected;
    };
    // Every case starts with the same identifier; insert_or_assign lets an entry replace it.
    const auto info = [](std::initializer_list<std::pair<const char*, PropertyListValue>> entries) {
        Dictionary dictionary{{QStringLiteral("CFBundleIdentifier"), PropertyListValue("com.example.sample")}};
        for (const auto& [key, value] : entries) {
            dictionary.insert_or_assign(QString::fromUtf8(key), value);
        }
        return dictionary;
    };
    // Names are cut to 256 UTF-16 units, but never inside a character. With 255 "n" followed by an
    // emoji, unit 256 is the emoji's first surrogate, so the cut falls back to 255. With 255 "n"
    // followed by "e" and a combining accent, keeping the "e" would drop its accent, so the result
    // is again 255 units.
    const Case cases[] = {
        {"localized display name first", info({{"CFBundleDisplayName", "Info Display"}, {"CFBundleName", "Info Name"}}),
            "\"CFBundleDisplayName\" = \"Local Display\"; \"CFBundleName\" = \"Local Name\";", "Local Display"},
        {"localized name before the Info.plist display name", info({{"CFBundleDisplayName", "Info Display"}}),
            "\"CFBundleName\" = \"Local Name\";", "Local Name"},
        {"blank localized display name is skipped", info({{"CFBundleDisplayName", "Info Display"}}),
            "\"CFBundleDisplayName\" = \"  \";", "Info Display"},
        {"Info.plist display name", info({{"CFBundleDisplayName", "Info Display"}, {"CFBundleName", "Info Name"}}), "",
            "Info Display"},
        {"Info.plist name, trimmed", info({{"CFBundleName", " \tInfo Name\n"}}), "", "Info Name"},
        {"display name of the wrong type",
            info({{"CFBundleDisplayName", PropertyListValue(42)}, {"CFBundleName", "N"}}), "", "N"},
        {"no usable name: the file name", info({{"CFBundleDisplayName", "   "}}), "", "Sample Tool"},
        {"malformed localized table is ignored", info({{"CFBundleName", "Info Name"}}),
            "\"CFBundleName\" = \"Local Name\"", "Info Name"},
        {"over-long name is cut", info({{"CFBundleName", PropertyListValue(QString(5000, QLatin1Char('n')))}}), "",
            QString(256, QLatin1Char('n'))},
        {"over-long name keeps a surrogate pair whole",
            info({{"CFBundleName",
                PropertyListValue(QString(255, QLatin1Char('n')) + QStringLiteral("\U0001F600xyz"))}}),
            "", QString(255, QLatin1Char('n'))},
        {"over-long name keeps a letter with its accent",
            info({{"CFBundleName", PropertyListValue(QString(255, QLatin1Char('n')) + QStringLiteral("e\u0301xyz"))}}),
            "", QString(255, QLatin1Char('n'))},
        {"over-long localized name is cut", info({}), "\"CFBundleName\" = \"" + QByteArray(300, 'l') + "\";",
            QString(256, QLatin1Char('l'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundleName = QStringLiteral("Sample Tool.app");
        // Removed first so that a localized table written by an earlier case cannot affect this
        // one.
        QDir(folder.filePath(bundleName)).removeRecursively();
        const FileUrl bundle = writeBundleWithInfo(bundleName, c.info);
        // An empty localized value means no en.lproj table is written.
        if (!c.localized.isEmpty()) {
            writeStrings(bundle, QStringLiteral("en"), c.localized);
        }
        const auto snapshot = reader.readMetadata(bundle);
        ASSERT_TRUE(snapshot.has_value());
        EXPECT_EQ(snapshot->metadata.bundleIdentifier, QStringLiteral("com.example.sample"));
        EXPECT_EQ(snapshot->metadata.displayName, c.expected);
    }
}

TEST_F(ApplicationBundleReaderTest, LocalizedNamesFollowThePreferredLanguagesInTextAndBinaryTables)
{
    const FileUrl bundle = writeBundleWithInfo(QStringLiteral("Atlas.app"),
        Dictionary{{QStringLiteral("CFBundleIdentifier"), PropertyListValue("com.example.atlas")},
            {QStringLiteral("CFBundleName"), PropertyListValue("Atlas")},
            {QStringLiteral("CFBundleDevelopmentRegion"), PropertyListValue("de")}});
    // German as UTF-16 text, French as a binary property list, Japanese broken.
    const QString german = QStringLiteral("\"CFBundleDisplayName\" = \"Atlas Straße\";");
    // FF FE is the little-endian byte-order mark; the code units follow in host byte order.
    QByteArray utf16(QByteArray("\xFF\xFE"));
    // Each UTF-16 code unit is two bytes, so size() * 2 bytes are appended.
    utf16.append(reinterpret_cast<const char*>(german.utf16()), german.size() * 2);
    writeStrings(bundle, QStringLiteral("de"), utf16);
    writeStrings(bundle, QStringLiteral("fr"),
        PropertyList::toBinary(PropertyListValue(
            Dictionary{{QStringLiteral("CFBundleDisplayName"), PropertyListValue(QStringLiteral("Atlas Français"))}})));
    // Cut off after the "=", so the Japanese table cannot be parsed.
    writeStrings(bundle, QStringLiteral("ja"), QByteArray("\"CFBundleDisplayName\" = "));

    struct Case {
        const char* name;
        QStringList preferred;
        QString expected;
    };
    // fr-CA matches the fr table even though de is also preferred. pt-BR has no table, so the
    // development region de is used. ja picks the unreadable table, and the name then comes from
    // the Info.plist rather than from any other language's table.
    const Case cases[] = {
        {"first preferred language, binary table", {"fr-CA", "de"}, QStringLiteral("Atlas Français")},
        {"regional tag, UTF-16 table", {"de-AT"}, QStringLiteral("Atlas Straße")},
        {"nothing offered: the development region", {"pt-BR"}, QStringLiteral("Atlas Straße")},
        {"chosen table unreadable: the Info.plist's name", {"ja"}, QStringLiteral("Atlas")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The assignment reaches the reader through the lambda the fixture gave it.
        preferredLanguages = c.preferred;
        const auto snapshot = reader.readMetadata(bundle);
        ASSERT_TRUE(snapshot.has_value());
        EXPECT_EQ(snapshot->metadata.displayName, c.expected);
    }
}

TEST_F(ApplicationBundleReaderTest, AcceptsOnlyLocalBundleLocationsWithTheAppExtensionInAnyCase)
{
    // Only the name's extension differs among the three bundles: upper-case APP is accepted, while
    // no extension or .bundle is refused.
    const BundleSpec spec = applicationSpec(QStringLiteral("com.example.caps"), QStringLiteral("Caps"));
    const FileUrl capitals = writeBundle(folder.path(), QStringLiteral("Caps.APP"), spec);
    const FileUrl noExtension = writeBundle(folder.path(), QStringLiteral("Caps"), spec);
    const FileUrl otherExtension = writeBundle(folder.path(), QStringLiteral("Caps.bundle"), spec);

    const auto snapshot = reader.readMetadata(capitals);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->metadata.displayName, QStringLiteral("Caps"));
    EXPECT_FALSE(reader.readMetadata(noExtension).has_value());
    EXPECT_FALSE(reader.readMetadata(otherExtension).has_value());
    // The same path under an https scheme is refused, so the location must be a local file and not
    // merely end in .app.
    EXPECT_FALSE(reader.readMetadata(*FileUrl::parse(QStringLiteral("https://example.com") + capitals.path())));
    EXPECT_FALSE(reader.readMetadata(FileUrl()).has_value());
}

TEST_F(ApplicationBundleReaderTest, BundleIdentifierIsTrimmedAndMustNotBeBlank)
{
    // Surrounding whitespace and the newline are trimmed; an identifier of only whitespace, as in
    // the Blank bundle, refuses the bundle.
    const FileUrl padded = writeBundle(
        folder.path(), QStringLiteral("Padded.app"), applicationSpec(QStringLiteral("  com.example.padded\n")));
    const FileUrl blank
        = writeBundle(folder.path(), QStringLiteral("Blank.app"), applicationSpec(QStringLiteral(" \t ")));

    const auto snapshot = reader.readMetadata(padded);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->metadata.bundleIdentifier, QStringLiteral("com.example.padded"));
    EXPECT_EQ(snapshot->metadata.displayName, QStringLiteral("Padded"));
    EXPECT_FALSE(reader.readMetadata(blank).has_value());
}

TEST_F(ApplicationBundleReaderTest, UnusableInfoPlistsReadAsNoBundle)
{
    const QByteArray validXml = PropertyList::toXml(
        PropertyListValue(Dictionary{{QStringLiteral("CFBundleIdentifier"), PropertyListValue("com.example.bad")}}));
    QByteArray padded = validXml;
    // The spaces go before "<plist", so the file stays well-formed XML that is larger than
    // kMaximumInfoFileSize; size is the only reason it can fail.
    padded.insert(padded.indexOf("<plist"), QByteArray(BundleApplicationMetadataReader::kMaximumInfoFileSize, ' '));

    struct Case {
        const char* name;
        std::function<void(const QString& infoPlist)> write;
    };
    const Case cases[] = {
        {"missing", [](const QString& path) { QFile::remove(path); }},
        {"plain text", [](const QString& path) { writeFile(path, "CFBundleIdentifier = com.example.bad"); }},
        {"binary blob",
            [](const QString& path) { writeFile(path, QByteArray("bplist00\xFF\x13\x00\x01garbage", 19)); }},
        {"truncated XML", [&](const QString& path) { writeFile(path, validXml.left(validXml.size() / 2)); }},
        {"larger than the cap", [&](const QString& path) { writeFile(path, padded); }},
        {"an array",
            [](const QString& path) {
                writePropertyList(
                    path, PropertyListValue(PropertyListValue::Array{PropertyListValue("com.example.bad")}));
            }},
        {"identifier of the wrong type",
            [](const QString& path) {
                writePropertyList(
                    path, PropertyListValue(Dictionary{{QStringLiteral("CFBundleIdentifier"), PropertyListValue(7)}}));
            }},
        {"identifier missing",
            [](const QString& path) {
                writePropertyList(
                    path, PropertyListValue(Dictionary{{QStringLiteral("CFBundleName"), PropertyListValue("X")}}));
            }},
        {"a directory",
            [](const QString& path) {
                QFile::remove(path);
                QDir().mkpath(path);
            }},
        {"a named pipe",
            [](const QString& path) {
                QFile::remove(path);
                // Opening a FIFO for reading waits for a writer, so this case would hang if the
                // reader simply opened the path.
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            }},
        {"a link to an endless device",
            [](const QString& path) {
                QFile::remove(path);
                // /dev/zero never reaches end of file, so a read through the link has no natural
                // end.
                ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            }},
        {"no permission to read it",
            [](const QString& path) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundleName = QStringLiteral("Bad.app");
        // Earlier cases leave a directory, a pipe or a link where Info.plist was, so the bundle is
        // rebuilt from scratch.
        QDir(folder.filePath(bundleName)).removeRecursively();
        const FileUrl bundle
            = writeBundle(folder.path(), bundleName, applicationSpec(QStringLiteral("com.example.bad")));
        // Read while it was good: a problem that comes later is news.
        ASSERT_TRUE(reader.readMetadata(bundle).has_value());
        c.write(infoPlistPath(bundle));
        // Installed after the good read, so only messages from the failing reads below are
        // counted.
        LogCapture log;
        {
            const FilePermissionsEnforced enforced;
            EXPECT_FALSE(reader.readMetadata(bundle).has_value());
            // The catalog may read it again: said once while it stays so.
            EXPECT_FALSE(reader.readMetadata(bundle).has_value());
        }
        // Two failed reads of the same unchanged problem produce exactly one message, and it names
        // the bundle's path.
        ASSERT_EQ(log.messages().size(), 1u) << "a bundle left out says why, once";
        EXPECT_TRUE(log.messages()[0].text.contains(bundle.path())) << log.messages()[0].text.toStdString();
        // The fingerprint still forms.
        EXPECT_TRUE(reader.fingerprint(bundle).bundleExists);
    }
}

TEST_F(ApplicationBundleReaderTest, RecordsIconFilesAndTheAssetCatalogAndWatchesThem)
{
    const FileUrl bundle = writeBundle(folder.path(), QStringLiteral("Icons.app"),
        applicationSpec(QStringLiteral("com.example.icons"), QStringLiteral("Icons")));
    const QString resources = resourcesPath(bundle);
    // Only some of these names are icons or the asset catalog: the hidden icon, the lower-case
    // assets.car and readme.txt are written to show they are left out.
    for (const char* name : {"b.icns", "Assets.car", "A.ICNS", "assets.car", ".hidden.icns", "readme.txt"}) {
        writeFile(resources + QLatin1Char('/') + QLatin1String(name), "x");
    }

    ASSERT_TRUE(reader.readMetadata(bundle).has_value());
    std::vector<QString> recorded;
    for (const FileUrl& url : reader.watchedResourceURLs(bundle)) {
        recorded.push_back(url.path());
    }
    // .icns is matched in any case and listed in this order, while only the exact name Assets.car
    // counts as the catalog.
    EXPECT_EQ(recorded,
        (std::vector<QString>{resources + QStringLiteral("/A.ICNS"), resources + QStringLiteral("/Assets.car"),
            resources + QStringLiteral("/b.icns")}));

    // Assets.car appears once, in its fixed place.
    EXPECT_EQ(fingerprintPaths(bundle),
        (std::vector<QString>{bundle.path(), infoPlistPath(bundle), resources,
            resources + QStringLiteral("/Assets.car"), resources + QStringLiteral("/A.ICNS"),
            resources + QStringLiteral("/b.icns")}));

    // Replacing a watched icon changes the fingerprint; an unwatched file does not.
    // The quick comparison agrees with taking a fingerprint.
    const ApplicationFileFingerprint before = reader.fingerprint(bundle);
    writeFile(resources + QStringLiteral("/readme.txt"), "changed");
    writeFile(resources + QStringLiteral("/assets.car"), "changed");
    // Neither readme.txt nor the lower-case assets.car is watched, so writing them leaves the
    // fingerprint equal.
    EXPECT_EQ(reader.fingerprint(bundle), before);
    EXPECT_TRUE(reader.fingerprintMatches(bundle, before));
    // The size goes from 1 byte ("x") to 10 bytes, so this watched file's item differs.
    writeFile(resources + QStringLiteral("/b.icns"), "a new icon");
    EXPECT_NE(reader.fingerprint(bundle), before);
    EXPECT_FALSE(reader.fingerprintMatches(bundle, before));

    // A fingerprint taken before the icons were recorded no longer matches.
    const FileUrl other = writeBundle(folder.path(), QStringLiteral("Other.app"), applicationSpec("com.example.other"));
    writeFile(resourcesPath(other) + QStringLiteral("/Other.icns"), "icon");
    // Taken before readMetadata has recorded Other.icns, so this fingerprint has no item for that
    // icon and cannot match the one taken after the read.
    const ApplicationFileFingerprint unread = reader.fingerprint(other);
    ASSERT_TRUE(reader.readMetadata(other).has_value());
    EXPECT_FALSE(reader.fingerprintMatches(other, unread));
    EXPECT_TRUE(reader.fingerprintMatches(other, reader.fingerprint(other)));
}

TEST_F(ApplicationBundleReaderTest, FingerprintOfAMissingLocationHasNothingThatExists)
{
    const FileUrl missing = FileUrl::fromPath(folder.filePath(QStringLiteral("Gone.app")), true);
    const ApplicationFileFingerprint fingerprint = reader.fingerprint(missing);
    EXPECT_FALSE(fingerprint.bundleExists);
    // A missing bundle still yields the four fixed items seen at the start of the list above: the
    // bundle, Info.plist, Resources and the asset catalog.
    ASSERT_EQ(fingerprint.items.size(), 4u);
    for (const auto& item : fingerprint.items) {
        // Each item must equal a missing item for its own path, so no attribute is left over from
        // a real file.
        EXPECT_EQ(item, ApplicationFileFingerprint::Item::missing(item.path));
    }
    EXPECT_EQ(fingerprint.items[1].path, missing.path() + QStringLiteral("/Contents/Info.plist"));
}

TEST_F(ApplicationBundleReaderTest, ALinkToABundleIsJudgedByTheLinkItself)
{
    const FileUrl bundle = writeBundle(folder.path(), QStringLiteral("Real.app"), applicationSpec("com.example.real"));
    const QString linkPath = folder.filePath(QStringLiteral("Linked.app"));
    ASSERT_TRUE(QFile::link(bundle.path(), linkPath));
    // The link points at a real bundle, yet the first item describes the link itself: it exists
    // but is not a directory, so bundleExists is false.
    const ApplicationFileFingerprint fingerprint = reader.fingerprint(FileUrl::fromPath(linkPath, true));
    EXPECT_FALSE(fingerprint.bundleExists);
    EXPECT_TRUE(fingerprint.items.front().exists);
    EXPECT_FALSE(fingerprint.items.front().isDirectory);
}

TEST_F(ApplicationBundleReaderTest, TouchingInfoPlistChangesTheFingerprintAndTheCatalogFingerprint)
{
    const FileUrl bundle = writeBundle(
        folder.path(), QStringLiteral("Touch.app"), applicationSpec(QStringLiteral("com.example.touch"), "Touch"));
    setModificationTime(infoPlistPath(bundle), 1'700'000'000);
    const auto first = reader.readMetadata(bundle);
    ASSERT_TRUE(first.has_value());
    // The fingerprint returned with the metadata equals one taken separately, and reading again
    // gives the same metadata.
    EXPECT_EQ(reader.fingerprint(bundle), first->fingerprint);
    EXPECT_EQ(reader.readMetadata(bundle)->metadata, first->metadata);

    // Only the Info.plist's modification time changes; identifier and name stay the same, but both
    // fingerprints must change.
    setModificationTime(infoPlistPath(bundle), 1'700'000'000, 1);
    EXPECT_NE(reader.fingerprint(bundle), first->fingerprint);
    const auto second = reader.readMetadata(bundle);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->metadata.bundleIdentifier, first->metadata.bundleIdentifier);
    EXPECT_EQ(second->metadata.displayName, first->metadata.displayName);
    EXPECT_NE(second->metadata.catalogFingerprint, first->metadata.catalogFingerprint);
}

namespace {

// Watches handed out by the test, moved by the test.
class FakeBundleWatching final : public platform::ApplicationBundleWatching {
public:
    // Counts calls, so a test can check that beginInspections synchronizes the watches once.
    void synchronizeBundleWatches() override { ++synchronizations; }
    uint64_t changeSequence() const override { return sequence; }
    std::shared_ptr<const platform::ApplicationBundleWatch> bundleWatch(const QString& bundlePath) override
    {
        // Looked up by the bundle's path; a path with no watch gives null.
        const auto found = watches.find(bundlePath);
        return found == watches.end() ? nullptr : found->second;
    }

    std::shared_ptr<platform::ApplicationBundleWatch> watch(const FileUrl& bundle)
    {
        // A fresh covered watch replaces any earlier one for the path, so the reader sees a
        // different watch object.
        auto made = std::make_shared<platform::ApplicationBundleWatch>();
        made->isCovered = true;
        watches.insert_or_assign(bundle.path(), made);
        return made;
    }
    void change(platform::ApplicationBundleWatch& watch)
    {
        // Bumps both the watch's own count and the shared sequence, as a real change would move
        // both.
        ++watch.changeCount;
        ++sequence;
    }

    std::map<QString, std::shared_ptr<platform::ApplicationBundleWatch>> watches;
    uint64_t sequence = 0;
    int synchronizations = 0;
};

// Counts the attribute reads of the live inspector; can act while a bundle
// is being read.
class CountingInspector final : public ApplicationBundleFileInspecting {
public:
    ApplicationFileFingerprint::Attributes attributesOfItem(const InspectedPath& path) override
    {
        // Every attribute read passes through here, so readsOf can tell whether a check touched
        // the files.
        ++attributeReads;
        return inner.attributesOfItem(path);
    }
    std::vector<FileUrl> contentsOfDirectory(const QString& path) override
    {
        // Runs the hook before listing, so a test can change a watch while the bundle is being
        // read.
        if (whileListing) {
            whileListing();
        }
        return inner.contentsOfDirectory(path);
    }
    std::optional<QString> whyOthersMayReplace(const QString& path) override { return inner.whyOthersMayReplace(path); }
    RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const override
    {
        return inner.readRegularFile(path, maximumSize);
    }

    SystemApplicationBundleFileInspector inner{std::make_shared<platform::PosixFileSystem>()};
    int attributeReads = 0;
    std::function<void()> whileListing;
};

class WatchedBundleReaderTest : public ::testing::Test {
protected:
    // The attribute reads that one call makes.
    int readsOf(const std::function<void()>& call)
    {
        // The difference in attribute reads before and after the call; 0 means the answer came
        // from the watch alone.
        const int before = inspector->attributeReads;
        call();
        return inspector->attributeReads - before;
    }

    std::shared_ptr<CountingInspector> inspector = std::make_shared<CountingInspector>();
    std::shared_ptr<FakeBundleWatching> watching = std::make_shared<FakeBundleWatching>();
    // The third argument gives this reader the fake watching; the fixture above has none.
    BundleApplicationMetadataReader reader{inspector, [] { return QStringList{QStringLiteral("en")}; }, watching};
    TemporaryDirectory folder;
    // Declared after folder, so folder.path() is ready when this initializer runs.
    FileUrl bundle = writeBundle(folder.path(), QStringLiteral("Mail.app"), applicationSpec("com.example.mail"));
};

} // namespace

TEST_F(WatchedBundleReaderTest, AnUnmovedWatchAnswersForTheFilesUntilItMovesOrStopsCovering)
{
    auto watch = watching->watch(bundle);
    // beginInspections synchronizes the watches, and that call is counted once.
    reader.beginInspections();
    EXPECT_EQ(watching->synchronizations, 1);
    const ApplicationFileFingerprint fingerprint = reader.fingerprint(bundle);
    const int itemCount = static_cast<int>(fingerprint.items.size());

    // The watch has not moved and the fingerprint is the one just confirmed, so no attribute is
    // read.
    EXPECT_EQ(readsOf([&] { EXPECT_TRUE(reader.fingerprintMatches(bundle, fingerprint)); }), 0);
    EXPECT_TRUE(reader.isWatched(bundle));

    ApplicationFileFingerprint other = fingerprint;
    // 12345 only makes this fingerprint differ from the confirmed one; the files are unchanged, so
    // the check must read them and reports no match.
    other.items.back().fileSize = 12345;
    EXPECT_GT(readsOf([&] { EXPECT_FALSE(reader.fingerprintMatches(bundle, other)); }), 0)
        << "only the fingerprint last confirmed is vouched for";

    watching->change(*watch);
    EXPECT_FALSE(reader.isWatched(bundle));
    // After the change the first check reads each item once (itemCount), confirms the fingerprint,
    // and the next check reads nothing.
    EXPECT_EQ(readsOf([&] { EXPECT_TRUE(reader.fingerprintMatches(bundle, fingerprint)); }), itemCount)
        << "a moved watch sends the check to the files";
    EXPECT_EQ(readsOf([&] { EXPECT_TRUE(reader.fingerprintMatches(bundle, fingerprint)); }), 0);

    // The Info.plist changes and the watch moves, so the old fingerprint now fails against the
    // files.
    setModificationTime(infoPlistPath(bundle), 1'700'000'000);
    watching->change(*watch);
    EXPECT_GT(readsOf([&] { EXPECT_FALSE(reader.fingerprintMatches(bundle, fingerprint)); }), 0);
    const ApplicationFileFingerprint touched = reader.fingerprint(bundle);
    // The new fingerprint is vouched for at once, with no further reads.
    EXPECT_EQ(readsOf([&] { EXPECT_TRUE(reader.fingerprintMatches(bundle, touched)); }), 0);

    // An uncovered watch cannot vouch for anything, so each of the two checks reads every item.
    watch->isCovered = false;
    for (int check = 0; check < 2; ++check) {
        EXPECT_EQ(readsOf([&] { EXPECT_TRUE(reader.fingerprintMatches(bundle, touched)); }), itemCount)
            << "an uncovered bundle is read every time";
    }
    // A new covered watch replaces the uncovered one; it costs one full read before checks are
    // free again.
    watching->watch(bundle);
    EXPECT_EQ(readsOf([&] { EXPECT_TRUE(reader.fingerprintMatches(bundle, touched)); }), itemCount)
        << "a new watch is confirmed once";
    EXPECT_EQ(readsOf([&] { EXPECT_TRUE(reader.fingerprintMatches(bundle, touched)); }), 0);
}

TEST_F(WatchedBundleReaderTest, AChangeWhileTheBundleIsReadSendsTheNextCheckToTheFiles)
{
    auto watch = watching->watch(bundle);
    // The watch moves while the bundle's directory is being listed, which is in the middle of
    // readMetadata.
    inspector->whileListing = [&] { watching->change(*watch); };

    const auto snapshot = reader.readMetadata(bundle);
    ASSERT_TRUE(snapshot.has_value());
    inspector->whileListing = nullptr;

    // The fingerprint read during the change is not vouched for, so the next check reads the
    // files; once confirmed, the one after reads nothing.
    EXPECT_GT(readsOf([&] { reader.fingerprintMatches(bundle, snapshot->fingerprint); }), 0);
    EXPECT_EQ(readsOf([&] { reader.fingerprintMatches(bundle, snapshot->fingerprint); }), 0);
}

namespace {

// The live inspector, noting every file read.
class ReadNotingInspector final : public ApplicationBundleFileInspecting {
public:
    ApplicationFileFingerprint::Attributes attributesOfItem(const InspectedPath& path) override
    {
        return inner.attributesOfItem(path);
    }
    std::vector<FileUrl> contentsOfDirectory(const QString& path) override { return inner.contentsOfDirectory(path); }
    std::optional<QString> whyOthersMayReplace(const QString& path) override { return inner.whyOthersMayReplace(path); }
    RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const override
    {
        // Records every regular-file read in order; the list is mutable because this method is
        // const.
        reads.push_back(path);
        return inner.readRegularFile(path, maximumSize);
    }

    SystemApplicationBundleFileInspector inner{std::make_shared<platform::PosixFileSystem>()};
    mutable std::vector<QString> reads;
};

} // namespace

// A file of the user's bundle that another user owns is not read: its
// Info.plist leaves the bundle out (said once), its names table is passed
// over.
TEST(ApplicationBundleReaderOwnership, NothingAnotherUserCouldChangeIsRead)
{
    // Giving a file to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a file of another user needs root";
    }
    TemporaryDirectory folder;
    const auto inspector = std::make_shared<ReadNotingInspector>();
    BundleApplicationMetadataReader reader(inspector, [] { return QStringList{QStringLiteral("fr")}; });
    BundleSpec spec = applicationSpec("com.example.mine");
    spec.name = QStringLiteral("Mine");
    const FileUrl planted = writeBundle(folder.path(), QStringLiteral("Planted.app"), spec);
    // The planted bundle's Info.plist belongs to another user, so that bundle is refused.
    ownBy(infoPlistPath(planted), kOtherUser);
    const FileUrl named = writeBundle(folder.path(), QStringLiteral("Named.app"), spec);
    const QString strings = resourcesPath(named) + QStringLiteral("/fr.lproj/InfoPlist.strings");
    // The fr table of the second bundle belongs to another user, so the display name falls back to
    // spec.name "Mine" even though fr is preferred.
    writeFile(strings, "CFBundleName = \"Leur nom\";\n");
    ownBy(strings, kOtherUser);

    LogCapture log;
    // Refused twice, but the log below holds a single message.
    EXPECT_EQ(reader.readMetadata(planted), std::nullopt);
    EXPECT_EQ(reader.readMetadata(planted), std::nullopt);
    const std::optional<ApplicationMetadataSnapshot> read = reader.readMetadata(named);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->metadata.displayName, QStringLiteral("Mine"));
    // Only the second bundle's Info.plist is read: neither the planted Info.plist nor the foreign
    // fr table is ever opened.
    EXPECT_EQ(inspector->reads, std::vector<QString>{infoPlistPath(named)});
    ASSERT_EQ(log.messages().size(), 1u);
    // The message names the file and kOtherUser's uid, 4242.
    EXPECT_TRUE(log.messages()[0].text.contains(QStringLiteral("Info.plist belongs to another user (uid 4242)")))
        << log.messages()[0].text.toStdString();
}
