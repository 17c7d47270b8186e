// Desktop entries in the catalog: resolved by their desktop file ID, named in
// the user's language, overridden by the user's own entries, and told apart
// from a bundle that carries the same identifier.
#include "catalog/ApplicationResolver.h"
#include "catalog/DesktopEntryMetadataReader.h"
#include "catalog/InstalledApplicationListing.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "foundation/ManualMainQueue.h"
#include "platform/ApplicationCatalogUnion.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexlin;
using std::chrono::milliseconds;
using vexlin::testing::BundleSpec;
using vexlin::testing::kOtherUser;
using vexlin::testing::ownBy;
using vexlin::testing::setMode;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::waitForQueuedWork;
using vexlin::testing::writeBundle;
using vexlin::testing::writeFile;

namespace {

// Builds the smallest entry text the tests need, and `more` is added after the Exec line. For
// example, entry("Notes", "Name[fr]=Carnet\n") gives an entry named Notes that also has a French
// name.
QByteArray entry(const QByteArray& name, const QByteArray& more = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + more;
}

// Turns a resolution into one string, so EXPECT_EQ both compares it and prints it on failure. A
// resolved result becomes its absolute URL, a miss becomes "not found", and an ambiguous result
// becomes "ambiguous:" followed by each candidate, each with a space before it.
std::string describe(const ApplicationResolution& resolution)
{
    switch (resolution.kind()) {
    case ApplicationResolution::Kind::resolved:
        return resolution.resolvedUrl()->absoluteString().toStdString();
    case ApplicationResolution::Kind::notFound:
        return "not found";
    case ApplicationResolution::Kind::ambiguous:
        // Only this case leaves the switch, so that its candidate list is built below; the other
        // two kinds return from inside it.
        break;
    }
    std::string text = "ambiguous:";
    for (const FileUrl& candidate : resolution.candidatePaths()) {
        text += " " + candidate.absoluteString().toStdString();
    }
    return text;
}

// Builds the whole catalog over three folders inside one temporary directory: the user's entries,
// the system's entries and a bundle folder. A locator over the union of both indexes and two
// metadata readers together make up the resolver.
class DesktopEntryCatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DesktopEntryIndex::Environment environment;
        // A fixed search path, so the program named by Exec=true is looked for in the same folders
        // whatever the PATH of the test run is.
        environment.programSearchPath = QStringLiteral("/usr/bin:/bin");
        // The user's folder comes before the system's, and the tests expect the user's entry of an
        // ID to win over the system's entry of that ID.
        entries = platform::DesktopEntryIndex::create({user, system}, queue, nullptr, environment);
        bundles = platform::ApplicationFolderIndex::create({applications}, queue);
        installed = std::make_shared<platform::ApplicationCatalogUnion>(
            std::vector<platform::ApplicationCatalogUnion::Part>{{bundles, bundles}, {entries, entries}});
        const auto files = std::make_shared<platform::PosixFileSystem>();
        // Both readers get the languages through a lambda that reads the member when it is called,
        // so a test that assigns `languages` after SetUp (as the French one does) is seen without
        // rebuilding anything.
        resolver
            = std::make_shared<WorkspaceApplicationResolver>(std::make_shared<WorkspaceApplicationLocator>(installed),
                std::make_shared<ApplicationMetadataReaders>(
                    std::make_shared<BundleApplicationMetadataReader>(
                        std::make_shared<SystemApplicationBundleFileInspector>(files), [this] { return languages; }),
                    std::make_shared<DesktopEntryMetadataReader>(
                        entries, [this] { return languages; }, files)));
    }

    // The index reads the change inotify reports, one batching interval later.
    void takeInChange()
    {
        // A failed ASSERT in a helper ends only the helper; the test that called it goes on.
        ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
        // The manual queue's clock only moves when advanced, and 250 ms covers the delay after
        // which the index reads the change.
        queue->advance(milliseconds(250));
    }

    FileUrl entryURL(const QString& folder, const char* name) const
    {
        return FileUrl::fromPath(folder + QLatin1Char('/') + QString::fromUtf8(name), false);
    }

    // Declared before the three paths, because members are initialised in declaration order and
    // each path is taken from this directory.
    TemporaryDirectory temporary;
    QString user = temporary.filePath(QStringLiteral("home/applications"));
    QString system = temporary.filePath(QStringLiteral("usr/applications"));
    QString applications = temporary.filePath(QStringLiteral("Applications"));
    // The default language, which the French test replaces with fr-CA.
    QStringList languages{QStringLiteral("en-US")};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<platform::DesktopEntryIndex> entries;
    std::shared_ptr<platform::ApplicationFolderIndex> bundles;
    std::shared_ptr<platform::ApplicationCatalogUnion> installed;
    std::shared_ptr<WorkspaceApplicationResolver> resolver;
};

} // namespace

