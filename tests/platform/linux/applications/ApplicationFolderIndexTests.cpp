/*
 * Tests an index that scans configured application folders for bundles and reads each bundle's
 * identifier from Contents/Info.plist. It answers both ordered result listings and lookups by
 * identifier. Most tests run the index on a ManualMainQueue: start() and file changes only post
 * work, and queue->runUntilIdle() or queue->advance() runs the gather and any delayed rescan. The
 * live tests instead use a QtMainQueue and wait on the real event loop for query events. The
 * fixture owns a fake mount table, which changeMounts rewrites and pushes through a
 * MountTableWatcher shared with every index, so volume changes happen on demand. The bundle-watch
 * tests check three things: a per-bundle change count moves exactly when something a fingerprint
 * reads changes, some bundles are never covered, and anything that could hide changes uncovers
 * every bundle until the next scan.
 */
#include "foundation/ManualMainQueue.h"
#include "foundation/QtMainQueue.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/files/MountTableWatcher.h"
#include "support/BundleFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/InotifyWatchCount.h"
#include "support/LogCapture.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

using namespace vexlin;
using namespace vexlin::platform;
using std::chrono::milliseconds;
using vexlin::testing::BundleSpec;
using vexlin::testing::kOtherUser;
using vexlin::testing::ownBy;
using vexlin::testing::setMode;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::waitForQueuedWork;
using vexlin::testing::writeBundle;
using vexlin::testing::writeFile;
using vexlin::testing::writePropertyList;

