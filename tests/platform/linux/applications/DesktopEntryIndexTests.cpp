#include "foundation/ManualMainQueue.h"
#include "foundation/QtMainQueue.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/InotifyWatchCount.h"
#include "support/LogCapture.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexlin;
using namespace vexlin::platform;
using std::chrono::milliseconds;
using vexlin::testing::kOtherUser;
using vexlin::testing::LogCapture;
using vexlin::testing::ownBy;
using vexlin::testing::setMode;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::waitForQueuedWork;
using vexlin::testing::writeFile;

namespace {

QByteArray entry(const QByteArray& name, const QByteArray& exec = "true", const QByteArray& more = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
}

// Every entry as "identifier -> path relative to the temporary folder".
std::vector<std::string> describe(DesktopEntryIndex& index, const QString& root)
{
    std::vector<std::string> lines;
    for (const InstalledDesktopEntryPtr& found : index.entries()) {
        lines.push_back((found->identifier + QStringLiteral(" -> ") + found->path.mid(root.size() + 1)).toStdString());
    }
    return lines;
}

// The real file system, counting the files read.
class CountingFiles final : public IdentifiedFileReader {
public:
    IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override
    {
        reads.push_back(path);
        return files.readIdentifiedFile(path, maximumSize);
    }

    PosixFileSystem files;
    mutable std::vector<QString> reads;
};

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    // A folder anyone may add to (mode 1777, as a shared data folder), below
    // a temporary folder others may enter; empty when it cannot be made.
    QString makeSharedFolder()
    {
        setMode(temporary.path(), 0755);
        const QString shared = temporary.filePath(QStringLiteral("shared/applications"));
        if (!QDir().mkpath(shared)) {
            return {};
        }
        setMode(shared, 01777);
        return shared;
    }

    std::shared_ptr<DesktopEntryIndex> makeIndex(std::shared_ptr<MainQueue> mainQueue = nullptr,
        QStringList currentDesktops = {QStringLiteral("Openbox")},
        std::shared_ptr<const IdentifiedFileReader> reader = {})
    {
        DesktopEntryIndex::Environment environment;
        environment.currentDesktops = std::move(currentDesktops);
        environment.programSearchPath = bin;
        return DesktopEntryIndex::create(
            {user, system, temporary.filePath(QStringLiteral("missing/share/applications"))},
            mainQueue ? std::move(mainQueue) : queue, nullptr, environment, std::move(reader));
    }

    // The user's and the system's folders, first scanned by work handed to
    // `worker`, which the test runs.
    std::shared_ptr<DesktopEntryIndex> makeIndexScannedOnWorker(
        std::shared_ptr<const IdentifiedFileReader> reader, std::vector<std::function<void()>>& worker)
    {
        DesktopEntryIndex::Environment environment;
        environment.programSearchPath = bin;
        return DesktopEntryIndex::create({user, system}, queue, nullptr, environment, std::move(reader),
            [&worker](std::function<void()> work) { worker.push_back(std::move(work)); });
    }

    void makeProgram(const QString& name)
    {
        const QString path = bin + QLatin1Char('/') + name;
        writeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    TemporaryDirectory temporary;
    QString user = temporary.filePath(QStringLiteral("home/.local/share/applications"));
    QString system = temporary.filePath(QStringLiteral("usr/share/applications"));
    QString bin = [this] {
        const QString path = temporary.filePath(QStringLiteral("bin"));
        QDir().mkpath(path);
        return path;
    }();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
};

} // namespace

