// Files crafted to crash, hang or reset the program, put where Vexlin reads
// them: each must end in a clean refusal (or the file being set aside), never
// a crash. How long each takes is measured in the benchmarks.
#include "catalog/ApplicationBundleReader.h"
#include "catalog/DockNumberMappingProvider.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/PropertyList.h"
#include "platform/DesktopEntry.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/applications/IconThemeLookup.h"
#include "platform/linux/files/FilePreferencesDomains.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "preferences/FileUserDefaults.h"

#include "support/BundleFixture.h"
#include "support/HostileInputs.h"
#include "support/IconImageFixture.h"
#include "support/LogCapture.h"
#include "support/MappingStoreFakes.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// The small crafted files are kept beside the tests; the large ones are made here.
QByteArray storedFixture(const QString& name)
{
    QFile file(QStringLiteral(VEXLIN_HOSTILE_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// A defaults domain whose "count" holds the integer as written.
QByteArray xmlDomainWithInteger(const char* digits)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>CFBundleIdentifier</key><string>com.example.plain</string>\n"
                      "\t<key>count</key><integer>")
        + digits + "</integer>\n</dict>\n</plist>\n";
}

// A defaults domain whose "scale" holds the real number as written.
QByteArray xmlDomainWithReal(const char* text)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>CFBundleIdentifier</key><string>com.example.plain</string>\n"
                      "\t<key>scale</key><real>")
        + text + "</real>\n</dict>\n</plist>\n";
}

// In binary: "count" holds an integer of 16 bytes beyond 64 bits.
QByteArray binaryDomainWith128BitInteger()
{
    BinaryPlistBuilder builder(1, 1);
    const int key = builder.ascii("count");
    const int value = builder.raw(QByteArray("\x14\x01", 2) + QByteArray(15, '\0'));
    return builder.finish(builder.dictionary({key}, {value}));
}

struct PropertyListFixture {
    const char* name;
    std::function<QByteArray()> bytes;
};

