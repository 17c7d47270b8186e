// The running applications of a display from fakes: windows and their owners
// as the window tracker tells them, a folder laid out like /proc, desktop
// entries set by the test.
#include "platform/linux/workspace/DisplayRunningApplications.h"

#include "foundation/ObserverList.h"
#include "support/BundleFixture.h"
#include "support/FakeProcTree.h"
#include "support/FakeWindowOwners.h"
#include "support/RunningApplicationPrinter.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <sys/stat.h>

using namespace vexlin;
using namespace vexlin::testing;
using platform::ClientWindow;
using platform::DisplayRunningApplications;
using platform::InstalledDesktopEntry;
using platform::InstalledDesktopEntryPtr;
using platform::RunningApplication;

namespace {

// Entries set by the test, each change a new generation.
class SettableDesktopEntries final : public platform::DesktopEntries {
public:
    // Looks up by identifier alone and gives nullptr when no entry holds that identifier.
    InstalledDesktopEntryPtr entry(const QString& identifier) override
    {
        const auto found = held.find(identifier);
        return found == held.end() ? nullptr : found->second;
    }
    // An entry matches on either its declared path or its resolved path, and the map is walked in
    // ascending identifier order, so when two entries share a path the one with the smaller
    // identifier is returned.
    InstalledDesktopEntryPtr entryAtPath(const QString& path) override
    {
        for (const auto& [identifier, entry] : held) {
            if (entry->path == path || entry->resolvedPath() == path) {
                return entry;
            }
        }
        return nullptr;
    }
    // Each call adds one to reads and builds a new vector of every held entry, in ascending
    // identifier order.
    std::vector<InstalledDesktopEntryPtr> entries() override
    {
        ++reads;
        std::vector<InstalledDesktopEntryPtr> all;
        for (const auto& [identifier, entry] : held) {
            all.push_back(entry);
        }
        return all;
    }
    // The generation moves only in changed(); put() or erasing from held leaves it as it was, so a
    // test that edits the entries must call changed() for the edit to show as a new generation.
    uint64_t entriesGeneration() const override { return generation; }
    ObservationTokenPtr observeChanges(std::function<void()> handler) override
    {
        // The list's handler takes no argument, so it is wrapped to fit the int the observer list
        // carries; changed() always passes 0 and the wrapper ignores it.
        return observers.add([handler = std::move(handler)](int) { handler(); });
    }

    // What put() sets beyond identifier, file and program: the class an entry names for its
    // windows, and whether it runs in a terminal.
    struct Options {
        std::optional<QString> windowClass;
        bool terminal = false;
    };
    // Every call makes a new entry object and replaces any entry under the same identifier, so a
    // pointer handed out earlier keeps the entry as it was before.
    InstalledDesktopEntryPtr put(
        const QString& identifier, const QString& file, const QString& program, Options options)
    {
        auto entry = std::make_shared<InstalledDesktopEntry>();
        entry->identifier = identifier;
        entry->path = file;
        entry->resolvedProgram = program;
        entry->application.setStartupWMClass(std::move(options.windowClass));
        entry->application.terminal = options.terminal;
        held[identifier] = entry;
        return entry;
    }
    InstalledDesktopEntryPtr put(const QString& identifier, const QString& file, const QString& program)
    {
        return put(identifier, file, program, Options{});
    }
    // The generation is raised before observers are told, so a handler that reads
    // entriesGeneration() from inside the notification already sees the new value.
    void changed()
    {
        ++generation;
        observers.notify(0);
    }

    // Ascending by identifier, as the entries are listed.
    std::map<QString, InstalledDesktopEntryPtr> held;
    // Starts at 1 and grows by one with each changed().
    uint64_t generation = 1;
    // Counts calls to entries().
    int reads = 0;
    // Holds the handlers given through observeChanges().
    ObserverList<int> observers;
};

// Counts the launches and terminations the list tells of.
struct Notifications {
    // The handler captures this, so the Notifications object must stay where it is while the token
    // lives.
    explicit Notifications(platform::RunningApplications& list)
    {
        token = list.observeChanges([this](platform::RunningApplicationChange change) {
            // Any change other than launched is counted as a termination.
            ++(change == platform::RunningApplicationChange::launched ? launches : terminations);
        });
    }

    // Launches and terminations since the previous call.
    std::pair<int, int> take() { return {std::exchange(launches, 0), std::exchange(terminations, 0)}; }