namespace {

// Fills in only the identifier and leaves every other BundleSpec field at its default, so
// writeBundle makes the smallest bundle that still reports an identifier.
BundleSpec withIdentifier(const char* identifier)
{
    BundleSpec spec;
    spec.bundleIdentifier = QString::fromUtf8(identifier);
    return spec;
}

// ASSERT_TRUE inside a void helper only returns from the helper; the calling test keeps running
// with the failure recorded.
void makeFolder(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

// Makes a symbolic link at `link` pointing to `target`; a relative target such as ".." is resolved
// from the link's own folder, not from the working directory.
void makeLink(const QString& target, const QString& link)
{
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// Every result as "path -> identifier", in result order.
std::vector<std::string> describe(const ApplicationCatalogQuery& query)
{
    std::vector<std::string> lines;
    // A missing path prints as "?" and a missing identifier as "(none)", so a bundle without a
    // usable Info.plist still yields a line, e.g. "/x/Sub.app -> (none)".
    for (size_t index = 0; index < query.resultCount(); ++index) {
        const ApplicationCatalogQueryResult result = query.result(index);
        lines.push_back((result.path.value_or(QStringLiteral("?")) + QStringLiteral(" -> ")
            + result.bundleIdentifier.value_or(QStringLiteral("(none)")))
                            .toStdString());
    }
    return lines;
}

// Counts one event of a query.
struct EventCounter {
    // The observer captures `this`, so a counter must stay where it was built and outlive the
    // query events it counts; `token` keeps the observation for the counter's lifetime.
    EventCounter(ApplicationCatalogQuery& query, ApplicationCatalogQueryEvent counted)
        : token(query.observe([this, counted](ApplicationCatalogQueryEvent event) {
            if (event == counted) {
                ++count;
            }
        }))
    {
    }
    ObservationTokenPtr token;
    int count = 0;
};

class ApplicationFolderIndexTest : public ::testing::Test {
protected:
    // With no queue given, the fixture's manual queue is used, so nothing the index posts runs
    // until the test drives `queue`. Every index shares the fixture's mount watcher.
    std::shared_ptr<ApplicationFolderIndex> makeIndex(
        std::vector<QString> folders, std::shared_ptr<MainQueue> mainQueue = nullptr)
    {
        return ApplicationFolderIndex::create(
            std::move(folders), mainQueue ? std::move(mainQueue) : queue, nullptr, mounts);
    }

    // A volume mounted or unmounted, as the mount table tells it.
    void changeMounts(bool mount)
    {
        // mountIds counts the volumes currently mounted. The table is rebuilt from scratch: the
        // root line plus one /media/Volume line per counted volume, with mount IDs 40, 41, and so
        // on. After two mounts, the file holds three lines with IDs 21, 40 and 41.
        mountIds += mount ? 1 : -1;
        QByteArray table = "21 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n";
        for (int id = 0; id < mountIds; ++id) {
            table += QByteArray::number(40 + id) + " 21 8:17 / /media/Volume rw - vfat /dev/sdb1 rw\n";
        }
        writeFile(mountTable, table);
        // The rewrite alone is noticed by nothing; checkForChanges rereads the file and reports
        // the difference to the watcher's observers, which is how the index learns of it.
        mounts->checkForChanges();
    }

    TemporaryDirectory temporary;
    // Not created here. Tests that need it empty call makeFolder; the others let writeBundle
    // create it.
    QString root = temporary.filePath(QStringLiteral("Applications"));
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Members initialize in declaration order, so this lambda writes the file before `mounts`,
    // declared next, is built from its path.
    QString mountTable = [this] {
        const QString path = temporary.filePath(QStringLiteral("mountinfo"));
        writeFile(path, "21 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n");
        return path;
    }();
    std::shared_ptr<MountTableWatcher> mounts = std::make_shared<MountTableWatcher>(mountTable);
    // The catalog monitor has the mount table followed.
    ObservationTokenPtr mountsFollowed = mounts->observeChanges([](VolumeChange) {});
    // Starts at zero to match the one-line table written above.
    int mountIds = 0;
};

TEST_F(ApplicationFolderIndexTest, FindsBundlesInNestedFoldersAndNothingElse)
{
    // A second application folder holding a bundle with the same identifier as one in root, so
    // lookups must return both.
    const QString other = temporary.filePath(QStringLiteral("Other Applications"));
    const FileUrl mail = writeBundle(root, QStringLiteral("Mail.app"), withIdentifier("com.example.mail"));
    const FileUrl otherMail = writeBundle(other, QStringLiteral("Mail.app"), withIdentifier("com.example.mail"));
    writeBundle(
        root + QStringLiteral("/Utilities"), QStringLiteral("Terminal.app"), withIdentifier("com.example.term"));
    const FileUrl tool = writeBundle(
        root + QStringLiteral("/Utilities/Deep/Er"), QStringLiteral("Tool.APP"), withIdentifier("com.example.tool"));
    // Not descended into: a helper inside a bundle.
    writeBundle(root + QStringLiteral("/Chess.app/Contents/Resources"), QStringLiteral("Helper.app"),
        withIdentifier("com.example.helper"));
    writePropertyList(root + QStringLiteral("/Chess.app/Contents/Info.plist"),
        PropertyListValue::Dictionary{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.chess")}});
    // Not bundles: an ordinary folder with bundle contents, a file, a bare extension.
    writeBundle(root, QStringLiteral("NotAnApp"), withIdentifier("com.example.folder"));
    writeFile(root + QStringLiteral("/Document.app"), "not a folder");
    // A name that is only the extension; it is expected to be left out.
    writeBundle(root, QStringLiteral(".app"), withIdentifier("com.example.hidden"));
    // Hidden names: what an interrupted install leaves beside its destination,
    // and a hidden folder's bundles.
    writeBundle(root, QStringLiteral(".Vexlin-installing-0F1E2D3C-0000-4000-8000-000000000000.app"),
        withIdentifier("com.example.installing"));
    writeBundle(root + QStringLiteral("/.cache"), QStringLiteral("Cached.app"), withIdentifier("com.example.cached"));
    // Names with odd characters.
    writeBundle(root, QStringLiteral("Weird #1 ?%&.app"), withIdentifier("com.example.weird"));
    writeBundle(root, QStringLiteral("Café Ünïcode.app"), withIdentifier("com.example.cafe"));
    writeBundle(root, QStringLiteral("Line\nBreak.app"), withIdentifier("com.example.break"));

    // The third folder never exists; the gather must skip it and still finish once.
    auto index = makeIndex({root, other, temporary.filePath(QStringLiteral("Missing"))});
    EventCounter started(*index, ApplicationCatalogQueryEvent::didStartGathering);
    EventCounter finished(*index, ApplicationCatalogQueryEvent::didFinishGathering);
    index->start();
    EXPECT_EQ(finished.count, 0) << "gathering comes after start() returns";
    // Running the queue to idle performs the whole gather, so both gathering events have fired
    // exactly once afterwards.
    queue->runUntilIdle();
    EXPECT_EQ(started.count, 1);
    EXPECT_EQ(finished.count, 1);

    const std::string base = temporary.path().toStdString();
    // The order matches sorting by full path across both folders: "/Applications/..." before
    // "/Other Applications/...", and "Utilities/Deep" before "Utilities/Terminal". Left out are
    // the helper nested in Chess.app, the plain folder NotAnApp, the file Document.app, the bare
    // ".app", both hidden names and the missing folder.
    EXPECT_EQ(describe(*index),
        (std::vector<std::string>{
            base + "/Applications/Café Ünïcode.app -> com.example.cafe",
            base + "/Applications/Chess.app -> com.example.chess",
            base + "/Applications/Line\nBreak.app -> com.example.break",
            base + "/Applications/Mail.app -> com.example.mail",
            base + "/Applications/Utilities/Deep/Er/Tool.APP -> com.example.tool",
            base + "/Applications/Utilities/Terminal.app -> com.example.term",
            base + "/Applications/Weird #1 ?%&.app -> com.example.weird",
            base + "/Other Applications/Mail.app -> com.example.mail",
        }));
    // Index 3 is root's Mail.app in the expected order above, so its URL must be the one
    // writeBundle returned.
    const ApplicationCatalogQueryResult mailResult = index->result(3);
    ASSERT_TRUE(mailResult.url);
    EXPECT_EQ(*mailResult.url, mail);

    // A lookup returns every bundle with the identifier, here in folder order: root, then the
    // other folder. Identifiers compare case-sensitively, and bundles left out of the results (the
    // helper, the hidden installing bundle) are not found by lookup either.
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.mail")), (std::vector<FileUrl>{mail, otherMail}));
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.tool")), std::vector<FileUrl>{tool});
    EXPECT_TRUE(index->applicationURLs(QStringLiteral("COM.EXAMPLE.MAIL")).empty());
    EXPECT_TRUE(index->applicationURLs(QStringLiteral("com.example.helper")).empty());
    EXPECT_TRUE(index->applicationURLs(QStringLiteral("com.example.installing")).empty());
    EXPECT_TRUE(index->applicationURLs(QString()).empty());
}

// In a shared application folder (mode 1777) and around it, only what no
// other user could change is scanned: nothing of another user's bundle, of a
// bundle in a folder of theirs or open to all, or of a bundle whose Info.plist
// is theirs is read or listed.
TEST_F(ApplicationFolderIndexTest, ScansOnlyWhatNoOtherUserCouldChange)
{
    // Only root can chown items to another user; other runs skip the test.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making items of another user needs root";
    }
    // Closing the parent to other users leaves the planted items below as the only things another
    // user could change.
    setMode(temporary.path(), 0755);
    makeFolder(root);
    // World-writable with the sticky bit: anyone may add entries, but only an entry's owner may
    // remove or rename it.
    setMode(root, 01777);
    writeBundle(root, QStringLiteral("Mine.app"), withIdentifier("com.example.mine"));
    // Same identifier as Mine.app but owned by the other user, so a lookup of com.example.mine
    // must still return a single bundle.
    const FileUrl theirs = writeBundle(root, QStringLiteral("Theirs.app"), withIdentifier("com.example.mine"));
    ownBy(theirs.path(), kOtherUser);
    const FileUrl planted = writeBundle(root, QStringLiteral("Planted.app"), withIdentifier("com.example.planted"));
    // A bundle of this user whose Info.plist alone belongs to the other user; it must be neither
    // read nor listed.
    ownBy(planted.path() + QStringLiteral("/Contents/Info.plist"), kOtherUser);
    writeBundle(root + QStringLiteral("/Their Folder"), QStringLiteral("Inner.app"), withIdentifier("com.example.a"));
    ownBy(root + QStringLiteral("/Their Folder"), kOtherUser);
    writeBundle(root + QStringLiteral("/Open"), QStringLiteral("Inner.app"), withIdentifier("com.example.b"));
    // A folder of this user that anyone may write into; bundles inside it are expected to be left
    // out.
    setMode(root + QStringLiteral("/Open"), 0777);
    const FileUrl elsewhere = writeBundle(temporary.filePath(QStringLiteral("Elsewhere")), QStringLiteral("Linked.app"),
        withIdentifier("com.example.linked"));
    // The link itself belongs to the other user, while its target is a bundle of this user outside
    // root; the link must still not be followed.
    makeLink(elsewhere.path(), root + QStringLiteral("/Linked.app"));
    ownBy(root + QStringLiteral("/Linked.app"), kOtherUser);
    // An application folder open to all, without the sticky bit.
    const QString open = temporary.filePath(QStringLiteral("Open Applications"));
    writeBundle(open, QStringLiteral("Anything.app"), withIdentifier("com.example.anything"));
    // World-writable without the sticky bit, so any user could replace anything in it; nothing in
    // this folder is expected at all.
    setMode(open, 0777);

    auto index = makeIndex({root, open});
    index->start();
    queue->runUntilIdle();
    // Of everything planted, only Mine.app survives.
    EXPECT_EQ(describe(*index),
        std::vector<std::string>{temporary.path().toStdString() + "/Applications/Mine.app -> com.example.mine"});
}

// Another user's folders in a shared application folder cost no watch, and
// the watches spent on what is scanned there stop at a limit, said once.
TEST_F(ApplicationFolderIndexTest, AnotherUserCannotSpendTheUsersWatches)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making folders of another user needs root";
    }
    setMode(temporary.path(), 0755);
    makeFolder(root);
    setMode(root, 01777);
    // Two hundred folders owned by another user, each with a bundle; if they cost watches, the
    // count checked below would be far above the limit.
    for (int index = 0; index < 200; ++index) {
        const QString folder = root + QStringLiteral("/Theirs %1").arg(index);
        writeBundle(folder, QStringLiteral("Their.app"), withIdentifier("com.example.theirs"));
        ownBy(folder, kOtherUser);
    }
    for (int index = 0; index < 6; ++index) {
        writeBundle(root, QStringLiteral("Mine%1.app").arg(index), withIdentifier("com.example.mine"));
    }

    // Taken before the index exists, so the difference below counts only this index's watches.
    const size_t before = vexlin::testing::inotifyWatchCount();
    vexlin::testing::LogCapture log;
    auto index = makeIndex({root});
    // Set before start() so the first scan already honours it.
    index->setSharedTreeWatchLimit(4);
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    // All six of this user's bundles are still found, even though only four watches are allowed.
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.mine")).size(), 6u)
        << "what is not watched is still scanned";
    EXPECT_EQ(vexlin::testing::inotifyWatchCount() - before, 4u);
    // Counts captured log lines containing the limit message, so a repeat of the message on a
    // later scan would show up as 2.
    const auto said = [&] {
        const auto messages = log.messages();
        return std::count_if(messages.begin(), messages.end(),
            [](const auto& message) { return message.text.contains(QLatin1String("below such a folder")); });
    };
    EXPECT_EQ(said(), 1);

    // Scanned again (a bundle added): said no more while it stays at the limit.
    writeBundle(root, QStringLiteral("Mine9.app"), withIdentifier("com.example.mine"));
    // Waits until the inotify event has made the index post its rescan on the manual queue.
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    // Advancing the clock by a full second lets the delayed rescan run.
    queue->advance(milliseconds(1000));
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.mine")).size(), 7u);
    EXPECT_EQ(said(), 1);
}

// No start() here: the lookup itself scans, and since the manual queue is never driven, that scan
// must complete within the call.
TEST_F(ApplicationFolderIndexTest, LookupsScanOnFirstUse)
{
    const FileUrl mail = writeBundle(root, QStringLiteral("Mail.app"), withIdentifier("com.example.mail"));
    auto index = makeIndex({root});
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.mail")), std::vector<FileUrl>{mail});
}

TEST_F(ApplicationFolderIndexTest, SurvivesLinkLoopsAndCountsALinkedBundleOnce)
{
    writeBundle(root + QStringLiteral("/Sub"), QStringLiteral("Real.app"), withIdentifier("com.example.real"));
    // Loop points root at itself and Sub/Back points from Sub up to root, so a walk that follows
    // links without tracking visited folders would never end.
    makeLink(root, root + QStringLiteral("/Loop"));
    makeLink(QStringLiteral(".."), root + QStringLiteral("/Sub/Back"));
    // A bundle-named link to a plain folder; it is listed as a bundle with no identifier and,
    // being a bundle, is not descended into.
    makeLink(root + QStringLiteral("/Sub"), root + QStringLiteral("/Sub.app"));
    const FileUrl outside = writeBundle(temporary.filePath(QStringLiteral("Elsewhere")), QStringLiteral("Outside.app"),
        withIdentifier("com.example.out"));
    makeLink(outside.path(), root + QStringLiteral("/Linked.app"));
    // A link to something that does not exist; it must be skipped without error.
    makeLink(temporary.filePath(QStringLiteral("Nowhere.app")), root + QStringLiteral("/Dangling.app"));
    // The application folder itself may be a link.
    const QString linkedRoot = temporary.filePath(QStringLiteral("LinkedRoot"));
    makeLink(root, linkedRoot);

    // Both the link and its target are configured, so the same tree is reached twice; results use
    // linkedRoot, the first path given.
    auto index = makeIndex({linkedRoot, root});
    const std::string base = linkedRoot.toStdString();
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.real")),
        std::vector<FileUrl>{FileUrl::fromPath(linkedRoot + QStringLiteral("/Sub/Real.app"), true)})
        << "the same folder reached twice is listed once";
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.out")),
        std::vector<FileUrl>{FileUrl::fromPath(linkedRoot + QStringLiteral("/Linked.app"), true)});
    // Real.app appears once, although root, linkedRoot, Loop and Sub/Back all lead to it.
    // Dangling.app is absent.
    EXPECT_EQ(describe(*index),
        (std::vector<std::string>{
            base + "/Linked.app -> com.example.out",
            base + "/Sub.app -> (none)",
            base + "/Sub/Real.app -> com.example.real",
        }));
}