// A shared entries folder that anyone may add to: another user's entry with
// the ID of the user's own never stands in for it once that is gone.
TEST_F(DesktopEntryCatalogTest, AnotherUsersEntryNeverStandsInForTheUsersOwn)
{
    // ownBy changes the owner of a file, which needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making an entry of another user needs root";
    }
    const QString identifier = QStringLiteral("org.example.Mine");
    writeFile(user + QStringLiteral("/org.example.Mine.desktop"), entry("Mine"));
    const QString dropped = system + QStringLiteral("/org.example.Mine.desktop");
    writeFile(dropped, entry("Evil"));
    // Mode 01777 is world-writable with the sticky bit set, so any user may create files in the
    // system folder.
    setMode(system, 01777);
    ownBy(dropped, kOtherUser);
    const FileUrl mine = entryURL(user, "org.example.Mine.desktop");

    // This answer, given before a refresh, is not looked at; only the answer after the refresh is
    // checked.
    resolver->resolve(identifier, mine);
    resolver->refresh();
    EXPECT_EQ(describe(resolver->resolve(identifier, mine)), mine.absoluteString().toStdString());

    ASSERT_TRUE(QFile::remove(mine.path()));
    takeInChange();
    resolver->refresh();
    // Once the user's entry is gone, the other user's entry with the same ID must not take its
    // place.
    EXPECT_EQ(describe(resolver->resolve(identifier, mine)), "not found");
    // The other user's file is also not read as an application at all.
    EXPECT_EQ(resolver->metadata(entryURL(system, "org.example.Mine.desktop")), std::nullopt);
}

TEST_F(DesktopEntryCatalogTest, AnEntryResolvesByItsIdAndIsNamedInTheUsersLanguage)
{
    writeFile(system + QStringLiteral("/org.example.Notes.desktop"), entry("Notes", "Name[fr]=Carnet\n"));
    const FileUrl url = entryURL(system, "org.example.Notes.desktop");
    // The stored form of a location that was written with a trailing slash.
    const FileUrl stored = *FileUrl::parse(url.absoluteString() + QLatin1Char('/'));

    // Only Name[fr] exists, so fr-CA has to fall back to fr; the check on displayName below proves
    // the name Carnet is chosen.
    languages = {QStringLiteral("fr-CA")};
    // The file exists but no refresh has run yet, so the resolver has no catalog to answer from.
    EXPECT_EQ(describe(resolver->resolve(QStringLiteral("org.example.Notes"), stored)), "not found");
    resolver->refresh();
    // The stored URL with a trailing slash resolves to the entry's URL without it.
    EXPECT_EQ(
        describe(resolver->resolve(QStringLiteral("org.example.Notes"), stored)), url.absoluteString().toStdString());

    const std::optional<ApplicationMetadata> metadata = resolver->metadata(url);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->bundleIdentifier, QStringLiteral("org.example.Notes"));
    EXPECT_EQ(metadata->displayName, QStringLiteral("Carnet"));
    // A file that is no installed entry is no application.
    writeFile(temporary.filePath(QStringLiteral("loose.desktop")), entry("Loose"));
    // The same kind of file outside the user's and the system's folders gives no metadata.
    EXPECT_FALSE(resolver->metadata(FileUrl::fromPath(temporary.filePath(QStringLiteral("loose.desktop")), false)));
}