    int launches = 0;
    int terminations = 0;
    // Keeps the subscription for as long as this object holds it.
    ObservationTokenPtr token;
};

// Builds a bundle spec that sets only the identifier and, when given, the executable's name; every
// other field keeps its default.
BundleSpec identified(const QString& bundleIdentifier, std::optional<QString> executable = std::nullopt)
{
    BundleSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    spec.executable = std::move(executable);
    return spec;
}

class DisplayRunningApplicationsTest : public ::testing::Test {
protected:
    // Members are built in declaration order: apps, proc, windows, entries, list, notifications.
    // The list is created from windows and proc's path, which already exist, and notifications
    // subscribes to *list, which must already be built; reordering the declarations would hand
    // these an unbuilt object. Desktop entries are followed only after both exist.
    DisplayRunningApplicationsTest()
        : list(DisplayRunningApplications::create(windows, proc.path()))
        , notifications(*list)
    {
        list->followDesktopEntries(entries);
    }

    // Resolves a path relative to the temporary directory, e.g. "Foo.app" to <temporary
    // directory>/Foo.app.
    QString app(const QString& relativePath) const { return apps.filePath(relativePath); }

    // The application the list is expected to report for a process inside a bundle: the bundle
    // folder's URL, marked as a directory and standardized, with the given identifier or none.
    RunningApplication bundleApplication(int64_t pid, const QString& bundle, std::optional<QString> identifier) const
    {
        return RunningApplication{pid, FileUrl::fromPath(app(bundle), true).standardized(), std::move(identifier)};
    }

    // Built on the canonical form of the temporary directory; for example "org.example.Calc" gives
    // <canonical directory>/applications/org.example.Calc.desktop. No file is written there: the
    // entries only carry this path.
    QString entryFile(const QString& identifier) const
    {
        return QDir(apps.path()).canonicalPath() + QStringLiteral("/applications/") + identifier
            + QStringLiteral(".desktop");
    }

    // The application reported for a process that belongs to a desktop entry: the entry file's
    // URL, not a directory, with the entry's identifier standing as the bundle identifier.
    RunningApplication entryApplication(int64_t pid, const QString& identifier) const
    {
        return RunningApplication{pid, FileUrl::fromPath(entryFile(identifier), false), identifier};
    }

    // Adds an entry whose file is entryFile(identifier); it does not call changed(), so the
    // generation stays where it was.
    InstalledDesktopEntryPtr putEntry(
        const QString& identifier, const QString& program, SettableDesktopEntries::Options options = {})
    {
        return entries->put(identifier, entryFile(identifier), program, std::move(options));
    }

    // The identifiers the list names, by process.
    std::map<int64_t, QString> identifiers()
    {
        std::map<int64_t, QString> named;
        for (const RunningApplication& application : list->runningApplications()) {
            named[application.processIdentifier] = application.bundleIdentifier.value_or(QStringLiteral("<none>"));
        }
        return named;
    }

    // Holds the bundles and entry paths the tests lay out on disk.
    TemporaryDirectory apps;
    FakeProcTree proc;
    // Shared with the list, which is told of every window that is shown or closed through it.
    std::shared_ptr<FakeWindowOwners> windows = std::make_shared<FakeWindowOwners>();
    std::shared_ptr<SettableDesktopEntries> entries = std::make_shared<SettableDesktopEntries>();
    std::shared_ptr<DisplayRunningApplications> list;
    Notifications notifications;
};

} // namespace