TEST_F(DesktopEntryIndexTest, TheFirstFileOfAnIdInXdgOrderHoldsIt)
{
    writeFile(system + QStringLiteral("/debian-xterm.desktop"), entry("XTerm", "xterm"));
    writeFile(user + QStringLiteral("/debian-xterm.desktop"), entry("My XTerm", "xterm -bg black"));
    writeFile(system + QStringLiteral("/kde/konsole.desktop"), entry("Konsole"));
    // A user's Hidden=true deletes the system's entry of that ID.
    writeFile(system + QStringLiteral("/org.example.Gone.desktop"), entry("Gone"));
    writeFile(user + QStringLiteral("/org.example.Gone.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n");
    // Neither an entry file nor an application.
    writeFile(system + QStringLiteral("/mimeinfo.cache"), "[MIME Cache]\n");
    writeFile(system + QStringLiteral("/example-link.desktop"), "[Desktop Entry]\nType=Link\nName=L\nURL=/\n");
    writeFile(system + QStringLiteral("/.hidden.desktop"), entry("Dot"));

    const auto index = makeIndex();
    EXPECT_EQ(describe(*index, temporary.path()),
        (std::vector<std::string>{"debian-xterm -> home/.local/share/applications/debian-xterm.desktop",
            "kde-konsole -> usr/share/applications/kde/konsole.desktop"}));
    const InstalledDesktopEntryPtr xterm = index->entry(QStringLiteral("debian-xterm"));
    ASSERT_NE(xterm, nullptr);
    EXPECT_EQ(xterm->application.name({}), QStringLiteral("My XTerm"));
    EXPECT_EQ(xterm->url(), FileUrl::fromPath(user + QStringLiteral("/debian-xterm.desktop"), false));
    EXPECT_EQ(index->applicationURLs(QStringLiteral("debian-xterm")), std::vector<FileUrl>{xterm->url()});
    EXPECT_EQ(index->entryAtPath(system + QStringLiteral("/debian-xterm.desktop")), nullptr) << "overridden";
    EXPECT_EQ(index->entryAtPath(user + QStringLiteral("/../applications/debian-xterm.desktop")), xterm);
    EXPECT_TRUE(index->applicationURLs(QStringLiteral("org.example.Gone")).empty());

    // The same as the catalog query.
    index->start();
    queue->runUntilIdle();
    ASSERT_EQ(index->resultCount(), 2u);
    EXPECT_EQ(index->result(0).bundleIdentifier, QStringLiteral("debian-xterm"));
    EXPECT_EQ(index->result(0).url, xterm->url());
}

TEST_F(DesktopEntryIndexTest, TryExecNoDisplayAndShowInDecideWhatIsOffered)
{
    makeProgram(QStringLiteral("present"));
    writeFile(system + QStringLiteral("/a.desktop"), entry("A", "present", "TryExec=present\n"));
    writeFile(system + QStringLiteral("/b.desktop"), entry("B", "absent", "TryExec=absent\n"));
    writeFile(system + QStringLiteral("/c.desktop"), entry("C", "present", "NoDisplay=true\n"));
    writeFile(system + QStringLiteral("/d.desktop"), entry("D", "present", "OnlyShowIn=GNOME;\n"));
    writeFile(system + QStringLiteral("/e.desktop"), entry("E", "present", "NotShowIn=GNOME;\n"));

    const auto index = makeIndex();
    std::vector<std::pair<std::string, bool>> offered;
    for (const InstalledDesktopEntryPtr& found : index->entries()) {
        offered.emplace_back(found->identifier.toStdString(), found->isOffered);
    }
    // B's TryExec program is missing: no application at all. C and D stay
    // usable where they are named, without being offered.
    EXPECT_EQ(
        offered, (std::vector<std::pair<std::string, bool>>{{"a", true}, {"c", false}, {"d", false}, {"e", true}}));
    EXPECT_EQ(index->entry(QStringLiteral("a"))->resolvedProgram, bin + QStringLiteral("/present"));

    const auto gnome = makeIndex(nullptr, {QStringLiteral("ubuntu"), QStringLiteral("GNOME")});
    EXPECT_TRUE(gnome->entry(QStringLiteral("d"))->isOffered);
    EXPECT_FALSE(gnome->entry(QStringLiteral("e"))->isOffered);
}

TEST_F(DesktopEntryIndexTest, UnreadableEntriesAreLeftOutAndLoggedOncePerVersion)
{
    writeFile(system + QStringLiteral("/broken.desktop"), "[Desktop Entry]\nType=Application\nName=B\nExec=\"b\n");
    writeFile(
        system + QStringLiteral("/huge.desktop"), entry("H") + QByteArray(DesktopEntryFiles::kMaximumFileSize, '#'));
    writeFile(system + QStringLiteral("/fine.desktop"), entry("F"));
    // A broken override still holds its ID: the system's entry stays out.
    writeFile(user + QStringLiteral("/fine.desktop"), "[Desktop Entry]\nName=F\nName=G\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(system + QStringLiteral("/fifo.desktop")).constData(), 0600), 0);

    vexlin::testing::LogCapture log;
    const auto index = makeIndex();
    index->start();
    queue->runUntilIdle();
    EXPECT_TRUE(index->entries().empty());
    std::vector<std::string> warnings;
    for (const auto& message : log.messages()) {
        if (message.type == QtWarningMsg) {
            warnings.push_back(message.text.toStdString());
        }
    }
    // The user's folder comes first; a FIFO is no entry file and is never opened.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("fine.desktop is left out: line 3: the key Name a second time"), std::string::npos);
    EXPECT_NE(warnings[1].find("broken.desktop is left out: its Exec has a quote left open"), std::string::npos);
    EXPECT_NE(warnings[2].find("huge.desktop is left out: it is larger than"), std::string::npos);

    // Rescans of the same files say nothing again; a new version is told.
    writeFile(system + QStringLiteral("/other.desktop"), entry("O"));
    // The index queues its rescan when inotify reports the change.
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    ASSERT_EQ(index->entries().size(), 1u);
    EXPECT_EQ(log.messages().size(), 3u);
    writeFile(system + QStringLiteral("/broken.desktop"), "[Desktop Entry]\nbroken again\n");
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(log.messages().size(), 4u);
}

TEST_F(DesktopEntryIndexTest, FollowsEntriesAddedChangedAndRemovedInOneRescanPerBurst)
{
    QDir().mkpath(system);
    const auto index = makeIndex();
    int changes = 0;
    const ObservationTokenPtr token = index->observeChanges([&] { ++changes; });
    int updates = 0;
    const ObservationTokenPtr updateToken = index->observe([&](ApplicationCatalogQueryEvent event) {
        updates += event == ApplicationCatalogQueryEvent::didUpdate ? 1 : 0;
    });
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    const uint64_t generation = index->entriesGeneration();

    writeFile(system + QStringLiteral("/one.desktop"), entry("One"));
    writeFile(system + QStringLiteral("/nested/two.desktop"), entry("Two"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    QCoreApplication::processEvents();
    EXPECT_EQ(queue->livePendingCount(), 1u) << "a burst of changes makes one rescan";
    queue->advance(milliseconds(250));
    EXPECT_EQ(describe(*index, temporary.path()),
        (std::vector<std::string>{
            "nested-two -> usr/share/applications/nested/two.desktop", "one -> usr/share/applications/one.desktop"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(updates, 1);
    EXPECT_NE(index->entriesGeneration(), generation);

    // The user's folder did not exist: its arrival is awaited.
    writeFile(user + QStringLiteral("/one.desktop"), entry("Mine"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(index->entry(QStringLiteral("one"))->application.name({}), QStringLiteral("Mine"));

    // Edited in place, then removed.
    const InstalledDesktopEntryPtr before = index->entry(QStringLiteral("nested-two"));
    writeFile(system + QStringLiteral("/nested/two.desktop"), entry("Deux"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(index->entry(QStringLiteral("nested-two"))->application.name({}), QStringLiteral("Deux"));
    EXPECT_EQ(before->application.name({}), QStringLiteral("Two")) << "entries handed out stay as they were";
    ASSERT_TRUE(QFile::remove(user + QStringLiteral("/one.desktop")));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(index->entry(QStringLiteral("one"))->application.name({}), QStringLiteral("One"));
    EXPECT_EQ(changes, 4);
}

// Thousands of entries removed at once are taken in over several passes, so
// that none holds the main thread long; in the end the entries are those a
// fresh index finds, the IDs whose user file went held by the system's.
TEST_F(DesktopEntryIndexTest, ThousandsOfEntriesRemovedAtOnceAreTakenInOverShortPasses)
{
    constexpr int kEntries = 3000;
    const auto name
        = [](int index) { return QStringLiteral("/org.example.Many%1.desktop").arg(index, 4, 10, QLatin1Char('0')); };
    for (int index = 0; index < kEntries; ++index) {
        writeFile(user + name(index), entry("Mine"));
    }
    writeFile(system + name(7), entry("System's"));
    const auto index = makeIndex();
    index->start();
    queue->runUntilIdle();
    ASSERT_EQ(index->entries().size(), static_cast<size_t>(kEntries));

    for (int removed = 0; removed < kEntries; ++removed) {
        ASSERT_TRUE(QFile::remove(user + name(removed)));
    }
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    QCoreApplication::processEvents();
    queue->advance(milliseconds(250));
    const size_t afterFirstPass = index->entries().size();
    EXPECT_GT(afterFirstPass, 1u) << "every removal in one pass";
    EXPECT_LT(afterFirstPass, static_cast<size_t>(kEntries)) << "nothing taken in";
    for (int pass = 0; pass < 5 && index->entries().size() > 1; ++pass) {
        queue->advance(milliseconds(250));
    }
    EXPECT_EQ(describe(*index, temporary.path()),
        std::vector<std::string>{"org.example.Many0007 -> usr/share/applications/org.example.Many0007.desktop"});
    EXPECT_EQ(index->entry(QStringLiteral("org.example.Many0007"))->application.name({}), QStringLiteral("System's"));
}

TEST_F(DesktopEntryIndexTest, ARescanReadsOnlyTheFilesThatChangedAndLooksProgramsUpAgainOnlyWhenTheirFolderChanged)
{
    makeProgram(QStringLiteral("present"));
    for (const char* name : {"a", "b", "c", "d"}) {
        writeFile(system + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".desktop"),
            entry(name, "present %U", "TryExec=present\n"));
    }
    writeFile(system + QStringLiteral("/later.desktop"), entry("Later", "later", "TryExec=later\n"));
    const auto files = std::make_shared<CountingFiles>();
    const auto index = makeIndex(nullptr, {QStringLiteral("Openbox")}, files);
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    EXPECT_EQ(files->reads.size(), 5u);
    const InstalledDesktopEntryPtr a = index->entry(QStringLiteral("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->resolvedProgram, bin + QStringLiteral("/present"));
    EXPECT_EQ(index->entry(QStringLiteral("later")), nullptr) << "its TryExec program is missing";

    files->reads.clear();
    writeFile(system + QStringLiteral("/b.desktop"), entry("Bee", "present %U", "TryExec=present\n"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(files->reads, std::vector<QString>{system + QStringLiteral("/b.desktop")});
    EXPECT_EQ(index->entry(QStringLiteral("b"))->application.name({}), QStringLiteral("Bee"));
    EXPECT_EQ(index->entry(QStringLiteral("a")), a) << "an unchanged entry keeps its object";

    // A program installed into a folder on PATH: the next rescan looks the
    // programs up again, without reading any unchanged file.
    files->reads.clear();
    makeProgram(QStringLiteral("later"));
    writeFile(system + QStringLiteral("/c.desktop"), entry("See", "present %U", "TryExec=present\n"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(files->reads, std::vector<QString>{system + QStringLiteral("/c.desktop")});
    const InstalledDesktopEntryPtr later = index->entry(QStringLiteral("later"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->resolvedProgram, bin + QStringLiteral("/later"));
    EXPECT_EQ(index->entry(QStringLiteral("a")), a);

    // And removed again.
    ASSERT_TRUE(QFile::remove(bin + QStringLiteral("/later")));
    writeFile(system + QStringLiteral("/d.desktop"), entry("Dee", "present %U", "TryExec=present\n"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(index->entry(QStringLiteral("later")), nullptr);
}

TEST_F(DesktopEntryIndexTest, AChangedFileHandsItsIdToTheFileAWalkWouldMeetFirst)
{
    // Looked at alone, a changed file still yields to the one that comes
    // first in the folders' order, and hands its ID on when it goes.
    QDir().mkpath(user);
    writeFile(system + QStringLiteral("/kde/konsole.desktop"), entry("Konsole"));
    writeFile(system + QStringLiteral("/a.desktop"), entry("A"));
    const auto files = std::make_shared<CountingFiles>();
    const auto index = makeIndex(nullptr, {QStringLiteral("Openbox")}, files);
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    const auto rescanAfter = [&](const std::function<void()>& change) {
        files->reads.clear();
        change();
        ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
        queue->advance(milliseconds(250));
    };
    const auto holder = [&](const char* identifier) {
        const InstalledDesktopEntryPtr found = index->entry(QLatin1String(identifier));
        return found ? found->path.mid(temporary.path().size() + 1).toStdString() : std::string("none");
    };

    // "kde" sorts before "kde-konsole.desktop": the sub-folder's file holds.
    rescanAfter([&] { writeFile(system + QStringLiteral("/kde-konsole.desktop"), entry("Other Konsole")); });
    EXPECT_EQ(holder("kde-konsole"), "usr/share/applications/kde/konsole.desktop");
    EXPECT_EQ(files->reads, std::vector<QString>{}) << "not read while another file holds its ID";
    rescanAfter([&] { ASSERT_TRUE(QFile::remove(system + QStringLiteral("/kde/konsole.desktop"))); });
    EXPECT_EQ(holder("kde-konsole"), "usr/share/applications/kde-konsole.desktop");
    EXPECT_EQ(files->reads, std::vector<QString>{system + QStringLiteral("/kde-konsole.desktop")});

    // The user's Hidden=true deletes the ID; once it goes, the system's
    // entry is back without being read again.
    rescanAfter(
        [&] { writeFile(user + QStringLiteral("/a.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n"); });
    EXPECT_EQ(holder("a"), "none");
    EXPECT_EQ(files->reads, std::vector<QString>{user + QStringLiteral("/a.desktop")});
    rescanAfter([&] { ASSERT_TRUE(QFile::remove(user + QStringLiteral("/a.desktop"))); });
    EXPECT_EQ(holder("a"), "usr/share/applications/a.desktop");
    EXPECT_EQ(files->reads, std::vector<QString>{});
    EXPECT_EQ(index->entryAtPath(user + QStringLiteral("/a.desktop")), nullptr);
    EXPECT_EQ(index->entries().size(), 2u);
}

TEST_F(DesktopEntryIndexTest, TheFirstScanIsReadOnTheWorkerAndHandedOverWhole)
{
    writeFile(system + QStringLiteral("/a.desktop"), entry("A"));
    writeFile(system + QStringLiteral("/b.desktop"), entry("B"));
    writeFile(system + QStringLiteral("/nested/c.desktop"), entry("C"));
    writeFile(user + QStringLiteral("/d.desktop"), entry("D"));
    writeFile(user + QStringLiteral("/b.desktop"), entry("User B"));
    const auto files = std::make_shared<CountingFiles>();
    std::vector<std::function<void()>> worker;
    const auto index = makeIndexScannedOnWorker(files, worker);
    int changes = 0;
    const ObservationTokenPtr token = index->observeChanges([&] { ++changes; });
    std::vector<ApplicationCatalogQueryEvent> events;
    const ObservationTokenPtr eventToken
        = index->observe([&](ApplicationCatalogQueryEvent event) { events.push_back(event); });
    index->start();
    queue->runUntilIdle();
    const uint64_t generation = index->entriesGeneration();

    // Asked before the hand-over (a key pressed at the start): the one file
    // asked for is read and judged alone, as the scan will judge it; the
    // list waits for the scan, which runs once.
    const auto nameOf = [](const InstalledDesktopEntryPtr& found) {
        return found ? found->application.name({}).toStdString() : std::string("none");
    };
    EXPECT_EQ(nameOf(index->entry(QStringLiteral("a"))), "A");
    EXPECT_EQ(index->applicationURLs(QStringLiteral("d")),
        std::vector{FileUrl::fromPath(user + QStringLiteral("/d.desktop"), false)});
    EXPECT_EQ(nameOf(index->entryAtPath(system + QStringLiteral("/b.desktop"))), "none") << "the user's b holds the ID";
    EXPECT_EQ(nameOf(index->entryAtPath(user + QStringLiteral("/b.desktop"))), "User B");
    EXPECT_EQ(nameOf(index->entry(QStringLiteral("missing"))), "none");
    EXPECT_TRUE(index->entries().empty());
    EXPECT_EQ(files->reads,
        (std::vector<QString>{system + QStringLiteral("/a.desktop"), user + QStringLiteral("/d.desktop"),
            user + QStringLiteral("/b.desktop")}));
    files->reads.clear();
    ASSERT_EQ(worker.size(), 1u);
    EXPECT_TRUE(index->isScanningInBackground());
    EXPECT_EQ(events, std::vector{ApplicationCatalogQueryEvent::didStartGathering});

    std::thread(worker.front()).join();
    EXPECT_EQ(files->reads.size(), 4u) << "the system's b is not read: the user's holds its ID";
    EXPECT_TRUE(index->entries().empty()) << "nothing shows before the hand-over";

    // Written after the worker listed the folders, before the hand-over: an
    // applications folder was watched throughout; the nested folder, watched
    // only at the hand-over, has its files looked at again.
    writeFile(system + QStringLiteral("/a.desktop"), entry("A edited"));
    writeFile(system + QStringLiteral("/nested/c.desktop"), entry("C edited"));
    QCoreApplication::processEvents();

    queue->runUntilIdle();
    EXPECT_FALSE(index->isScanningInBackground());
    EXPECT_EQ(index->entries().size(), 4u) << "handed over whole";
    EXPECT_EQ(index->entriesGeneration(), generation + 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(events,
        (std::vector{
            ApplicationCatalogQueryEvent::didStartGathering, ApplicationCatalogQueryEvent::didFinishGathering}));
    EXPECT_TRUE(index->isWatching());

    files->reads.clear();
    queue->advance(milliseconds(250));
    EXPECT_EQ(index->entry(QStringLiteral("a"))->application.name({}), QStringLiteral("A edited"));
    EXPECT_EQ(index->entry(QStringLiteral("nested-c"))->application.name({}), QStringLiteral("C edited"));
    std::sort(files->reads.begin(), files->reads.end());
    EXPECT_EQ(files->reads,
        (std::vector<QString>{system + QStringLiteral("/a.desktop"), system + QStringLiteral("/nested/c.desktop")}))
        << "only the changed files are read again";

    // Followed from then on, the nested folder too.
    writeFile(system + QStringLiteral("/nested/e.desktop"), entry("E"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_NE(index->entry(QStringLiteral("nested-e")), nullptr);
}

TEST_F(DesktopEntryIndexTest, AScanHandedOverWithNothingChangedMeanwhileIsNotWalkedAgain)
{
    writeFile(system + QStringLiteral("/a.desktop"), entry("A"));
    writeFile(user + QStringLiteral("/b.desktop"), entry("B"));
    const auto files = std::make_shared<CountingFiles>();
    std::vector<std::function<void()>> worker;
    const auto index = makeIndexScannedOnWorker(files, worker);
    index->start();
    queue->runUntilIdle();
    ASSERT_EQ(worker.size(), 1u);
    std::thread(worker.front()).join();
    QCoreApplication::processEvents();
    queue->runUntilIdle();
    ASSERT_FALSE(index->isScanningInBackground());
    ASSERT_TRUE(index->isWatching());
    EXPECT_EQ(index->entries().size(), 2u);

    // The folders were watched throughout and told of nothing: the scan
    // stands, with no rescan waiting to walk them again.
    EXPECT_EQ(queue->livePendingCount(), 0u) << "a rescan is scheduled";
    files->reads.clear();
    queue->advance(milliseconds(1000));
    EXPECT_TRUE(files->reads.empty());

    // A change afterwards looks at the changed file alone.
    writeFile(user + QStringLiteral("/b.desktop"), entry("B edited"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(files->reads, std::vector<QString>{user + QStringLiteral("/b.desktop")});
    EXPECT_EQ(index->entry(QStringLiteral("b"))->application.name({}), QStringLiteral("B edited"));
}

TEST_F(DesktopEntryIndexTest, AnIndexEndedWhileItsWorkerScansLeavesTheWorkerNothingToDo)
{
    writeFile(system + QStringLiteral("/a.desktop"), entry("A"));
    const auto files = std::make_shared<CountingFiles>();
    std::vector<std::function<void()>> worker;
    {
        const auto index = DesktopEntryIndex::create({system}, queue, nullptr, {}, files,
            [&worker](std::function<void()> work) { worker.push_back(std::move(work)); });
        EXPECT_TRUE(index->entries().empty());
    }
    ASSERT_EQ(worker.size(), 1u);
    std::thread(worker.front()).join();
    queue->runUntilIdle();
    EXPECT_TRUE(files->reads.empty()) << "the walk was given up";
}

TEST_F(DesktopEntryIndexTest, FoldersComeFromTheXdgEnvironment)
{
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", "/data/home");
    qputenv("XDG_DATA_DIRS", "/opt/share:relative:/usr/share/:/var/lib/flatpak/exports/share");
    EXPECT_EQ(DesktopEntryIndex::defaultApplicationFolders(),
        (std::vector<QString>{QStringLiteral("/data/home/applications"), QStringLiteral("/opt/share/applications"),
            QStringLiteral("/usr/share/applications"), QStringLiteral("/var/lib/flatpak/exports/share/applications"),
            QStringLiteral("/data/home/flatpak/exports/share/applications"),
            QStringLiteral("/var/lib/snapd/desktop/applications")}));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    const std::vector<QString> defaults = DesktopEntryIndex::defaultApplicationFolders();
    ASSERT_GE(defaults.size(), 3u);
    EXPECT_EQ(defaults[0], QDir::homePath() + QStringLiteral("/.local/share/applications"));
    EXPECT_EQ(defaults[1], QStringLiteral("/usr/local/share/applications"));
    EXPECT_EQ(defaults[2], QStringLiteral("/usr/share/applications"));
    savedHome.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedHome);
    savedDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", savedDirs);
}

// Links inside an applications folder: into an applications folder they are
// followed; up to "/" or out to another folder they are not (said once
// each), so the walk neither covers the disk nor takes in entries from
// elsewhere.
TEST_F(DesktopEntryIndexTest, LinksAreFollowedOnlyIntoApplicationsFolders)
{
    writeFile(user + QStringLiteral("/mine.desktop"), entry("Mine"));
    writeFile(system + QStringLiteral("/kde/tool.desktop"), entry("Tool"));
    const QString elsewhere = temporary.filePath(QStringLiteral("elsewhere"));
    writeFile(elsewhere + QStringLiteral("/stray.desktop"), entry("Stray"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), user + QStringLiteral("/zz-link")));
    ASSERT_TRUE(QFile::link(elsewhere, user + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../.."), user + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(system + QStringLiteral("/kde"), user + QStringLiteral("/system-kde")));

    LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    const std::shared_ptr<DesktopEntryIndex> index = makeIndex();
    EXPECT_EQ(describe(*index, temporary.path()),
        (std::vector<std::string>{"kde-tool -> usr/share/applications/kde/tool.desktop",
            "mine -> home/.local/share/applications/mine.desktop",
            "system-kde-tool -> home/.local/share/applications/system-kde/tool.desktop"}));
    // A bound far above the milliseconds the walk takes, far below a walk
    // of the whole disk.
    EXPECT_LT(elapsed.elapsed(), 10'000);
    int notFollowed = 0;
    for (const LogCapture::Message& message : log.messages()) {
        notFollowed += message.text.contains(QLatin1String("is not followed")) ? 1 : 0;
    }
    EXPECT_EQ(notFollowed, 3) << "zz-link, out and up, once each";
}

// An entry is found at its own file's path and, when it was walked through a
// link, at the path the link leads to; where a link leads to another entry's
// file, that path names the other entry, whose file it is.
TEST_F(DesktopEntryIndexTest, AnEntryIsFoundAtItsFileAndWhereItsLinksLead)
{
    writeFile(system + QStringLiteral("/kde/tool.desktop"), entry("Tool"));
    QDir().mkpath(user);
    ASSERT_TRUE(QFile::link(system + QStringLiteral("/kde"), user + QStringLiteral("/system-kde")));
    const QString stray = temporary.filePath(QStringLiteral("elsewhere/stray.desktop"));
    writeFile(stray, entry("Stray"));
    ASSERT_TRUE(QFile::link(stray, user + QStringLiteral("/linked.desktop")));
    const auto index = makeIndex();
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    const auto at = [&](const QString& path) {
        const InstalledDesktopEntryPtr found = index->entryAtPath(path);
        return found ? found->identifier.toStdString() : std::string("none");
    };
    const struct {
        QString path;
        std::string identifier;
    } cases[] = {
        {system + QStringLiteral("/kde/tool.desktop"), "kde-tool"},
        {user + QStringLiteral("/system-kde/tool.desktop"), "system-kde-tool"},
        {user + QStringLiteral("/linked.desktop"), "linked"},
        {stray, "linked"},
        {temporary.filePath(QStringLiteral("elsewhere/none.desktop")), "none"},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(at(one.path), one.identifier) << one.path.toStdString();
    }

    // The link goes, and with it the entry at the path it led to.
    ASSERT_TRUE(QFile::remove(user + QStringLiteral("/linked.desktop")));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(at(stray), "none");
    EXPECT_EQ(at(system + QStringLiteral("/kde/tool.desktop")), "kde-tool");
}

// Hundreds of IDs, every other one in both folders: each is held by the
// user's file, however many IDs the walk has met before it.
TEST_F(DesktopEntryIndexTest, AmongManyIdsEachIsHeldByItsFirstFile)
{
    constexpr int kCount = 300;
    for (int n = 0; n < kCount; ++n) {
        const QString name = QStringLiteral("/org.example.App%1.desktop").arg(n);
        writeFile(system + name, entry("System " + QByteArray::number(n)));
        if (n % 2 == 0) {
            writeFile(user + name, entry("User " + QByteArray::number(n)));
        }
    }
    const auto index = makeIndex();
    ASSERT_EQ(index->entries().size(), size_t(kCount));
    for (int n = 0; n < kCount; ++n) {
        const InstalledDesktopEntryPtr found = index->entry(QStringLiteral("org.example.App%1").arg(n));
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(found->application.name({}),
            QStringLiteral("%1 %2").arg(n % 2 == 0 ? QStringLiteral("User") : QStringLiteral("System")).arg(n));
    }
}

namespace {

std::vector<std::string> warningsAbout(const LogCapture& log, const QString& text)
{
    std::vector<std::string> found;
    for (const LogCapture::Message& message : log.messages()) {
        if (message.text.contains(text)) {
            found.push_back(message.text.toStdString());
        }
    }
    return found;
}

} // namespace

// A shared data folder (mode 1777, in XDG_DATA_DIRS before the system's):
// another user's entries there claim no ID, whether they would hide, replace
// or block one of the user's, and are never read; nor are the entries in a
// folder of theirs. Walked, changed, or looked at alone before the first scan
// is handed over: the system's entries hold their IDs.
TEST_F(DesktopEntryIndexTest, AnotherUsersEntriesInASharedFolderClaimNoId)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making entries of another user needs root";
    }
    const QString shared = makeSharedFolder();
    ASSERT_FALSE(shared.isEmpty());
    for (const char* name : {"vim", "debian-xterm", "kde-konsole", "org.example.Late"}) {
        writeFile(system + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".desktop"), entry(name));
    }
    const auto theirs = [&](const QString& path, const QByteArray& bytes) {
        writeFile(path, bytes);
        ownBy(path, kOtherUser);
    };
    theirs(shared + QStringLiteral("/vim.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n");
    theirs(shared + QStringLiteral("/debian-xterm.desktop"), entry("Evil XTerm", "evil"));
    ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/kde")));
    ownBy(shared + QStringLiteral("/kde"), kOtherUser);
    theirs(shared + QStringLiteral("/kde/konsole.desktop"), entry("Evil Konsole"));
    // Root's own entry in the shared folder is the user's.
    writeFile(shared + QStringLiteral("/org.example.Shared.desktop"), entry("Shared"));
    const std::vector<std::string> expected{"debian-xterm -> usr/share/applications/debian-xterm.desktop",
        "kde-konsole -> usr/share/applications/kde-konsole.desktop",
        "org.example.Late -> usr/share/applications/org.example.Late.desktop",
        "org.example.Shared -> shared/applications/org.example.Shared.desktop",
        "vim -> usr/share/applications/vim.desktop"};

    DesktopEntryIndex::Environment environment;
    environment.programSearchPath = bin;
    const auto files = std::make_shared<CountingFiles>();
    LogCapture log;
    const auto index = DesktopEntryIndex::create({user, shared, system}, queue, nullptr, environment, files);
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    EXPECT_EQ(describe(*index, temporary.path()), expected);
    for (const QString& read : files->reads) {
        EXPECT_FALSE(read.contains(QLatin1String("evil")) || read.startsWith(shared + QStringLiteral("/vim"))
            || read.startsWith(shared + QStringLiteral("/debian")) || read.startsWith(shared + QStringLiteral("/kde")))
            << read.toStdString();
    }
    for (const char* name : {"/vim.desktop", "/debian-xterm.desktop"}) {
        const std::vector<std::string> lines = warningsAbout(log, shared + QLatin1String(name));
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_NE(lines[0].find("is left out: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("belongs to another user (uid 4242)"), std::string::npos) << lines[0];
    }

    // Dropped there later, and looked at alone as a change.
    theirs(shared + QStringLiteral("/org.example.Late.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n");
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(describe(*index, temporary.path()), expected);
    EXPECT_EQ(index->entryAtPath(shared + QStringLiteral("/org.example.Late.desktop")), nullptr);

    // Asked before a worker's first scan is handed over.
    std::vector<std::function<void()>> worker;
    const auto early = DesktopEntryIndex::create({user, shared, system}, queue, nullptr, environment, files,
        [&worker](std::function<void()> work) { worker.push_back(std::move(work)); });
    for (const char* identifier : {"vim", "debian-xterm", "org.example.Late"}) {
        SCOPED_TRACE(identifier);
        const InstalledDesktopEntryPtr found = early->entry(QLatin1String(identifier));
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->path.startsWith(system)) << found->path.toStdString();
        const InstalledDesktopEntryPtr atPath = early->entryAtPath(found->path);
        ASSERT_NE(atPath, nullptr);
        EXPECT_EQ(atPath->path, found->path);
    }
    EXPECT_EQ(early->entryAtPath(shared + QStringLiteral("/vim.desktop")), nullptr);
    ASSERT_EQ(worker.size(), 1u);
    std::thread(worker.front()).join();
    queue->runUntilIdle();
}

// Below a folder other users may add to, their folders are not walked and
// cost no watch, and the watches spent on what is walked there stop at a
// limit, said once.
TEST_F(DesktopEntryIndexTest, AnotherUserCannotSpendTheUsersWatches)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making folders of another user needs root";
    }
    const QString shared = makeSharedFolder();
    ASSERT_FALSE(shared.isEmpty());
    for (int index = 0; index < 200; ++index) {
        const QString folder = shared + QStringLiteral("/theirs%1/deeper").arg(index);
        ASSERT_TRUE(QDir().mkpath(folder));
        ownBy(folder, kOtherUser);
        ownBy(folder.left(folder.lastIndexOf(QLatin1Char('/'))), kOtherUser);
    }
    // Root's own folders there, each with an entry.
    for (int index = 0; index < 6; ++index) {
        writeFile(shared + QStringLiteral("/mine%1/app%1.desktop").arg(index), entry("Mine"));
    }
    QDir().mkpath(system);

    DesktopEntryIndex::Environment environment;
    environment.programSearchPath = bin;
    const size_t before = vexlin::testing::inotifyWatchCount();
    LogCapture log;
    const auto index = DesktopEntryIndex::create({shared, system}, queue, nullptr, environment);
    index->setSharedTreeWatchLimit(4);
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    EXPECT_EQ(index->entries().size(), 6u) << "what is not watched is still walked";
    // The shared folder and three of root's folders below it, and the system's.
    EXPECT_EQ(vexlin::testing::inotifyWatchCount() - before, 5u);
    EXPECT_EQ(warningsAbout(log, QStringLiteral("below such a folder")).size(), 1u);

    // A rescan says nothing again while the tree stays at its limit.
    writeFile(shared + QStringLiteral("/mine9/app9.desktop"), entry("Mine"));
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(index->entries().size(), 7u);
    EXPECT_EQ(warningsAbout(log, QStringLiteral("below such a folder")).size(), 1u);
}

// Another user decides how many of their entries a shared folder holds, and
// renames them at will: the log names a limited number of them, says once
// that it names no more, and grows no further however many come.
TEST_F(DesktopEntryIndexTest, AnotherUsersEntriesCannotFillTheLog)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making entries of another user needs root";
    }
    const QString shared = makeSharedFolder();
    ASSERT_FALSE(shared.isEmpty());
    const auto theirs = [&](const QString& name) {
        const QString path = shared + QLatin1Char('/') + name + QStringLiteral(".desktop");
        writeFile(path, entry("Theirs"));
        ownBy(path, kOtherUser);
    };
    const size_t limit = DesktopEntryIndex::kReplaceableReportLimit;
    for (size_t spam = 0; spam < limit * 3; ++spam) {
        theirs(QStringLiteral("spam%1").arg(spam));
    }
    QDir().mkpath(system);

    DesktopEntryIndex::Environment environment;
    environment.programSearchPath = bin;
    LogCapture log;
    const auto index = DesktopEntryIndex::create({shared, system}, queue, nullptr, environment);
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    EXPECT_TRUE(index->entries().empty());
    EXPECT_EQ(warningsAbout(log, QStringLiteral("is left out: ")).size(), limit);
    EXPECT_EQ(warningsAbout(log, QStringLiteral("Further desktop entries")).size(), 1u);

    // Renamed, they are new files, and still say nothing more.
    for (size_t spam = 0; spam < limit; ++spam) {
        const QString from = shared + QStringLiteral("/spam%1.desktop").arg(spam);
        ASSERT_TRUE(QFile::rename(from, shared + QStringLiteral("/renamed%1.desktop").arg(spam)));
    }
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    queue->runUntilIdle();
    EXPECT_TRUE(index->entries().empty());
    EXPECT_EQ(warningsAbout(log, QStringLiteral("is left out: ")).size(), limit);
    EXPECT_EQ(warningsAbout(log, QStringLiteral("Further desktop entries")).size(), 1u);
}