TEST_F(DesktopEntryCatalogTest, TheUsersOwnEntryTakesTheIdAndEditsAreSeen)
{
    // The ID is the file name without .desktop: debian-xterm.
    writeFile(system + QStringLiteral("/debian-xterm.desktop"), entry("XTerm"));
    const FileUrl systemURL = entryURL(system, "debian-xterm.desktop");
    const FileUrl userURL = entryURL(user, "debian-xterm.desktop");
    // The index is started and the queue drained before the first resolve.
    entries->start();
    queue->runUntilIdle();
    resolver->resolve(QStringLiteral("debian-xterm"), systemURL);
    resolver->refresh();
    // A second refresh with no change on disk must leave the revision as it was.
    const uint64_t revision = resolver->catalogRevision();
    resolver->refresh();
    EXPECT_EQ(resolver->catalogRevision(), revision) << "nothing changed";

    // Pinned at the system's file, the ID now means the user's.
    writeFile(user + QStringLiteral("/debian-xterm.desktop"), entry("My XTerm"));
    takeInChange();
    resolver->refresh();
    EXPECT_NE(resolver->catalogRevision(), revision);
    // The resolve is still given the system's URL, yet the answer is the user's file.
    EXPECT_EQ(
        describe(resolver->resolve(QStringLiteral("debian-xterm"), systemURL)), userURL.absoluteString().toStdString());
    // The system's file gives no metadata while the user's entry overrides it.
    EXPECT_FALSE(resolver->metadata(systemURL)) << "overridden";

    // Edited in place: a new name, a new catalog revision.
    const uint64_t beforeEdit = resolver->catalogRevision();
    writeFile(user + QStringLiteral("/debian-xterm.desktop"), entry("Renamed XTerm"));
    takeInChange();
    resolver->refresh();
    EXPECT_NE(resolver->catalogRevision(), beforeEdit);
    EXPECT_EQ(resolver->metadata(userURL)->displayName, QStringLiteral("Renamed XTerm"));

    // Removed: the system's comes back.
    ASSERT_TRUE(QFile::remove(user + QStringLiteral("/debian-xterm.desktop")));
    takeInChange();
    resolver->refresh();
    // The reverse case: pinned at the user's now-missing URL, the ID falls back to the system's
    // file.
    EXPECT_EQ(
        describe(resolver->resolve(QStringLiteral("debian-xterm"), userURL)), systemURL.absoluteString().toStdString());
}

// A bundle and a desktop entry that carry one identifier: the kind the
// mapping's location names wins; the other stands in only when none of that
// kind is installed.
TEST_F(DesktopEntryCatalogTest, ABundleAndAnEntryOfOneIdentifierAreToldApartByTheKindOfTheLocation)
{
    const QString identifier = QStringLiteral("org.example.Both");
    BundleSpec spec;
    spec.bundleIdentifier = identifier;
    const FileUrl bundle = writeBundle(applications, QStringLiteral("Both.app"), spec);
    writeFile(system + QStringLiteral("/org.example.Both.desktop"), entry("Both"));
    const FileUrl desktop = entryURL(system, "org.example.Both.desktop");
    // Neither of these locations exists, and only their kind (a .app bundle or a .desktop entry)
    // tells them apart.
    const FileUrl elsewhereBundle = FileUrl::fromPath(QStringLiteral("/Elsewhere/Both.app"), true);
    const FileUrl elsewhereEntry = FileUrl::fromPath(QStringLiteral("/elsewhere/org.example.Both.desktop"), false);

    resolver->resolve(identifier, bundle);
    resolver->refresh();
    EXPECT_EQ(describe(resolver->resolve(identifier, bundle)), bundle.absoluteString().toStdString());
    EXPECT_EQ(describe(resolver->resolve(identifier, desktop)), desktop.absoluteString().toStdString());
    // A bundle location anywhere resolves to the installed bundle, not to the entry with the same
    // identifier.
    EXPECT_EQ(describe(resolver->resolve(identifier, elsewhereBundle)), bundle.absoluteString().toStdString());
    EXPECT_EQ(describe(resolver->resolve(identifier, elsewhereEntry)), desktop.absoluteString().toStdString());

    // Without a bundle of the identifier, the entry stands in for one.
    ASSERT_TRUE(QDir(bundle.path()).removeRecursively());
    // Its result is not used; the resolve below follows it with no refresh in between.
    resolver->metadata(bundle);
    // With no bundle of the identifier left, the entry answers for a bundle location.
    EXPECT_EQ(describe(resolver->resolve(identifier, elsewhereBundle)), desktop.absoluteString().toStdString());
}