// Who runs on this display, case by case: only the owners of its listed
// windows and what Vexlin started, and never an interpreter's process by
// its program alone.
TEST_F(DisplayRunningApplicationsTest, WhatRunsIsWhatShowsAWindowHereOrWasStartedHere)
{
    // The file path of org.example.Started, placed in the environment of both pid 21 and pid 22.
    const QString marked = entryFile(QStringLiteral("org.example.Started"));
    putEntry(QStringLiteral("org.example.Calc"), QStringLiteral("/usr/bin/xcalc"));
    putEntry(QStringLiteral("org.example.Script"), QStringLiteral("/usr/bin/dash"));
    putEntry(QStringLiteral("org.example.Python"), QStringLiteral("/usr/bin/python3.11"));
    putEntry(QStringLiteral("org.example.Env"), QStringLiteral("/usr/bin/env"));
    putEntry(QStringLiteral("org.example.Sleep"), QStringLiteral("/usr/bin/sleep"));
    // Runs the same wrapper as org.example.Env, but names the window class XFontSel, so pid 18 is
    // matched by its window even though the process runs /usr/bin/xfontsel.
    putEntry(QStringLiteral("org.example.Fonts"), QStringLiteral("/usr/bin/env"),
        {.windowClass = QStringLiteral("XFontSel")});
    // Its program is not what pid 19 runs, so pid 19 can be led to this entry only through its
    // window's names.
    putEntry(QStringLiteral("xlogo"), QStringLiteral("/opt/logo/bin/logo"));
    putEntry(QStringLiteral("org.example.Editor"), QStringLiteral("/usr/bin/vim.basic"), {.terminal = true});
    // Runs the same shell as org.example.Script, so pid 21 can be told apart only by its
    // environment.
    putEntry(QStringLiteral("org.example.Started"), QStringLiteral("/usr/bin/dash"));

    struct Case {
        const char* name;
        int64_t pid;
        const char* executable;
        // The window it shows, if any: its instance and class.
        std::optional<std::pair<QByteArray, QByteArray>> window;
        QList<QByteArray> environment;
        // The entry it is; nothing: it is no application here.
        std::optional<QString> identifier;
    };
    // An empty identifier, written as none in the rows that expect no application.
    const std::optional<QString> none;
    // The environment of a process on this display, which is :3.
    const QList<QByteArray> here{"DISPLAY=:3"};
    // Both VEXLIN_BUNDLE rows carry "21:" before the path: for pid 21 that number is its own pid,
    // while pid 22 carries the number of another process.
    const Case cases[] = {
        {"a window of the entry's program", 10, "/usr/bin/xcalc", std::pair("xcalc", "XCalc"), here,
            QStringLiteral("org.example.Calc")},
        {"the entry's program without a window (a script's, a terminal's)", 11, "/usr/bin/xcalc", std::nullopt, here,
            none},
        {"the entry's program without a display", 12, "/usr/bin/sleep", std::nullopt, {"HOME=/home/me"}, none},
        {"the entry's program on another display", 13, "/usr/bin/xcalc", std::nullopt, {"DISPLAY=:4"}, none},
        {"a shell that an entry runs, without a window", 14, "/usr/bin/dash", std::nullopt, here, none},
        {"a shell that an entry runs, with a window", 15, "/usr/bin/dash", std::pair("tool", "Tool"), here, none},
        {"an interpreter that an entry runs, with a window", 16, "/usr/bin/python3.11", std::pair("game", "Game"), here,
            none},
        {"a wrapper that an entry runs, with a window", 17, "/usr/bin/env", std::pair("tool", "Tool"), here, none},
        {"a window whose class an entry names, whatever runs it", 18, "/usr/bin/xfontsel",
            std::pair("xfontsel", "XFontSel"), here, QStringLiteral("org.example.Fonts")},
        {"a window whose class is an entry's identifier", 19, "/usr/bin/xlogo", std::pair("xlogo", "XLogo"), here,
            QStringLiteral("xlogo")},
        {"a terminal program's process, with no window of its own", 20, "/usr/bin/vim.basic", std::nullopt, here, none},
        {"a window of a process started for an entry, in the session made for it", 21, "/usr/bin/dash",
            std::pair("started", "Started"), {"VEXLIN_BUNDLE=21:" + QFile::encodeName(marked)},
            QStringLiteral("org.example.Started")},
        {"a window of a process that left that session (a terminal's shell)", 22, "/usr/bin/xclock",
            std::pair("xclock", "XClock"), {"VEXLIN_BUNDLE=21:" + QFile::encodeName(marked)}, none},
    };
    // Window numbers start at 0x400001 and advance only for the rows that show a window.
    xcb_window_t nextWindow = 0x400001;
    std::map<int64_t, QString> expected;
    for (const Case& row : cases) {
        proc.addProcess(row.pid, QString::fromUtf8(row.executable));
        proc.setEnvironment(row.pid, row.environment);
        if (row.window) {
            // Shows the window as owned by the row's pid, with the row's instance and class.
            windows->show(nextWindow++, row.pid, row.window->first, row.window->second);
        }
        if (row.identifier) {
            // Only rows that name an entry are expected in the list.
            expected[row.pid] = *row.identifier;
        }
    }
    // A window that no one can say the owner of: nothing runs by it.
    windows->show(nextWindow++, std::nullopt, "xcalc", "XCalc");

    // Read once, after every process and window is in place.
    const std::map<int64_t, QString> named = identifiers();
    for (const Case& row : cases) {
        const auto found = named.find(row.pid);
        // Compares each row on its own so that a mismatch names the case.
        EXPECT_EQ(found != named.end() ? std::optional(found->second) : std::nullopt, row.identifier) << row.name;
    }
    // The whole map must match as well, which also catches a process the list reports that no case
    // expects, such as one reached through the ownerless window.
    EXPECT_EQ(named, expected);
}