TEST_F(ApplicationFolderIndexTest, BundlesWithUnusableInfoPlistsHaveNoIdentifier)
{
    // Builds the Info.plist path of a bundle in root, e.g. "Huge.app" gives root +
    // "/Huge.app/Contents/Info.plist".
    const auto infoPlist = [this](const char* bundle) {
        return root + QLatin1Char('/') + QString::fromUtf8(bundle) + QStringLiteral("/Contents/Info.plist");
    };
    // The length is given explicitly so the leading zero byte is kept; the test expects no
    // identifier for these bytes.
    writeFile(infoPlist("Garbage.app"), QByteArray("\x00\x01garbage<plist>", 15));
    // Holds a valid identifier next to two million characters of padding, yet the test expects
    // Huge.app to be listed without an identifier.
    PropertyListValue::Dictionary huge{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.huge")},
        {QStringLiteral("Padding"), QString(2 * 1024 * 1024, QLatin1Char('x'))}};
    writePropertyList(infoPlist("Huge.app"), huge);
    // The identifier key holds a number rather than a string.
    writePropertyList(infoPlist("Number.app"),
        PropertyListValue::Dictionary{{QStringLiteral("CFBundleIdentifier"), PropertyListValue(42)}});
    // The top level is an array, not a dictionary.
    writePropertyList(infoPlist("Array.app"), PropertyListValue::Array{QStringLiteral("com.example.array")});
    makeFolder(root + QStringLiteral("/Empty.app"));
    // Info.plist is a folder here.
    makeFolder(infoPlist("Folder.app"));
    makeFolder(root + QStringLiteral("/Fifo.app/Contents"));
    // A FIFO as Info.plist; a plain open-and-read would block waiting for a writer, so this lookup
    // finishing with no identifier shows the index does not wait on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(infoPlist("Fifo.app")).constData(), 0600), 0);
    BundleSpec binary = withIdentifier("com.example.binary");
    // The binary property list format must still give the identifier.
    binary.binaryInfoPlist = true;
    writeBundle(root, QStringLiteral("Binary.app"), binary);

    auto index = makeIndex({root});
    EXPECT_TRUE(index->applicationURLs(QStringLiteral("com.example.huge")).empty());
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.binary")).size(), 1u);
    const std::string base = root.toStdString();
    // Every bundle is listed, and only Binary.app has an identifier.
    EXPECT_EQ(describe(*index),
        (std::vector<std::string>{
            base + "/Array.app -> (none)",
            base + "/Binary.app -> com.example.binary",
            base + "/Empty.app -> (none)",
            base + "/Fifo.app -> (none)",
            base + "/Folder.app -> (none)",
            base + "/Garbage.app -> (none)",
            base + "/Huge.app -> (none)",
            base + "/Number.app -> (none)",
        }));
}