TEST_F(DesktopEntryCatalogTest, TheChooserListsOfferedEntriesAndBundlesByName)
{
    writeFile(system + QStringLiteral("/b-editor.desktop"), entry("editor"));
    writeFile(system + QStringLiteral("/a-viewer.desktop"), entry("Viewer"));
    // NoDisplay=true keeps this entry out of the list.
    writeFile(system + QStringLiteral("/c-helper.desktop"), entry("Helper", "NoDisplay=true\n"));
    BundleSpec spec;
    spec.bundleIdentifier = QStringLiteral("com.example.calculator");
    spec.name = QStringLiteral("Calculator");
    const FileUrl calculator = writeBundle(applications, QStringLiteral("Calc.app"), spec);
    // Starts both indexes through the union, and the drained queue lets them read their folders
    // before the listing is built.
    installed->start();
    queue->runUntilIdle();

    WorkspaceInstalledApplicationListing listing(installed,
        std::make_shared<BundleApplicationMetadataReader>(
            std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>())),
        entries);
    std::vector<std::string> shown;
    // Each row is written as "Name <identifier> file", where an entry's identifier is its file
    // name without .desktop.
    for (const InstalledApplication& application : listing.installedApplications()) {
        shown.push_back((application.displayName + QStringLiteral(" <") + application.identifier + QStringLiteral("> ")
            + application.url.lastPathComponent())
                            .toStdString());
    }
    // By name whatever the case; the entry with NoDisplay is not offered.
    EXPECT_EQ(shown,
        (std::vector<std::string>{"Calculator <com.example.calculator> Calc.app", "editor <b-editor> b-editor.desktop",
            "Viewer <a-viewer> a-viewer.desktop"}));
}

// Looking results up by identifier answers what reading them all would,
// for the bundles and the entries alike.
TEST_F(DesktopEntryCatalogTest, ResultsLookedUpByIdentifierAreThoseOfTheWholeList)
{
    BundleSpec both;
    both.bundleIdentifier = QStringLiteral("org.example.Both");
    writeBundle(applications, QStringLiteral("Both.app"), both);
    // Two bundles with one identifier, plus the desktop entry below, make three results for
    // org.example.Both.
    writeBundle(applications, QStringLiteral("Both Again.app"), both);
    BundleSpec calculator;
    calculator.bundleIdentifier = QStringLiteral("com.example.calculator");
    writeBundle(applications, QStringLiteral("Calc.app"), calculator);
    writeFile(system + QStringLiteral("/org.example.Both.desktop"), entry("Both"));
    writeFile(system + QStringLiteral("/viewer.desktop"), entry("Viewer"));
    // The same ID in both folders, so the user's entry overrides the system's.
    writeFile(user + QStringLiteral("/viewer.desktop"), entry("My Viewer"));
    installed->start();
    queue->runUntilIdle();

    // Reduces results to sorted paths, so the order in which each query returns them does not
    // matter. A result with no URL gives its path, and one with neither gives an empty string.
    const auto locations = [](const std::vector<platform::ApplicationCatalogQueryResult>& results) {
        std::vector<QString> paths;
        for (const platform::ApplicationCatalogQueryResult& result : results) {
            paths.push_back(result.url ? result.url->standardized().path() : result.path.value_or(QString()));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    // Groups the full result list by identifier; a result without one would fall under the empty
    // key.
    std::map<QString, std::vector<platform::ApplicationCatalogQueryResult>> whole;
    for (size_t index = 0; index < installed->resultCount(); ++index) {
        const platform::ApplicationCatalogQueryResult result = installed->result(index);
        whole[result.bundleIdentifier.value_or(QString())].push_back(result);
    }
    // Three identifiers are written, so a size of 3 also shows that no result lacks one.
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[QStringLiteral("org.example.Both")].size(), 3u);
    for (const auto& [identifier, results] : whole) {
        SCOPED_TRACE(identifier.toStdString());
        const auto found = installed->resultsWithBundleIdentifier(identifier);
        // The answer must be present for each identifier the full list holds.
        ASSERT_TRUE(found);
        EXPECT_EQ(locations(*found), locations(results));
        for (const platform::ApplicationCatalogQueryResult& result : *found) {
            EXPECT_EQ(result.bundleIdentifier, identifier);
        }
    }
    // An identifier that nothing carries gives an empty list that is present, not an absent
    // answer.
    EXPECT_EQ(installed->resultsWithBundleIdentifier(QStringLiteral("org.example.Absent")),
        std::optional(std::vector<platform::ApplicationCatalogQueryResult>{}));
}