TEST_F(DisplayRunningApplicationsTest, AProcessIsABundlesWhenItsExecutableLiesInTheBundlesMacOSFolder)
{
    // The rows below use these bundles: Upper.APP has an uppercase suffix, Inner.app sits inside
    // Outer.app's MacOS folder, and Tool.app sits inside its Resources folder.
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    writeBundle(apps.path(), QStringLiteral("Upper.APP"), identified(QStringLiteral("com.example.upper")));
    writeBundle(apps.path(), QStringLiteral("Outer.app"), identified(QStringLiteral("com.example.outer")));
    writeBundle(app(QStringLiteral("Outer.app/Contents/MacOS")), QStringLiteral("Inner.app"),
        identified(QStringLiteral("com.example.inner")));
    writeBundle(app(QStringLiteral("Outer.app/Contents/Resources")), QStringLiteral("Tool.app"),
        identified(QStringLiteral("com.example.tool")));

    struct Case {
        int64_t pid;
        QString executable;
        std::optional<QString> bundle; // nothing: not an application
        std::optional<QString> identifier;
    };
    const std::optional<QString> none;
    // Rows 13 to 15 give no application: Tool.app's program is not in a Contents/MacOS folder,
    // "macos" differs in case from MacOS, and Foo.app/Foo lies outside Contents.
    const std::vector<Case> cases = {
        {100, QStringLiteral("Foo.app/Contents/MacOS/Foo"), QStringLiteral("Foo.app"),
            QStringLiteral("com.example.foo")},
        // Listed in number order.
        {9, QStringLiteral("Foo.app/Contents/MacOS/tools/helper"), QStringLiteral("Foo.app"),
            QStringLiteral("com.example.foo")},
        {11, QStringLiteral("Upper.APP/Contents/MacOS/Upper"), QStringLiteral("Upper.APP"),
            QStringLiteral("com.example.upper")},
        // The nearest bundle counts.
        {12, QStringLiteral("Outer.app/Contents/MacOS/Inner.app/Contents/MacOS/inner"),
            QStringLiteral("Outer.app/Contents/MacOS/Inner.app"), QStringLiteral("com.example.inner")},
        {13, QStringLiteral("Outer.app/Contents/Resources/Tool.app/tool"), none, none},
        {14, QStringLiteral("Foo.app/Contents/macos/Foo"), none, none},
        {15, QStringLiteral("Foo.app/Foo"), none, none},
        // The kernel's mark for an executable replaced on disk.
        {17, QStringLiteral("Foo.app/Contents/MacOS/Foo (deleted)"), QStringLiteral("Foo.app"),
            QStringLiteral("com.example.foo")},
        // A bundle without Info.plist is still an application, without identifier.
        {18, QStringLiteral("Bare.app/Contents/MacOS/bare"), QStringLiteral("Bare.app"), none},
    };
    // Every row shows a window, so only the executable's path decides whether a row is an
    // application.
    xcb_window_t window = 0x500001;
    std::vector<RunningApplication> expected;
    for (const Case& c : cases) {
        proc.addProcess(c.pid, app(c.executable));
        windows->show(window++, c.pid);
        if (c.bundle) {
            // Only rows with a bundle are expected, with the bundle's path taken relative to the
            // temporary directory.
            expected.push_back(bundleApplication(c.pid, *c.bundle, c.identifier));
        }
    }
    // A bundle's process without a window is none of this display's.
    proc.addProcess(19, app(QStringLiteral("Foo.app/Contents/MacOS/Foo")));
    // The list is expected in ascending process order, e.g. 9, 11, 12, 17, 18, 100 here, while the
    // rows are written in another order.
    std::sort(expected.begin(), expected.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return a.processIdentifier < b.processIdentifier;
    });
    EXPECT_EQ(list->runningApplications(), expected);
}