TEST_F(ApplicationFolderIndexTest, SkipsUnreadableFolders)
{
    // Root bypasses file permissions, so the locked folder would still be read.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "every folder is readable for root";
    }
    writeBundle(root, QStringLiteral("Open.app"), withIdentifier("com.example.open"));
    writeBundle(root + QStringLiteral("/Locked"), QStringLiteral("Hidden.app"), withIdentifier("com.example.hidden"));
    const QByteArray locked = QFile::encodeName(root + QStringLiteral("/Locked"));
    // Mode 0 makes Locked unreadable; its bundle must be silently skipped.
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    auto index = makeIndex({root});
    const size_t found = index->applicationURLs(QStringLiteral("com.example.open")).size();
    const size_t hidden = index->applicationURLs(QStringLiteral("com.example.hidden")).size();
    ::chmod(locked.constData(), 0700);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(hidden, 0u);
}

TEST_F(ApplicationFolderIndexTest, ApplicationFoldersComeFromTheEnvironment)
{
    // Both the value and whether it was set are kept, so the variable is restored exactly,
    // including an empty value that was set.
    const QByteArray saved = qgetenv("VEXLIN_APPLICATION_DIRS");
    const bool wasSet = qEnvironmentVariableIsSet("VEXLIN_APPLICATION_DIRS");
    const std::vector<QString> defaults{
        QStringLiteral("/Applications"), QDir::homePath() + QStringLiteral("/Applications")};
    struct Case {
        const char* value;
        std::vector<QString> folders;
    };
    // Entries are separated by colons and empty entries are dropped: "/a::/b/c:" gives "/a" and
    // "/b/c". An empty value falls back to the defaults, as if unset.
    const std::vector<Case> cases = {
        {"/opt/apps", {QStringLiteral("/opt/apps")}},
        {"/a::/b/c:", {QStringLiteral("/a"), QStringLiteral("/b/c")}},
        {"", defaults},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.value);
        qputenv("VEXLIN_APPLICATION_DIRS", testCase.value);
        EXPECT_EQ(ApplicationFolderIndex::defaultApplicationFolders(), testCase.folders);
    }
    qunsetenv("VEXLIN_APPLICATION_DIRS");
    EXPECT_EQ(ApplicationFolderIndex::defaultApplicationFolders(), defaults);
    // Left unset if it was unset before the test.
    if (wasSet) {
        qputenv("VEXLIN_APPLICATION_DIRS", saved);
    }
}