std::vector<PropertyListFixture> propertyListFixtures()
{
    return {
        {"a UTF-16 key holding NUL", [] { return storedFixture(QStringLiteral("nul-utf16-key.bplist")); }},
        {"binary nesting of 110,000 levels", [] { return deeplyNestedBinaryPlist(110000); }},
        {"XML nesting of 200,000 levels", [] { return deeplyNestedXmlPlist(200000); }},
        {"a binary date in 2070", [] { return storedFixture(QStringLiteral("date-2070.bplist")); }},
        {"an XML date in 2070", [] { return storedFixture(QStringLiteral("date-2070.plist")); }},
        {"2^40 values from shared objects", [] { return storedFixture(QStringLiteral("shared-expansion.bplist")); }},
        // Numbers another program wrote that Vexlin could only keep as other
        // numbers.
        {"an XML integer of 2^64", [] { return xmlDomainWithInteger("18446744073709551616"); }},
        {"an XML integer of -2^63 - 1", [] { return xmlDomainWithInteger("-9223372036854775809"); }},
        {"an XML integer of 10^23", [] { return xmlDomainWithInteger("100000000000000000000000"); }},
        {"an empty XML integer", [] { return xmlDomainWithInteger(""); }},
        {"an XML real of 1e400", [] { return xmlDomainWithReal("1e400"); }},
        {"a binary integer of 128 bits", [] { return binaryDomainWith128BitInteger(); }},
    };
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(HostileInput, PropertyListsAreRefusedByEveryReader)
{
    const QStringList english{QStringLiteral("en")};
    BundleApplicationMetadataReader reader(
        std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>()),
        [&] { return english; });
    TemporaryDirectory scratch;
    BundleSpec plain;
    plain.bundleIdentifier = QStringLiteral("com.example.plain");
    const auto genericIcon = WorkspaceApplicationIconLoader::prepareIconNow(
        platform::PosixFileSystem(), writeBundle(scratch.path(), QStringLiteral("Plain.app"), plain));
    ASSERT_TRUE(genericIcon);

    for (const PropertyListFixture& fixture : propertyListFixtures()) {
        SCOPED_TRACE(fixture.name);
        const QByteArray bytes = fixture.bytes();
        ASSERT_FALSE(bytes.isEmpty());
        TemporaryDirectory folder;

        // In memory.
        const auto parsed = PropertyList::parse(bytes);
        EXPECT_FALSE(parsed.value);
        EXPECT_FALSE(parsed.error.isEmpty());

        // As the program's own defaults domain: set aside as it was, and the
        // store starts empty (and stays usable).
        {
            const QString path = folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist"));
            writeFile(path, bytes);
            const auto defaults = FileUserDefaults::open(
                path, std::make_shared<ManualMainQueue>(), std::make_shared<platform::PosixDefaultsFileStorage>());
            EXPECT_FALSE(defaults->object(QStringLiteral("keyboardHUD.enabled")));
            const QStringList setAside = QDir(folder.filePath(QStringLiteral("Preferences")))
                                             .entryList({QStringLiteral("com.plumfern.Vexlin.plist.corrupt.*")});
            ASSERT_EQ(setAside.size(), 1);
            EXPECT_EQ(readAll(folder.filePath(QStringLiteral("Preferences/")) + setAside.front()), bytes);
            EXPECT_TRUE(defaults->set(QStringLiteral("keyboardHUD.enabled"), true));
        }

        // As a bundle's Info.plist: no application there, and the generic icon.
        {
            const FileUrl bundle
                = writeBundleWithIcon(folder.path(), QStringLiteral("Hostile.app"), *plain.bundleIdentifier,
                    {QStringLiteral("AppIcon.png"), pngBytes(iconArtwork(QSize(256, 256), QRect(0, 0, 256, 256)))});
            writeFile(bundle.path() + QStringLiteral("/Contents/Info.plist"), bytes);
            EXPECT_FALSE(reader.readMetadata(bundle));
            const auto icon = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), bundle);
            ASSERT_TRUE(icon);
            EXPECT_EQ(*icon, *genericIcon);
        }

        // As a bundle's InfoPlist.strings: the name comes from Info.plist instead.
        {
            BundleSpec spec = plain;
            spec.name = QStringLiteral("Plain Name");
            const FileUrl bundle = writeBundle(folder.path(), QStringLiteral("Localized.app"), spec);
            writeFile(bundle.path() + QStringLiteral("/Contents/Resources/en.lproj/InfoPlist.strings"), bytes);
            const auto metadata = reader.readMetadata(bundle);
            ASSERT_TRUE(metadata);
            EXPECT_EQ(metadata->metadata.displayName, QStringLiteral("Plain Name"));
        }
    }
}