TEST_F(DisplayRunningApplicationsTest, UnusableInfoPlistsGiveNoIdentifierAndNeverBlock)
{
    // Writes a bundle from an empty spec and returns the path of its Info.plist, which each case
    // then overwrites with content that cannot be used.
    const auto bundle = [&](const QString& name) {
        writeBundle(apps.path(), name, {});
        return app(name + QStringLiteral("/Contents/Info.plist"));
    };
    writeFile(bundle(QStringLiteral("Garbage.app")), QByteArray("not a property list"));
    // The identifier is a number, not a string.
    writePropertyList(bundle(QStringLiteral("Number.app")),
        PropertyListValue(PropertyListValue::Dictionary{{QStringLiteral("CFBundleIdentifier"), PropertyListValue(7)}}));
    // The padding alone holds kMaximumInfoPlistSize characters, so the file is larger than that
    // limit even though its identifier is a valid string.
    writePropertyList(bundle(QStringLiteral("Huge.app")),
        PropertyListValue(PropertyListValue::Dictionary{
            {QStringLiteral("CFBundleIdentifier"), PropertyListValue("com.example.huge")},
            {QStringLiteral("Padding"),
                PropertyListValue(QString(DisplayRunningApplications::kMaximumInfoPlistSize, 'x'))},
        }));
    // A pipe would block a reader until someone writes to it.
    const QString fifo = bundle(QStringLiteral("Fifo.app"));
    // Removes the Info.plist that writeBundle wrote, because mkfifo will not create a node where a
    // file already exists.
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const QStringList names = {QStringLiteral("Garbage.app"), QStringLiteral("Number.app"), QStringLiteral("Huge.app"),
        QStringLiteral("Fifo.app")};
    std::vector<RunningApplication> expected;
    // Pids 20 to 23 and windows 0x600001 to 0x600004 are paired with the names in order, so the
    // expected list is already in process order, each entry without an identifier.
    for (int i = 0; i < names.size(); ++i) {
        proc.addProcess(20 + i, app(names[i] + QStringLiteral("/Contents/MacOS/run")));
        windows->show(0x600001 + i, 20 + i);
        expected.push_back(bundleApplication(20 + i, names[i], std::nullopt));
    }
    EXPECT_EQ(list->runningApplications(), expected);
}

// The list follows the windows as they come and go: one word per
// application process that starts or ends, and /proc read for the windows'
// processes only, once each, however many other processes run.
TEST_F(DisplayRunningApplicationsTest, FollowsTheWindowsAndReadsOnlyTheirProcesses)
{
    writeBundle(apps.path(), QStringLiteral("Foo.app"), identified(QStringLiteral("com.example.foo")));
    const QString foo = app(QStringLiteral("Foo.app/Contents/MacOS/Foo"));
    // A thousand processes with no window, half of them running the bundle's own executable; none
    // of them may be read or reported.
    for (int64_t pid = 1000; pid < 2000; ++pid) {
        proc.addProcess(pid, pid % 2 == 0 ? QStringLiteral("/usr/bin/bash") : foo);
    }
    proc.addProcess(10, foo);
    proc.addProcess(11, QStringLiteral("/usr/bin/xclock"));
    windows->show(0x100, 10);
    windows->show(0x101, 11);

    // What already runs when the list is first read did not just launch.
    EXPECT_EQ(list->runningApplications(),
        (std::vector{bundleApplication(10, QStringLiteral("Foo.app"), "com.example.foo")}));
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
    // Only the two processes with windows, 10 and 11, were read.
    EXPECT_EQ(list->processesRead(), 2u);

    // Another copy shows a window, and a second window of the first: told
    // once, read once.
    proc.addProcess(12, foo);
    windows->show(0x102, 12);
    windows->show(0x103, 10);
    // The new process 12 is one launch. The second window of pid 10 adds nothing, and only pid 12
    // is read, which brings the count from 2 to 3.
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    EXPECT_EQ(list->runningApplications().size(), 2u);
    EXPECT_EQ(list->processesRead(), 3u);

    // The first copy's windows go one by one: it ends with the last.
    windows->close(0x100);
    // Pid 10 still has window 0x103, so no termination is told yet.
    EXPECT_EQ(notifications.take(), std::pair(0, 0));
    windows->close(0x103);
    EXPECT_EQ(notifications.take(), std::pair(0, 1));
    EXPECT_EQ(list->runningApplications(),
        (std::vector{bundleApplication(12, QStringLiteral("Foo.app"), "com.example.foo")}));
    // Closing windows reads no process.
    EXPECT_EQ(list->processesRead(), 3u);
    EXPECT_GT(windows->catchUps, 0) << "what the server told before a read is taken in first";
}