// Live changes, on the real event loop: each step waits for the index's
// update notification.
class LiveApplicationFolderIndexTest : public ApplicationFolderIndexTest {
protected:
    void SetUp() override
    {
        // Root exists from the start so it can be watched; the second folder does not exist until
        // a test creates it.
        makeFolder(root);
        index = makeIndex(
            {root, temporary.filePath(QStringLiteral("Later/Applications"))}, std::make_shared<QtMainQueue>());
        // Zero batching makes each change announce didUpdate at once instead of after a delay.
        index->setNotificationBatchingInterval(milliseconds(0));
        // start() runs as the action, after the observer is in place, so a didFinishGathering
        // fired during the call is not missed.
        ASSERT_TRUE(waitFor(
            ApplicationCatalogQueryEvent::didFinishGathering, [] { return true; }, [this] { index->start(); }));
        ASSERT_TRUE(index->isWatching());
    }

    // Runs the event loop until the query's `awaited` event finds `condition`
    // true.
    bool waitFor(ApplicationCatalogQueryEvent awaited, const std::function<bool()>& condition,
        const std::function<void()>& action)
    {
        // The observer is installed before `action` runs, so an event fired synchronously inside
        // it is still caught. `condition` is checked on each awaited event, because partial
        // updates may arrive before the expected state.
        vexlin::testing::EventLoopWaiter waiter;
        auto token = index->observe([&](ApplicationCatalogQueryEvent event) {
            if (event == awaited && condition()) {
                waiter.done();
            }
        });
        action();
        return waiter.wait();
    }

    bool waitForUpdate(const std::function<bool()>& condition, const std::function<void()>& action)
    {
        return waitFor(ApplicationCatalogQueryEvent::didUpdate, condition, action);
    }

    // The number of bundles found for the identifier; 0 when none.
    size_t lookup(const char* identifier) { return index->applicationURLs(QString::fromUtf8(identifier)).size(); }

    std::shared_ptr<ApplicationFolderIndex> index;
};