// The largest lists Vexlin reads, each at the cap of its kind of file and
// shaped to take as long to read as its size allows, are read whole, every
// value in its place. (How long each takes is measured in the benchmarks.)
TEST(HostileInput, TheLargestListsWithinTheCapsAreReadWhole)
{
    // A bundle's Info.plist at its cap, of a million items in one flat array,
    // is refused before anything is built of it; one of as many as a bundle's
    // list may hold is read whole. Each item 1, or 2^64-1, whose sign only
    // libplist's writer tells.
    for (const bool largeUnsigned : {false, true}) {
        SCOPED_TRACE(largeUnsigned ? "2^64-1" : "1");
        const auto refused
            = PropertyList::parse(flatArrayInfoPlist(PropertyList::kMaximumBundleFileSize, largeUnsigned),
                PropertyList::kMaximumBundleFileSize);
        EXPECT_FALSE(refused.value);
        EXPECT_EQ(refused.error, QStringLiteral("property list holds too many values"));

        const auto parsed = PropertyList::parse(
            flatArrayInfoPlist(256 * 1024, largeUnsigned, 2), PropertyList::kMaximumBundleFileSize);
        ASSERT_TRUE(parsed.value) << parsed.error.toStdString();
        EXPECT_EQ(*parsed.value->member(QStringLiteral("CFBundleIdentifier")), PropertyListValue("com.example.flat"));
        const PropertyListValue* padding = parsed.value->member(QStringLiteral("Padding"));
        ASSERT_TRUE(padding != nullptr && padding->asArray() != nullptr);
        EXPECT_GE(padding->asArray()->size(), 130'000U);
        const PropertyListValue item
            = largeUnsigned ? PropertyListValue::unsignedInteger(UINT64_MAX) : PropertyListValue(1);
        EXPECT_TRUE(std::all_of(padding->asArray()->begin(), padding->asArray()->end(),
            [&](const PropertyListValue& each) { return each == item; }));
    }

    // Chains of arrays as deep as a list may nest; one level more is refused.
    {
        const auto parsed = PropertyList::parse(
            nestedChainsXmlPlist(PropertyList::kMaximumDepth, PropertyList::kMaximumBundleFileSize));
        ASSERT_TRUE(parsed.value) << parsed.error.toStdString();
        EXPECT_GT(parsed.value->asArray()->size(), 500U);
        EXPECT_FALSE(PropertyList::parse(nestedChainsXmlPlist(PropertyList::kMaximumDepth + 1, 4096)).value);
    }

    // A Dock file of 9,000 pinned applications (the crafted files hold one
    // of 45,000), read as the digits are.
    {
        TemporaryDirectory folder;
        const QString path = platform::FilePreferencesDomains::domainFilePath(folder.path(), platform::domains::kDock);
        writeFile(path, dockFileOfTiles(9000, 2 * 1024 * 1024));
        ASSERT_GT(QFileInfo(path).size(), 2 * 1024 * 1024 - 9000);
        const auto domains = std::make_shared<platform::FilePreferencesDomains>(folder.path());
        const auto reader = std::make_shared<SystemDockPreferenceReader>(domains);
        EXPECT_EQ(reader->readPersistentApplications()->size(), 9000U);
        const auto provider = DockNumberMappingProvider::create({
            .reader = reader,
            .resolver = std::make_shared<FakeApplicationResolver>(),
            .scheduler = std::make_shared<RunLoopMappingScheduler>(std::make_shared<ManualMainQueue>()),
            .preferencesDomains = domains,
            .fileSystem = std::make_shared<platform::PosixFileSystem>(),
        });
        provider->refresh(false);
        for (int digit = 1; digit <= 9; ++digit) {
            const AppMapping* mapping = provider->current().entries.at(digit).mapping();
            ASSERT_NE(mapping, nullptr) << digit;
            EXPECT_EQ(mapping->bundleIdentifier, QStringLiteral("com.example.app%1").arg(digit));
        }
    }
}

TEST(HostileInput, IconFilesFallBackToTheGenericIcon)
{
    TemporaryDirectory folder;
    BundleSpec spec;
    spec.bundleIdentifier = QStringLiteral("com.example.icon");
    const auto genericIcon = WorkspaceApplicationIconLoader::prepareIconNow(
        platform::PosixFileSystem(), writeBundle(folder.path(), QStringLiteral("Plain.app"), spec));
    ASSERT_TRUE(genericIcon);
    // A picture the bundle must not reach.
    writeFile(folder.filePath(QStringLiteral("Private.png")),
        pngBytes(iconArtwork(QSize(256, 256), QRect(0, 0, 256, 256), Qt::blue)));

    struct Case {
        const char* name;
        std::function<void(const QString& resources)> write;
    };
    const std::vector<Case> cases = {
        {"an icon family of 64 damaged 4096-pixel pictures",
            [](const QString& resources) { writeFile(resources + QStringLiteral("AppIcon.icns"), iconFamilyBomb()); }},
        {"an icon that is a link out of the bundle",
            [&](const QString& resources) {
                ASSERT_TRUE(QFile::link(
                    folder.filePath(QStringLiteral("Private.png")), resources + QStringLiteral("AppIcon.icns")));
            }},
        {"resources that are a link out of the bundle",
            [&](const QString& resources) {
                QDir(resources).removeRecursively();
                writeFile(folder.filePath(QStringLiteral("Elsewhere/AppIcon.icns")),
                    readAll(folder.filePath(QStringLiteral("Private.png"))));
                ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("Elsewhere")), resources.chopped(1)));
            }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spec.iconFile = QStringLiteral("AppIcon");
        const FileUrl bundle = writeBundle(folder.path(), QStringLiteral("Hostile%1.app").arg(index++), spec);
        c.write(bundle.path() + QStringLiteral("/Contents/Resources/"));
        const auto icon = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), bundle);
        ASSERT_TRUE(icon);
        EXPECT_EQ(*icon, *genericIcon);
    }
}