TEST_F(DisplayRunningApplicationsTest, AProgramVexlinStartedCountsUntilItEnds)
{
    putEntry(QStringLiteral("org.example.Launcher"), QStringLiteral("/usr/bin/xterm"));
    // Maps each pid the list watches to the function it gave for that process's end.
    std::map<int64_t, std::function<void()>> watched;
    // The fake records the end callback under the pid. The token's function erases that pid again,
    // and the test checks the map to see whether the watch was let go.
    list->setExitWatch([&](int64_t pid, std::function<void()> ended) {
        watched[pid] = std::move(ended);
        return ObservationToken::make([&watched, pid] { watched.erase(pid); });
    });
    // A launcher script that shows no window yet, and whose environment
    // cannot be read yet (caught in its exec).
    proc.addProcess(30, QStringLiteral("/usr/bin/dash"));
    EXPECT_TRUE(list->runningApplications().empty());

    const FileUrl launcher = FileUrl::fromPath(entryFile(QStringLiteral("org.example.Launcher")), false);
    // Marks pid 30 as started for the Launcher entry, whose URL is the entry file, not a
    // directory.
    list->noteStartedProcess(30, launcher);
    EXPECT_EQ(list->runningApplications(), std::vector{entryApplication(30, QStringLiteral("org.example.Launcher"))});
    EXPECT_EQ(notifications.take(), std::pair(1, 0));
    // A started process is watched for its end, since no window may ever tie it to the display.
    ASSERT_EQ(watched.count(30), 1u);

    // It runs its program, which shows a window: read again then, still the
    // entry's, nothing new told.
    proc.setExecutable(30, QStringLiteral("/usr/bin/xterm"));
    proc.setEnvironment(
        30, {"VEXLIN_BUNDLE=30:" + QFile::encodeName(entryFile(QStringLiteral("org.example.Launcher")))});
    windows->show(0x700, 30, "xterm", "XTerm");
    // After the exec the process keeps the entry it was started for; only the application's
    // identity matters here, not a fresh launch.
    EXPECT_EQ(list->runningApplications(), std::vector{entryApplication(30, QStringLiteral("org.example.Launcher"))});
    EXPECT_EQ(notifications.take(), std::pair(0, 0));

    // Its window closes, and then it ends.
    windows->close(0x700);
    // Unlike a process known only by its windows, a started process still counts after its last
    // window closes.
    EXPECT_EQ(list->runningApplications().size(), 1u);
    // Copied out of the map before the call: if the call leads to the token erasing pid 30, the
    // function being run is not the one destroyed.
    std::function<void()> ended = watched.at(30);
    ended();
    EXPECT_TRUE(list->runningApplications().empty());
    EXPECT_EQ(notifications.take(), std::pair(0, 1));
    EXPECT_TRUE(watched.empty());

    // A process gone before it could be read was never started here.
    list->noteStartedProcess(31, launcher);
    EXPECT_TRUE(list->runningApplications().empty());
    EXPECT_TRUE(watched.empty());
}