TEST_F(LiveApplicationFolderIndexTest, FollowsBundlesCopiedInEditedAndDeleted)
{
    // Neither folder exists yet, so the index must start watching folders as they appear.
    const QString nested = root + QStringLiteral("/Nested/Deeper");
    EXPECT_TRUE(waitForUpdate([this] { return lookup("com.example.new") == 1; },
        [&] { writeBundle(nested, QStringLiteral("New.app"), withIdentifier("com.example.new")); }))
        << "a bundle copied into a new nested folder";

    // Rewriting Info.plist must both add the new identifier and drop the old one.
    EXPECT_TRUE(waitForUpdate([this] { return lookup("com.example.renamed") == 1 && lookup("com.example.new") == 0; },
        [&] {
            writePropertyList(nested + QStringLiteral("/New.app/Contents/Info.plist"),
                PropertyListValue::Dictionary{
                    {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.renamed")}});
        }))
        << "an edited Info.plist";

    // A bundle filled in after the index saw its empty folder.
    const QString moved = root + QStringLiteral("/Moved.app");
    // The empty Moved.app already counts as a result next to New.app, giving 2.
    ASSERT_TRUE(waitForUpdate([this] { return index->resultCount() == 2; }, [&] { makeFolder(moved); }));
    EXPECT_TRUE(waitForUpdate([this] { return lookup("com.example.moved") == 1; },
        [&] {
            // Written outside the tree and renamed into Contents, so the index sees a file moved
            // in rather than one written in place.
            writePropertyList(temporary.filePath(QStringLiteral("Info.plist")),
                PropertyListValue::Dictionary{
                    {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.moved")}});
            makeFolder(moved + QStringLiteral("/Contents"));
            ASSERT_TRUE(QFile::rename(
                temporary.filePath(QStringLiteral("Info.plist")), moved + QStringLiteral("/Contents/Info.plist")));
        }))
        << "an Info.plist moved into a bundle";

    EXPECT_TRUE(waitForUpdate([this] { return lookup("com.example.renamed") == 0; },
        [&] { ASSERT_TRUE(QDir(nested + QStringLiteral("/New.app")).removeRecursively()); }))
        << "a deleted bundle";

    // Creates the second configured folder, which did not exist when the index started.
    EXPECT_TRUE(waitForUpdate([this] { return lookup("com.example.late") == 1; },
        [&] {
            writeBundle(temporary.filePath(QStringLiteral("Later/Applications")), QStringLiteral("Late.app"),
                withIdentifier("com.example.late"));
        }))
        << "an application folder created after the start";
}

TEST_F(ApplicationFolderIndexTest, BatchesChangesAndHoldsResultsWhileUpdatesAreDisabled)
{
    makeFolder(root);
    auto index = makeIndex({root});
    EventCounter updates(*index, ApplicationCatalogQueryEvent::didUpdate);
    index->start();
    queue->runUntilIdle();
    ASSERT_TRUE(index->isWatching());
    ASSERT_EQ(index->resultCount(), 0u);

    // Three bundles written in a burst, one of them in a new subfolder.
    writeBundle(root, QStringLiteral("One.app"), withIdentifier("com.example.one"));
    writeBundle(root, QStringLiteral("Two.app"), withIdentifier("com.example.two"));
    writeBundle(root + QStringLiteral("/Sub"), QStringLiteral("Three.app"), withIdentifier("com.example.three"));
    // The index queues its rescan when inotify reports the change.
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    // Delivers any inotify events still waiting, so the whole burst is taken in before counting
    // pending work.
    QCoreApplication::processEvents();
    EXPECT_EQ(queue->livePendingCount(), 1u) << "a burst of changes makes one rescan";

    index->disableUpdates();
    // After 249 ms the one rescan is still pending; one more millisecond reaches 250 ms, and the
    // results stay empty because updates are disabled.
    queue->advance(milliseconds(249));
    EXPECT_EQ(queue->livePendingCount(), 1u);
    queue->advance(milliseconds(1));
    EXPECT_EQ(index->resultCount(), 0u) << "results hold while updates are disabled";
    EXPECT_EQ(updates.count, 0);

    index->enableUpdates();
    // Once updates are enabled, another 250 ms delivers the held results in one update: three
    // bundles.
    queue->advance(milliseconds(250));
    EXPECT_EQ(updates.count, 1);
    EXPECT_EQ(index->resultCount(), 3u);

    // A mounted volume may cover a folder without any inotify event.
    changeMounts(true);
    EXPECT_EQ(queue->livePendingCount(), 1u);
    queue->advance(milliseconds(250));
    // The rescan finds the same three bundles, so no didUpdate is sent.
    EXPECT_EQ(updates.count, 1) << "nothing changed";

    // Stopped, the index stays current but announces nothing.
    index->stop();
    ASSERT_TRUE(QDir(root + QStringLiteral("/One.app")).removeRecursively());
    ASSERT_TRUE(waitForQueuedWork(*queue)) << "no change was reported";
    queue->advance(milliseconds(250));
    EXPECT_EQ(index->applicationURLs(QStringLiteral("com.example.one")).size(), 0u);
    EXPECT_EQ(updates.count, 1);
}

// Bundle watches: what a bundle reader may skip reading.
class BundleWatchTest : public ApplicationFolderIndexTest {
protected:
    // Root lives below Home so a test can replace a folder above the application folder by
    // renaming Home.
    BundleWatchTest() { root = home() + QStringLiteral("/Applications"); }

    QString home() const { return temporary.filePath(QStringLiteral("Home")); }

    // A scanned index over a fresh folder holding one full bundle.
    void SetUp() override
    {
        // A bundle with an icon file name and an executable, plus an icon and an asset catalog in
        // Resources, so a fingerprint has several files to read.
        BundleSpec spec = withIdentifier("com.example.mail");
        spec.iconFile = QStringLiteral("AppIcon");
        spec.executable = QStringLiteral("Mail");
        bundle = writeBundle(root, QStringLiteral("Mail.app"), spec).path();
        writeFile(resources() + QStringLiteral("/AppIcon.icns"), "icon");
        writeFile(resources() + QStringLiteral("/Assets.car"), "assets");
        index = makeIndex({root});
        // The lookup performs the scan that creates the bundle's watch. SetUp runs again before
        // each case in the loop tests, replacing the index and rewriting the bundle.
        ASSERT_EQ(index->applicationURLs(QStringLiteral("com.example.mail")).size(), 1u);
        ASSERT_TRUE(index->isWatching());
    }

    QString contents() const { return bundle + QStringLiteral("/Contents"); }
    QString resources() const { return contents() + QStringLiteral("/Resources"); }

    // The bundle's watch after taking in what happened; null when uncovered.
    std::shared_ptr<const ApplicationBundleWatch> currentWatch()
    {
        // Applies pending inotify events first, so the watch reflects every change made so far.
        index->synchronizeBundleWatches();
        auto watch = index->bundleWatch(bundle);
        // A watch that exists but is no longer covered is treated as no watch.
        return watch && watch->isCovered ? watch : nullptr;
    }

    static void touch(const QString& path, time_t seconds)
    {
        // Sets both access and modification time to `seconds`; AT_SYMLINK_NOFOLLOW changes a link
        // itself rather than its target.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QString bundle;
    std::shared_ptr<ApplicationFolderIndex> index;
};

TEST_F(BundleWatchTest, MovesWithEveryChangeToWhatAFingerprintReads)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"Info.plist touched", [&] { touch(contents() + QStringLiteral("/Info.plist"), 1000); }},
        {"Info.plist rewritten in place",
            [&] { writePropertyList(contents() + QStringLiteral("/Info.plist"), PropertyListValue::Dictionary{}); }},
        {"Info.plist replaced by a rename",
            [&] {
                writeFile(contents() + QStringLiteral("/Info.new"), "new");
                ASSERT_EQ(::rename(QFile::encodeName(contents() + QStringLiteral("/Info.new")).constData(),
                              QFile::encodeName(contents() + QStringLiteral("/Info.plist")).constData()),
                    0);
            }},
        {"icon touched", [&] { touch(resources() + QStringLiteral("/AppIcon.icns"), 1000); }},
        {"icon rewritten", [&] { writeFile(resources() + QStringLiteral("/AppIcon.icns"), "another icon"); }},
        {"icon added", [&] { writeFile(resources() + QStringLiteral("/Other.icns"), "icon"); }},
        {"asset catalog removed", [&] { ASSERT_TRUE(QFile::remove(resources() + QStringLiteral("/Assets.car"))); }},
        {"resources folder touched", [&] { touch(resources(), 1000); }},
        {"resources folder made read-only",
            [&] { ASSERT_EQ(::chmod(QFile::encodeName(resources()).constData(), 0500), 0); }},
        {"bundle folder touched", [&] { touch(bundle, 1000); }},
        {"file added to the bundle folder", [&] { writeFile(bundle + QStringLiteral("/README"), "hello"); }},
        {"resources removed", [&] { ASSERT_TRUE(QDir(resources()).removeRecursively()); }},
        {"contents removed", [&] { ASSERT_TRUE(QDir(contents()).removeRecursively()); }},
        {"bundle renamed away",
            [&] { ASSERT_TRUE(QDir().rename(bundle, temporary.filePath(QStringLiteral("Elsewhere.app")))); }},
    };
    // Each case starts from a fresh SetUp, so one case's change cannot hide another's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const auto watch = currentWatch();
        ASSERT_TRUE(watch);
        const uint64_t before = watch->changeCount;

        c.change();

        const auto after = currentWatch();
        // Passes if the watch is gone, has been replaced, or has counted a change.
        EXPECT_TRUE(!after || after != watch || after->changeCount != before);
        ::chmod(QFile::encodeName(resources()).constData(), 0700);
        QDir(temporary.filePath(QStringLiteral("Elsewhere.app"))).removeRecursively();
        QDir(home()).removeRecursively();
    }
}

TEST_F(BundleWatchTest, StandsStillWhileNothingAFingerprintReadsChanges)
{
    const auto watch = currentWatch();
    ASSERT_TRUE(watch);
    const uint64_t before = watch->changeCount;
    const uint64_t sequence = index->changeSequence();

    // Only reads below: opening and reading files and listing Resources must not count as changes.
    QFile info(contents() + QStringLiteral("/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_FALSE(info.readAll().isEmpty());
    QFile icon(resources() + QStringLiteral("/AppIcon.icns"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_FALSE(icon.readAll().isEmpty());
    EXPECT_FALSE(QDir(resources()).entryList().isEmpty());
    // The executable and a file next to the bundle are outside what a fingerprint reads, so
    // neither may move the count or the index's change sequence.
    writeFile(contents() + QStringLiteral("/MacOS/Mail"), "a new build");
    writeFile(root + QStringLiteral("/notes.txt"), "next to the bundle");

    // The same watch object, with its count and the index's sequence unchanged.
    EXPECT_EQ(currentWatch(), watch);
    EXPECT_EQ(watch->changeCount, before);
    EXPECT_EQ(index->changeSequence(), sequence);
}

TEST_F(BundleWatchTest, FoldersThatComeBackAreWatchedAgain)
{
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // Each step changes the folder that the step before it created.
    const Step steps[] = {
        {"resources removed", [&] { ASSERT_TRUE(QDir(resources()).removeRecursively()); }},
        {"resources created again", [&] { writeFile(resources() + QStringLiteral("/AppIcon.icns"), "icon"); }},
        {"icon in the new resources touched", [&] { touch(resources() + QStringLiteral("/AppIcon.icns"), 2000); }},
        {"contents replaced by a rename",
            [&] {
                // A complete Contents is staged beside the old one and renamed into place after
                // the old one is removed.
                const QString staged = bundle + QStringLiteral("/Contents.new");
                writeFile(staged + QStringLiteral("/Info.plist"), "<plist/>");
                writeFile(staged + QStringLiteral("/Resources/AppIcon.icns"), "icon");
                ASSERT_TRUE(QDir(contents()).removeRecursively());
                ASSERT_TRUE(QDir().rename(staged, contents()));
            }},
        {"Info.plist in the new contents touched", [&] { touch(contents() + QStringLiteral("/Info.plist"), 3000); }},
        {"icon in the new contents touched", [&] { touch(resources() + QStringLiteral("/AppIcon.icns"), 3000); }},
    };
    // There is no SetUp between steps, so every step acts on what the one before it left; the same
    // watch object must follow all of them.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto watch = currentWatch();
        ASSERT_TRUE(watch);
        const uint64_t before = watch->changeCount;

        step.change();

        EXPECT_EQ(currentWatch(), watch) << "still covered by the same watch";
        EXPECT_NE(watch->changeCount, before);
    }
}

TEST_F(BundleWatchTest, BundlesWhoseChangesMayGoUnseenHaveNoWatch)
{
    const FileUrl outside = writeBundle(temporary.filePath(QStringLiteral("Outside")), QStringLiteral("Outside.app"),
        withIdentifier("com.example.outside"));
    makeLink(outside.path(), root + QStringLiteral("/Linked.app"));
    const QString remote = temporary.filePath(QStringLiteral("Remote"));
    const FileUrl remoteBundle
        = writeBundle(remote, QStringLiteral("Remote.app"), withIdentifier("com.example.remote"));
    // A new index over root and the remote folder replaces the one SetUp made.
    index = makeIndex({root, remote});
    // The remote folder stands for a network or FUSE mount.
    const QByteArray remotePrefix = QFile::encodeName(remote);
    // Paths under the remote folder fail the check, marking them as on a file system whose events
    // cannot be relied on.
    index->setFileSystemCheck([remotePrefix](const QByteArray& path) { return !path.startsWith(remotePrefix); });
    // The lookup scans, so the remote bundle is listed even though it will get no watch.
    ASSERT_EQ(index->applicationURLs(QStringLiteral("com.example.remote")).size(), 1u);
    index->synchronizeBundleWatches();

    EXPECT_TRUE(index->bundleWatch(bundle)) << "the ordinary bundle is covered";
    EXPECT_FALSE(index->bundleWatch(root + QStringLiteral("/Linked.app"))) << "a linked bundle";
    EXPECT_FALSE(index->bundleWatch(outside.path())) << "a bundle outside the folders";
    EXPECT_FALSE(index->bundleWatch(remoteBundle.path())) << "a file system without reliable events";
}

TEST_F(BundleWatchTest, WhatMayHideChangesUncoversEveryBundleUntilTheNextScan)
{
    struct Case {
        const char* name;
        std::function<void()> event;
    };
    const QString moved = temporary.filePath(QStringLiteral("Moved Applications"));
    const Case cases[] = {
        {"a volume mounted", [&] { changeMounts(true); }},
        {"a volume unmounted", [&] { changeMounts(false); }},
        {"the application folder replaced",
            [&] {
                // The old root, bundle and all, moves away, and a new bundle with the same name is
                // written at the old path.
                ASSERT_TRUE(QDir().rename(root, moved));
                writeBundle(root, QStringLiteral("Mail.app"), withIdentifier("com.example.mail"));
            }},
        {"a folder above the application folder replaced",
            [&] {
                // Home moves away with root inside it, and root is then recreated with a fresh
                // bundle.
                ASSERT_TRUE(QDir().rename(home(), moved));
                writeBundle(root, QStringLiteral("Mail.app"), withIdentifier("com.example.mail"));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const auto watch = currentWatch();
        ASSERT_TRUE(watch);
        const uint64_t sequence = index->changeSequence();

        c.event();
        index->synchronizeBundleWatches();

        // The watch object handed out before the event is itself marked uncovered, and the index's
        // change sequence moves.
        EXPECT_FALSE(watch->isCovered);
        EXPECT_FALSE(index->bundleWatch(bundle));
        EXPECT_NE(index->changeSequence(), sequence);
        // The 250 ms lets the rescan queued by the event run; it covers the bundle again with a
        // new watch object.
        queue->advance(milliseconds(250));
        const auto renewed = currentWatch();
        EXPECT_TRUE(renewed) << "the next scan covers the bundle again";
        EXPECT_NE(renewed, watch);
        // Removes whatever was moved away and all of Home, so the next SetUp starts clean.
        QDir(moved).removeRecursively();
        QDir(home()).removeRecursively();
    }
}

} // namespace