// Desktop entries written by others, crafted ones among them: each unreadable
// one is left out of the applications with one log line, the readable ones
// whose icon leads somewhere it must not get the generic icon, and nothing
// crashes, hangs or runs a shell.
TEST(HostileInputs, CraftedDesktopEntriesAreLeftOutAndTheirIconsNeverReadAnythingElse)
{
    TemporaryDirectory folder;
    const QString applications = folder.filePath(QStringLiteral("applications"));
    const QString fixtures = QStringLiteral(VEXLIN_HOSTILE_FIXTURES);
    int crafted = 0;
    for (const QString& name : QDir(fixtures).entryList({QStringLiteral("desktop-entry-*.desktop")}, QDir::Files)) {
        writeFile(applications + QLatin1Char('/') + name, storedFixture(name));
        ++crafted;
    }
    writeFile(applications + QStringLiteral("/desktop-entry-many-quotes.desktop"), desktopEntryOfManyQuotes());
    writeFile(applications + QStringLiteral("/desktop-entry-many-names.desktop"), desktopEntryOfManyNames());
    writeFile(applications + QStringLiteral("/desktop-entry-all-languages.desktop"),
        desktopEntryOfManyNames(platform::KeyFile::kMaximumTranslationsPerKey));
    ASSERT_GE(crafted, 9);

    LogCapture log;
    platform::DesktopEntryIndex::Environment environment;
    environment.programSearchPath = QStringLiteral("/usr/bin:/bin");
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto entries = platform::DesktopEntryIndex::create({applications}, queue, nullptr, environment);
    std::vector<std::string> listed;
    for (const platform::InstalledDesktopEntryPtr& entry : entries->entries()) {
        listed.push_back(entry->identifier.toStdString());
    }
    // Only the entries that read as applications; "app" is found nowhere,
    // which leaves them installed but not runnable.
    // A name in more languages than there are is refused at once.
    EXPECT_EQ(listed,
        (std::vector<std::string>{"desktop-entry-all-languages", "desktop-entry-icon-device",
            "desktop-entry-icon-traversal", "desktop-entry-many-quotes"}));
    size_t warnings = 0;
    for (const LogCapture::Message& message : log.messages()) {
        warnings += message.type == QtWarningMsg && message.text.contains(QLatin1String("is left out")) ? 1 : 0;
    }
    EXPECT_EQ(warnings, static_cast<size_t>(crafted - 2 + 1));
    EXPECT_TRUE(std::any_of(log.messages().begin(), log.messages().end(), [](const LogCapture::Message& message) {
        return message.text.contains(QLatin1String("desktop-entry-many-names"))
            && message.text.contains(QLatin1String("more than 1024 translations of Name"));
    }));

    const auto files = std::make_shared<platform::PosixFileSystem>();
    platform::IconThemeLookup themes(files, platform::IconThemeSearch{});
    const auto iconOf = [&](const char* identifier) {
        const platform::InstalledDesktopEntryPtr entry = entries->entry(QString::fromUtf8(identifier));
        EXPECT_TRUE(entry) << identifier;
        return entry ? entry->application.icon : QString();
    };
    const auto generic = WorkspaceApplicationIconLoader::prepareDesktopEntryIconNow(
        *files, &themes, iconOf("desktop-entry-many-quotes"));
    ASSERT_TRUE(generic);
    for (const char* name : {"desktop-entry-icon-device", "desktop-entry-icon-traversal"}) {
        const auto icon = WorkspaceApplicationIconLoader::prepareDesktopEntryIconNow(*files, &themes, iconOf(name));
        ASSERT_TRUE(icon) << name;
        EXPECT_EQ(*icon, *generic) << name;
    }
    EXPECT_FALSE(
        WorkspaceApplicationIconLoader::readDesktopIconData(storedFixture(QStringLiteral("icon-external-image.svg"))));
}