TEST_F(DisplayRunningApplicationsTest, AProgramABundleLinksToIsThatBundlesApplicationUnlessItIsAnInterpreter)
{
    // Programs are placed under the canonical temporary directory, so the bundles' links and the
    // processes' executables name the same paths.
    const QString bin = QDir(apps.path()).canonicalPath() + QStringLiteral("/bin");
    // Writes a small shell script and makes it executable by its owner, so the file exists as a
    // program that a bundle can link to.
    const auto installed = [&](const char* name) {
        const QString program = bin + QLatin1Char('/') + QString::fromUtf8(name);
        writeFile(program, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        return program;
    };
    const QString xterm = installed("xterm");
    const QString python = installed("python3");
    // Writes a bundle whose executable is named Run, replaces that file with a symbolic link to
    // the given program, and returns the bundle's folder.
    const auto linkedBundle = [&](const QString& name, const QString& identifier, const QString& program) {
        writeBundle(apps.path(), name, identified(identifier, QStringLiteral("Run")));
        const QString entry = app(name + QStringLiteral("/Contents/MacOS/Run"));
        QFile::remove(entry);
        EXPECT_TRUE(QFile::link(program, entry));
        return app(name);
    };
    // A-XTerm.app and B-XTerm.app both link to xterm, and Script.app links to python3.
    std::vector<QString> bundles = {
        linkedBundle(QStringLiteral("A-XTerm.app"), QStringLiteral("com.example.a"), xterm),
        linkedBundle(QStringLiteral("B-XTerm.app"), QStringLiteral("com.example.b"), xterm),
        linkedBundle(QStringLiteral("Script.app"), QStringLiteral("com.example.script"), python),
    };
    // Twenty bundles with their own executables; none of them is run by any process.
    for (int n = 0; n < 20; ++n) {
        const QString name = QStringLiteral("Own%1.app").arg(n);
        writeBundle(apps.path(), name, identified(QStringLiteral("com.example.own%1").arg(n)));
        bundles.push_back(app(name));
    }
    uint64_t generation = 1;
    std::vector<QString> located;
    // The catalog gives a generation, the bundle list and a locator; the locator records the
    // folder name of every bundle the list asks it to locate.
    list->followBundleCatalog({[&] { return generation; }, [&] { return bundles; },
        [&](const FileUrl& bundle) {
            located.push_back(QDir(bundle.path()).dirName());
            return platform::BundleExecutable::locate(bundle);
        }});
    proc.addProcess(300, xterm);
    proc.addProcess(301, python);
    windows->show(0x300, 300);
    windows->show(0x301, 301);

    // The application expected for pid 300 from a given bundle, built on the bundle's canonical
    // path.
    const auto as = [&](const char* bundle, const char* identifier) {
        return RunningApplication{300,
            FileUrl::fromPath(QDir(app(QString::fromUtf8(bundle))).canonicalPath(), true).standardized(),
            QString::fromUtf8(identifier)};
    };
    // Both bundles link to xterm, yet pid 300 is reported as A-XTerm.app only; pid 301 runs
    // python3 and is reported as nothing.
    EXPECT_EQ(list->runningApplications(), std::vector{as("A-XTerm.app", "com.example.a")});
    // Only the bundles linking to the program a window's process runs are
    // read, and never one linking to an interpreter.
    EXPECT_EQ(located, (std::vector<QString>{QStringLiteral("A-XTerm.app"), QStringLiteral("B-XTerm.app")}));

    // The catalog loses the first: the second has it now.
    bundles.erase(bundles.begin());
    ++generation;
    // Clears the counts so that only what the catalog change causes is checked next.
    notifications.take();
    EXPECT_EQ(list->runningApplications(), std::vector{as("B-XTerm.app", "com.example.b")});
    // The change of bundle for pid 300 is told as one termination and one launch.
    EXPECT_EQ(notifications.take(), std::pair(1, 1));
}

// A terminal entry's program has no window of its own: the terminal whose
// window hosts it (its program among the window owner's descendants) is
// where it shows.
TEST_F(DisplayRunningApplicationsTest, ATerminalProgramIsHostedByTheTerminalWhoseWindowRunsIt)
{
    const InstalledDesktopEntryPtr editor
        = putEntry(QStringLiteral("vim"), QStringLiteral("/usr/bin/vim.basic"), {.terminal = true});
    const InstalledDesktopEntryPtr top
        = putEntry(QStringLiteral("htop"), QStringLiteral("/usr/bin/htop"), {.terminal = true});
    const InstalledDesktopEntryPtr shell
        = putEntry(QStringLiteral("org.example.Shell"), QStringLiteral("/usr/bin/bash"), {.terminal = true});
    const InstalledDesktopEntryPtr calculator = putEntry(QStringLiteral("xcalc"), QStringLiteral("/usr/bin/xcalc"));
    // Two terminals: one runs a shell that runs vim, the other a shell; a
    // calculator; and a vim of a terminal on another display (no window
    // here).
    proc.addProcess(40, QStringLiteral("/usr/bin/xterm"));
    // Sets up the chain 40 (xterm) to 41 (bash) to 42 (vim.basic); pid 50's terminal runs only
    // bash, and pid 70 runs vim.basic with no windowed ancestor.
    proc.setChildren(40, {41});
    proc.addProcess(41, QStringLiteral("/usr/bin/bash"));
    proc.setChildren(41, {42});
    proc.addProcess(42, QStringLiteral("/usr/bin/vim.basic"));
    proc.addProcess(50, QStringLiteral("/usr/bin/xterm"));
    proc.setChildren(50, {51});
    proc.addProcess(51, QStringLiteral("/usr/bin/bash"));
    proc.addProcess(60, QStringLiteral("/usr/bin/xcalc"));
    proc.addProcess(70, QStringLiteral("/usr/bin/vim.basic"));
    windows->show(0x400, 40, "xterm", "XTerm");
    windows->show(0x500, 50, "xterm", "XTerm");
    windows->show(0x600, 60, "xcalc", "XCalc");

    // Pid 42 runs vim.basic and descends from pid 40, whose window is shown here, so the terminal
    // at 40 hosts the editor.
    EXPECT_EQ(list->hostProcesses(editor->url()), std::vector<int64_t>{40});
    EXPECT_TRUE(list->hostProcesses(top->url()).empty()) << "htop runs nowhere";
    EXPECT_TRUE(list->hostProcesses(shell->url()).empty()) << "a shell is no program of its own";
    EXPECT_TRUE(list->hostProcesses(calculator->url()).empty()) << "not a terminal's program";
    // vim itself is no running application: it shows no window.
    EXPECT_EQ(identifiers(), (std::map<int64_t, QString>{{60, QStringLiteral("xcalc")}}));

    // vim ends: nothing hosts it.
    proc.setChildren(41, {});
    EXPECT_TRUE(list->hostProcesses(editor->url()).empty());
}

// However the entries change, one at a time or many at once, the windows'
// processes are the applications a list reading every entry afresh finds.
TEST_F(DisplayRunningApplicationsTest, ChangedDesktopEntriesGiveTheAnswersOfAllEntriesReadAfresh)
{
    const QString bin = QDir(apps.path()).canonicalPath();
    // The programs' paths are <canonical directory>/bin/<name>; no files are written there.
    const auto program = [&](const char* name) { return bin + QStringLiteral("/bin/") + QString::fromUtf8(name); };
    const auto put = [&](const char* identifier, const char* runs, std::optional<QString> windowClass = std::nullopt) {
        putEntry(QString::fromUtf8(identifier), program(runs), {.windowClass = std::move(windowClass)});
    };
    // Two entries share calc, two share term, and d.shell also names the class Shell, which pid
    // 601's window carries.
    put("b.calc", "calc");
    put("c.calc", "calc");
    put("d.shell", "term", QStringLiteral("Shell"));
    put("e.term", "term");
    proc.addProcess(600, program("calc"));
    proc.addProcess(601, program("term"));
    proc.addProcess(602, program("term"));
    proc.addProcess(603, program("editor"));
    proc.addProcess(606, program("viewer"));
    // Started for an entry's file: the entry holding that file names it.
    for (const auto& [pid, identifier] : {std::pair(604, "f.shell"), std::pair(605, "b.calc")}) {
        proc.addProcess(pid, program("started"));
        proc.setEnvironment(pid,
            {QByteArray::number(pid).prepend("VEXLIN_BUNDLE=") + ':'
                + QFile::encodeName(entryFile(QString::fromUtf8(identifier)))});
    }
    // Shows the same windows on any window owners, so the fresh list built in each step sees what
    // the followed list sees.
    const auto showAll = [](FakeWindowOwners& owners) {
        owners.show(0x600, 600);
        owners.show(0x601, 601, "term", "Shell");
        owners.show(0x602, 602);
        owners.show(0x603, 603);
        owners.show(0x604, 604);
        owners.show(0x605, 605);
        owners.show(0x606, 606, "viewer", "Viewer");
    };
    showAll(*windows);
    // The first read takes in every process before any step runs, so each step afterwards counts
    // as a change.
    list->runningApplications();

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // Each step changes the held entries; the steps run in order, each on top of the ones before
    // it.
    const Step steps[] = {
        {"an entry made anew, naming the same", [&] { put("c.calc", "calc"); }},
        {"an earlier entry takes a program", [&] { put("a.term", "term"); }},
        {"a later entry names a program already held", [&] { put("z.editor", "editor"); }},
        {"an entry before it takes that program too", [&] { put("y.editor", "editor"); }},
        {"the same entry changed again", [&] { put("y.editor", "editor"); }},
        {"the holder of a program runs another", [&] { put("a.term", "other"); }},
        {"the holder of a class is removed", [&] { entries->held.erase(QStringLiteral("d.shell")); }},
        {"a class named by a later entry", [&] { put("f.shell", "other", QStringLiteral("Shell")); }},
        {"an entry whose identifier is a window's class", [&] { put("viewer", "other"); }},
        {"an entry that names the class beats it", [&] { put("x.viewer", "other", QStringLiteral("Viewer")); }},
        {"the holder of a class keeps it under another file",
            [&] {
                // A copy of f.shell with only its resolved path changed, put under the same
                // identifier; its declared path stays the same.
                auto moved = std::make_shared<InstalledDesktopEntry>(*entries->held.at(QStringLiteral("f.shell")));
                moved->setResolvedPath(bin + QStringLiteral("/elsewhere/f.shell.desktop"));
                entries->held[QStringLiteral("f.shell")] = moved;
            }},
        {"many entries at once",
            [&] {
                // Zero-padded, so m000 to m399 sort in number order, all of them after f.shell and
                // before viewer, x.viewer, y.editor and z.editor.
                for (int index = 0; index < 400; ++index) {
                    put(QStringLiteral("m%1.editor").arg(index, 3, 10, QLatin1Char('0')).toUtf8().constData(),
                        "editor");
                }
            }},
        {"the holder of a program gone among many", [&] { entries->held.erase(QStringLiteral("y.editor")); }},
        {"every entry gone", [&] { entries->held.clear(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Kept only for the failure message.
        const std::vector<RunningApplication> before = list->runningApplications();
        step.change();
        // put() and erasing from held raise no generation, so every step must be followed by
        // changed() for the list to notice it.
        entries->changed();

        // A new list with its own window owners, following the same entries and process tree; its
        // first read is the answer that reading every entry afresh gives.
        const auto freshWindows = std::make_shared<FakeWindowOwners>();
        showAll(*freshWindows);
        const auto fresh = DisplayRunningApplications::create(freshWindows, proc.path());
        fresh->followDesktopEntries(entries);
        const std::vector<RunningApplication> expected = fresh->runningApplications();
        EXPECT_EQ(list->runningApplications(), expected) << "before: " << ::testing::PrintToString(before);
    }
    // No process was read again for any of it.
    EXPECT_EQ(list->processesRead(), 7u);
}
