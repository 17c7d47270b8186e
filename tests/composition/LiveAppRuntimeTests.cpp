// The program as the composition root assembles it, over the inert desktop
// (no X server) and real application and preference folders.
#include "shell/composition/LiveAppRuntime.h"

#include "catalog/KeyboardMappingStore.h"
#include "foundation/ManualMainQueue.h"
#include "input/HUDFeatureController.h"
#include "input/OptionDigitHotKeyFeatureController.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "preferences/AppPreferencesStore.h"
#include "preferences/FileUserDefaults.h"
#include "settings/SettingsWindowController.h"
#include "shell/AppCoordinator.h"
#include "shell/MenuBarController.h"
#include "shell/MenuBarExtraStore.h"
#include "support/InMemoryUserDefaults.h"
#include "usage/UsageAnalyticsStore.h"

#include "support/BundleFixture.h"
#include "support/DockTileFixture.h"
#include "support/LogCapture.h"
#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// How far the manual queue is moved so the timers that start() schedules get a turn; the
// missing-Dock-file test counts on the Dock's poll having read the file within this span.
constexpr Milliseconds kTwoSeconds{2000};

// Whether a failure panel with the title is on screen.
bool panelShows(const QString& title)
{
    // Only visible windows with exactly this title count, so a panel the test has hidden no longer
    // counts and a later check sees only a newly shown one.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title) {
            return true;
        }
    }
    return false;
}

// Each test gets its own temporary folder, manual main queue, in-memory defaults and menu-bar
// store, so nothing carries over between tests; terminations counts how often the runtime asks the
// application to quit.
class LiveAppRuntimeTest : public ::testing::Test {
protected:
    // Builds the runtime's inputs over the temporary folder: the application, preference,
    // desktop-entry and home folders all live inside it, and opensDisplay false keeps the platform
    // off any X server. The platform is given the fixture's queue, so its timers and posted work
    // run only when a test runs or advances that queue. The status defaults to a value-initialized
    // DefaultsLoadStatus, which the tests treat as a load without problems.
    LiveAppRuntime::Environment environment(
        std::shared_ptr<UserDefaults> store, std::optional<DefaultsLoadStatus> status = DefaultsLoadStatus{})
    {
        // The Folders fields are positional, so their order must match the struct's declaration;
        // the fourth is left empty here.
        const platform::LivePlatform::Folders folders{{folder.filePath(QStringLiteral("Applications"))},
            folder.filePath(QStringLiteral("Preferences")), {folder.filePath(QStringLiteral("share/applications"))}, {},
            folder.filePath(QStringLiteral("home"))};
        // Quitting is replaced by a counter, so a quit command can be observed without ending the
        // test process.
        return {
            .defaults = std::move(store),
            .defaultsLoadStatus = std::move(status),
            .platform = platform::LivePlatform::make({.queue = queue, .folders = folders, .opensDisplay = false}),
            .menuBarStore = menuBarStore,
            .executablePath = folder.filePath(QStringLiteral("Build/Vexlin.app/Contents/MacOS/Vexlin")),
            .terminateApplication = [this] { ++terminations; },
        };
    }

    // Reads the fixture's defaults member at the moment of the call, so a test that replaces
    // defaults before calling build gets a runtime over the new store.
    std::shared_ptr<LiveAppRuntime> build(std::optional<DefaultsLoadStatus> status = DefaultsLoadStatus{})
    {
        return std::make_shared<LiveAppRuntime>(environment(defaults, std::move(status)));
    }

    // A coordinator over a runtime built the way the program builds it.
    std::unique_ptr<AppCoordinator> coordinator(std::shared_ptr<LiveAppRuntime>& runtime)
    {
        // The runtime is handed back through the parameter so the test can inspect the very
        // runtime the coordinator will run.
        runtime = build();
        // The factory returns the runtime already built, and an empty process environment keeps
        // the test runner's variables away from the coordinator.
        return std::make_unique<AppCoordinator>([runtime] { return runtime; }, QProcessEnvironment());
    }

    // A failure counts as reported once its marker key exists in the defaults, whatever value is
    // stored under it.
    bool reported(const QString& failureId) const
    {
        return defaults->object(QStringLiteral("configurationFailure.reported.") + failureId).has_value();
    }

    TemporaryDirectory folder;
    // Nothing scheduled on this queue runs until a test calls runUntilIdle or advance, which makes
    // the pending timers countable and time deterministic.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<MenuBarExtraStore> menuBarStore = std::make_shared<MenuBarExtraStore>();
    int terminations = 0;
};

TEST_F(LiveAppRuntimeTest, NothingRunsBeforeStartAndNothingIsLeftRunningAfterStop)
{
    std::shared_ptr<LiveAppRuntime> runtime;
    const auto program = coordinator(runtime);
    // Held weakly so the check after stop can tell whether anything still owns the runtime.
    const std::weak_ptr<LiveAppRuntime> weakRuntime = runtime;
    // Construction may leave one-off work for now (a view's layout pass),
    // but no timer: nothing is left once that has run.
    queue->runUntilIdle();
    EXPECT_EQ(queue->livePendingCount(), 0u) << "construction started something that runs on its own";

    program->start();
    // The test's own reference is dropped so that only the coordinator and what it wired can keep
    // the runtime alive.
    runtime.reset();
    ASSERT_EQ(program->state(), AppCoordinator::State::running);
    // The Dock, catalog and process polls tick.
    EXPECT_GT(queue->livePendingCount(), 0u);
    // Moving time on lets each poll fire at least once and reschedule itself, so stop has live
    // timers to cancel.
    queue->advance(kTwoSeconds);

    // Stop must both cancel every timer and release every callback holding the runtime; the expiry
    // check and the idle count below test each in turn.
    program->stop();
    EXPECT_TRUE(weakRuntime.expired()) << "a callback keeps the runtime alive";
    // Every timer was cancelled: what is left runs out.
    queue->runUntilIdle();
    EXPECT_EQ(queue->livePendingCount(), 0u);
}

TEST_F(LiveAppRuntimeTest, WithoutADisplayTheHealthTellsWhatIsUnavailable)
{
    // Written before the runtime is built so construction reads the HUD as enabled; even so, its
    // health reads disabled until start.
    ASSERT_TRUE(defaults->set(UserDefaultsHUDFeaturePreferences::kEnabledKey, true).ok());
    std::shared_ptr<LiveAppRuntime> runtime;
    const auto program = coordinator(runtime);
    EXPECT_EQ(runtime->optionDigitController()->health().kind(), OptionDigitHotKeyHealth::Kind::notStarted);
    EXPECT_EQ(runtime->hudFeatureController()->health().kind(), HUDHealth::Kind::disabled);

    // Without a display the hot key cannot be registered at start, and the enabled HUD reports
    // that it needs permission instead of running.
    program->start();
    EXPECT_EQ(runtime->optionDigitController()->health().kind(), OptionDigitHotKeyHealth::Kind::registrationFailed);
    EXPECT_EQ(runtime->hudFeatureController()->health().kind(), HUDHealth::Kind::needsPermission);
    program->stop();
}

TEST_F(LiveAppRuntimeTest, TheStatusMenuPublishesIntoTheStoreItIsGivenAndHearsItsCommands)
{
    // Built without a coordinator and never started: construction alone publishes into the store.
    const auto runtime = build();
    // The status item draws from the same store: what the menu publishes is
    // there, and what the user picks there reaches the menu.
    EXPECT_NE(menuBarStore->presentation(), MenuBarPresentation::initial());
    // A quit picked in the store travels to the runtime and on to terminateApplication exactly
    // once.
    menuBarStore->perform(MenuBarCommand::quit());
    EXPECT_EQ(terminations, 1);
}

TEST_F(LiveAppRuntimeTest, TheSettingsCommandShowsTheSettingsWindowAndStopClosesIt)
{
    std::shared_ptr<LiveAppRuntime> runtime;
    const auto program = coordinator(runtime);
    // Fetched before start so the same controller can still be checked after stop.
    const std::shared_ptr<SettingsWindowController> settings = runtime->settingsWindowController();
    program->start();
    program->showSettings();
    // The queue is run before checking, since the window is expected to appear only once queued
    // work has run.
    queue->runUntilIdle();
    ASSERT_NE(settings->window(), nullptr);
    EXPECT_TRUE(settings->window()->isVisible());

    program->stop();
    // Stop may either destroy the window or hide it; both pass.
    EXPECT_TRUE(settings->window() == nullptr || !settings->window()->isVisible());
}

TEST_F(LiveAppRuntimeTest, TheDockFileAndTheApplicationFolderMakeTheDigits)
{
    // Installs a bundle with identifier com.example.first into the temporary Applications folder;
    // the Dock entry below points at this bundle's URL.
    const FileUrl first = writeBundle(folder.filePath(QStringLiteral("Applications")), QStringLiteral("First.app"),
        {QStringLiteral("com.example.first"), QStringLiteral("First"), {}, {}, {}});
    // A Dock file whose persistent-apps array holds a single entry, so only the first digit can be
    // mapped.
    writePropertyList(folder.filePath(QStringLiteral("Preferences/com.apple.dock.plist")),
        PropertyListValue(PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"),
            PropertyListValue(PropertyListValue::Array{PropertyListValue(
                dockApp(QStringLiteral("First"), QStringLiteral("com.example.first"), first.absoluteString()))})}}));

    std::shared_ptr<LiveAppRuntime> runtime;
    const auto program = coordinator(runtime);
    program->start();
    // Read right after start with no queue turn, so start itself must have read the Dock file and
    // the catalog.
    const KeyboardMappingSnapshot snapshot = runtime->mappingStore()->snapshot();
    // Digits are indexed from 1: the first Dock entry maps to digit 1, and digit 2 has no entry.
    const AppMapping* mapping = snapshot.numberEntries.at(1).mapping();
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->bundleIdentifier, QStringLiteral("com.example.first"));
    EXPECT_TRUE(mapping->isResolved());
    EXPECT_EQ(snapshot.numberEntries.at(2).mapping(), nullptr);
    program->stop();
}

// The Dock names a program that is not installed yet: once it is, the
// catalog's change resolves the digit again. Nothing else re-reads an
// unchanged Dock file, so only the runtime's wiring from the catalog to the
// store and the Dock gets it there.
TEST_F(LiveAppRuntimeTest, AProgramInstalledLaterReachesItsDockDigit)
{
    const QString applications = folder.filePath(QStringLiteral("Applications"));
    // A directory-form URL for a bundle that does not exist yet, written into the Dock file ahead
    // of the install.
    const FileUrl planned = FileUrl::fromPath(applications + QStringLiteral("/First.app"), true);
    // The Applications folder exists but is empty, so the catalog has a folder to look at while
    // the digit stays unresolved.
    ASSERT_TRUE(QDir().mkpath(applications));
    writePropertyList(folder.filePath(QStringLiteral("Preferences/com.apple.dock.plist")),
        PropertyListValue(PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"),
            PropertyListValue(PropertyListValue::Array{PropertyListValue(
                dockApp(QStringLiteral("First"), QStringLiteral("com.example.first"), planned.absoluteString()))})}}));

    std::shared_ptr<LiveAppRuntime> runtime;
    const auto program = coordinator(runtime);
    program->start();
    const auto firstDigitResolved = [&] {
        const AppMapping* mapping = runtime->mappingStore()->snapshot().numberEntries.at(1).mapping();
        return mapping != nullptr && mapping->isResolved();
    };
    ASSERT_FALSE(firstDigitResolved()) << "nothing is installed yet";
    // Kept to show below that the catalog's revision moved, not only that the digit resolved.
    const uint64_t revision = runtime->mappingStore()->snapshot().applicationCatalogRevision;

    writeBundle(applications, QStringLiteral("First.app"),
        {QStringLiteral("com.example.first"), QStringLiteral("First"), {}, {}, {}});
    // The catalog hears of it (a watch, then its poll), bounded for a failing run.
    for (int turn = 0; turn < 40 && !firstDigitResolved(); ++turn) {
        // Processing Qt events delivers any file-watch notification, and advancing the queue by
        // half a second drives the catalog's poll; 40 turns cap the wait at 20 seconds of queue
        // time.
        QCoreApplication::processEvents();
        queue->advance(Milliseconds(500));
    }
    ASSERT_TRUE(firstDigitResolved()) << "the catalog's change never reached the Dock's digit";
    // The revision must have grown, showing the resolution came through a change in the catalog.
    EXPECT_GT(runtime->mappingStore()->snapshot().applicationCatalogRevision, revision);
    program->stop();
}

// A first start without a Dock file: every digit says the file is missing
// and where it goes, and the status menu follows the file as it appears.
TEST_F(LiveAppRuntimeTest, TheStatusMenuKnowsWhileNoDockFileHasBeenWritten)
{
    // No Dock file is written before start, so this path does not exist when the runtime first
    // looks.
    const QString dockFile = folder.filePath(QStringLiteral("Preferences/com.apple.dock.plist"));
    std::shared_ptr<LiveAppRuntime> runtime;
    const auto program = coordinator(runtime);
    program->start();
    const NumberMappingProblem* problem = runtime->mappingStore()->snapshot().numberEntries.at(1).problem();
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->kind(), NumberMappingProblem::Kind::dockFileMissing);
    // The status menu's health names the exact missing path, matching the digit's problem.
    EXPECT_EQ(runtime->menuBarController()->health().missingDockFile, dockFile);

    writePropertyList(dockFile,
        PropertyListValue(PropertyListValue::Dictionary{
            {QStringLiteral("persistent-apps"), PropertyListValue(PropertyListValue::Array{})}}));
    // The Dock's poll reads it.
    queue->advance(kTwoSeconds);
    // Once the poll finds the file, the missing path is cleared to an empty string even though its
    // array holds no apps.
    EXPECT_EQ(runtime->menuBarController()->health().missingDockFile, QString());
    program->stop();
}

TEST_F(LiveAppRuntimeTest, StoredDataProblemsAreReportedOnceDuringConstruction)
{
    struct Case {
        const char* name;
        std::optional<DefaultsLoadStatus> status;
        QByteArray usageHistory;
        QString expectedFailure;
    };
    // The set-aside path is part of the failure id, so each file set aside gets its own marker.
    const QString setAside = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist.corrupt.1"));
    // The usage-history case stores a version that is text instead of a number; the last case
    // expects no marker at all.
    const std::vector<Case> cases = {
        {"unreadable settings file",
            DefaultsLoadStatus{DefaultsLoadStatus::Outcome::unreadable, QStringLiteral("Permission denied"), {}}, {},
            QStringLiteral("defaults.unreadable")},
        {"damaged settings file set aside",
            DefaultsLoadStatus{DefaultsLoadStatus::Outcome::setAside, QStringLiteral("not a dictionary"), setAside}, {},
            QStringLiteral("defaults.set-aside.") + setAside},
        {"unreadable usage history", DefaultsLoadStatus{}, QByteArray("{\"version\":\"one\"}"),
            QStringLiteral("usageAnalytics.persistence.corrupt")},
        {"readable data", DefaultsLoadStatus{}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store per case, assigned to the fixture member so build uses it and markers from
        // earlier cases cannot leak in.
        defaults = std::make_shared<InMemoryUserDefaults>();
        if (!c.usageHistory.isEmpty()) {
            ASSERT_TRUE(defaults->set(QStringLiteral("usageAnalytics.v1"), c.usageHistory).ok());
        }
        // Only constructed, never started: the reports must be written during construction.
        const auto runtime = build(c.status);
        std::vector<QString> shown;
        for (const auto& [key, value] : defaults->values()) {
            if (key.startsWith(QStringLiteral("configurationFailure.reported."))) {
                // The marker prefix is stripped so what remains is the failure id itself.
                shown.push_back(key.mid(QStringLiteral("configurationFailure.reported.").size()));
            }
        }
        // Exactly one marker for each problem case and none for readable data.
        EXPECT_EQ(
            shown, c.expectedFailure.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.expectedFailure});
    }
}

// Every file set aside is reported once, under an id that names it: the
// markers of earlier ones, which name events that never come again, are
// pruned, so that one marker of the kind stays however often it happens.
TEST_F(LiveAppRuntimeTest, OneMarkerOfFilesSetAsideIsKept)
{
    const QString marker = QStringLiteral("configurationFailure.reported.");
    const QString earlier
        = marker + QStringLiteral("defaults.set-aside.") + folder.filePath(QStringLiteral("a.corrupt."));
    // A marker of another kind, which pruning must leave alone.
    const QString other = marker + QStringLiteral("mapping.persistence.corrupt");
    const QString setAside = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist.corrupt.3"));
    struct Case {
        const char* name;
        std::optional<DefaultsLoadStatus> status;
        std::vector<QString> kept;
    };
    // kept is compared as an ordered vector, so it must list keys in the order values() yields
    // them.
    const std::vector<Case> cases = {
        {"another file set aside now",
            DefaultsLoadStatus{DefaultsLoadStatus::Outcome::setAside, QStringLiteral("not a dictionary"), setAside},
            {marker + QStringLiteral("defaults.set-aside.") + setAside, other}},
        {"nothing set aside now", DefaultsLoadStatus{}, {other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults = std::make_shared<InMemoryUserDefaults>();
        // The old markers are seeded before the runtime exists, so pruning must happen during
        // construction.
        for (const QString& key : {earlier + QLatin1Char('1'), earlier + QLatin1Char('2'), other}) {
            ASSERT_TRUE(defaults->set(key, true).ok());
        }
        const auto runtime = build(c.status);
        std::vector<QString> markers;
        for (const auto& [key, value] : defaults->values()) {
            if (key.startsWith(marker)) {
                markers.push_back(key);
            }
        }
        EXPECT_EQ(markers, c.kept);
    }
}

// A save that keeps failing (a full disk, a lost permission) is shown once
// and logged once, however many changes meet it: the marker that the panel
// was shown cannot be saved either, nor can the preferences changed after.
TEST_F(LiveAppRuntimeTest, ASettingsWriteThatFailsInTheBackgroundIsReportedAndLoggedOncePerCause)
{
    // Each failing save names its own temporary file; the cause is the same.
    class FailingStorage final : public platform::DefaultsFileStorage {
    public:
        // Two modes: with a full disk every write fails with ENOSPC and a message naming a new
        // temporary file per attempt; with a lost permission writes go to the real storage but,
        // after open(), reads are refused and the file's mode shows no permissions.
        explicit FailingStorage(bool permissionLost)
            : permissionLost_(permissionLost)
        {
        }
        platform::IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override
        {
            // Before open() is called reads pass through, so FileUserDefaults::open can load the
            // file normally.
            if (permissionLost_ && opened_) {
                platform::IdentifiedFileRead refused;
                refused.error = QStringLiteral("%1: Permission denied").arg(path);
                refused.problem = RegularFileProblem::inaccessible;
                // The refused read still reports the file's identity, taken from fileIdentity and
                // so with its permission bits cleared.
                refused.identity = fileIdentity(path);
                return refused;
            }
            return files.readIdentifiedFile(path, maximumSize);
        }
        std::optional<platform::FileIdentity> fileIdentity(const QString& path) const override
        {
            std::optional<platform::FileIdentity> identity = files.fileIdentity(path);
            // chmod 000 once the store has opened it.
            if (identity && permissionLost_ && opened_) {
                // Clearing all of 07777 removes the read, write, execute, setuid, setgid and
                // sticky bits while keeping the file-type bits.
                identity->mode &= ~07777U;
            }
            return identity;
        }
        platform::FileWriteOutcome writeFileAtomically(const QString& path, const QByteArray& bytes,
            const platform::FileWritePrecondition& unchanged) const override
        {
            // In this mode the write itself succeeds; the failure comes from the reads and
            // identity checks around it.
            if (permissionLost_) {
                return files.writeFileAtomically(path, bytes, unchanged);
            }
            // Each failing write increments attempt, so no two messages are equal although the
            // cause, ENOSPC, stays the same.
            return platform::FileWriteOutcome{
                QStringLiteral("cannot write %1.tmp%2: No space left on device").arg(path).arg(++attempt),
                QStringLiteral("ENOSPC"), false, {}};
        }
        void removeInterruptedWrites(const QString&) const override { }
        bool moveAside(const QString& path, const QString& asidePath) const override
        {
            return files.moveAside(path, asidePath);
        }
        std::unique_ptr<platform::FileWatch> watchFile(const QString&, std::function<void()>) override
        {
            // No watch is returned, so the store hears of no file changes through this storage.
            return nullptr;
        }
        // Called after FileUserDefaults::open so the initial load sees a normal file.
        void open() { opened_ = true; }

        platform::PosixDefaultsFileStorage files;
        // Mutable because writeFileAtomically is const; counts failing writes and stays at zero in
        // the permission mode.
        mutable int attempt = 0;

    private:
        bool permissionLost_;
        bool opened_ = false;
    };
    // Hides rather than closes, so a later panelShows sees only a panel shown after this point.
    const auto hidePanels = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowTitle() == QStringLiteral("Settings Could Not Be Saved")) {
                window->hide();
            }
        }
    };
    for (const bool permissionLost : {false, true}) {
        SCOPED_TRACE(permissionLost ? "a lost permission" : "a full disk");
        // Each cause gets its own subfolder so the first run's file does not affect the second.
        const QString path
            = folder.filePath(QStringLiteral("%1/com.plumfern.Vexlin.plist").arg(permissionLost ? "lost" : "full"));
        // An empty dictionary is written first so the open finds a valid file.
        writeFile(path, PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{})));
        const auto storage = std::make_shared<FailingStorage>(permissionLost);
        const auto file = FileUserDefaults::open(path, queue, storage);
        storage->open();
        // The runtime is built over the failing file store, so the marker it tries to save for the
        // panel meets the same failure.
        const auto runtime = std::make_shared<LiveAppRuntime>(environment(file));
        // Capture starts after construction, so only messages from the saves below are counted.
        vexlin::testing::LogCapture log;

        // The write results are not checked; the test judges only what the runtime shows and logs.
        [[maybe_unused]] const DefaultsWriteResult written
            = file->set(QStringLiteral("settings.hudOpacity"), int64_t{70});
        [[maybe_unused]] const DefaultsWriteResult flushed = file->flush();
        // Runs the background save and the report it triggers.
        queue->runUntilIdle();
        // It cannot be remembered as shown, but it is shown.
        EXPECT_TRUE(panelShows(QStringLiteral("Settings Could Not Be Saved")));
        hidePanels();

        // The next failure of the same kind is the same problem for the user.
        [[maybe_unused]] const DefaultsWriteResult later
            = file->set(QStringLiteral("settings.hudTheme"), QStringLiteral("dark"));
        [[maybe_unused]] const DefaultsWriteResult flushedAgain = file->flush();
        // Changes through the preferences store also reach the failing file, adding more saves
        // that meet the same cause.
        runtime->appPreferences()->setHudOpacity(HUDOpacityPreference::sixty);
        runtime->appPreferences()->setHudTheme(HUDThemePreference::light);
        queue->runUntilIdle();
        // In the full-disk mode at least two writes must have been tried, so the absent second
        // panel is not just an absent second save.
        EXPECT_GE(storage->attempt, permissionLost ? 0 : 2);
        EXPECT_FALSE(panelShows(QStringLiteral("Settings Could Not Be Saved")));
        std::vector<QString> lines;
        for (const vexlin::testing::LogCapture::Message& message : log.messages()) {
            // Only warnings and above from the Preferences category count; info and debug messages
            // are ignored.
            if (message.category == QLatin1String("com.plumfern.Vexlin.Preferences") && message.type != QtInfoMsg
                && message.type != QtDebugMsg) {
                lines.push_back(message.text);
            }
        }
        // On failure every captured line is printed, joined by newlines.
        ASSERT_EQ(lines.size(), 1U) << QStringList(lines.begin(), lines.end()).join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Preferences could not be saved: ")));
        hidePanels();
    }
}

TEST_F(LiveAppRuntimeTest, WhatAnotherProgramWritesReachesThePreferencesTheLettersAndTheUsageHistory)
{
    const QString path = folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist"));
    // Real POSIX storage, so the hand edit below really changes the file on disk.
    const auto file
        = FileUserDefaults::open(path, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
    const auto runtime = std::make_shared<LiveAppRuntime>(environment(file));
    // Saved once before the edit so the file exists and holds the runtime's own values when it is
    // read.
    ASSERT_TRUE(file->flush());
    std::vector<AppPreferenceChange> announced;
    const auto observation
        = runtime->appPreferences()->observe([&](const AppPreferenceChange& change) { announced.push_back(change); });
    std::vector<UsageAnalyticsSnapshot> published;
    runtime->usageAnalytics()->setOnChange(
        [&](const UsageAnalyticsSnapshot& snapshot) { published.push_back(snapshot); });

    // A hand edit: the theme, a letter and the usage counts, and a key of its own.
    const auto parsed
        = PropertyList::readFile(vexlin::platform::PosixFileSystem(), path, PropertyList::kMaximumDomainFileSize);
    // Falls back to an empty dictionary if the file cannot be parsed or is not a dictionary.
    PropertyListValue::Dictionary edited = parsed.value && parsed.value->asDictionary()
        ? *parsed.value->asDictionary()
        : PropertyListValue::Dictionary{};
    edited.insert_or_assign(QStringLiteral("settings.hudTheme"), QStringLiteral("dark"));
    edited.insert_or_assign(QStringLiteral("settings.hudOpacity"), int64_t{100});
    edited.insert_or_assign(QStringLiteral("usageAnalytics.v1"),
        QByteArray(R"({"version":1,"totals":["hud",5],"daily":[],"apps":{},"appDaily":[]})"));
    edited.insert_or_assign(QStringLiteral("letterMappings.v1"),
        QByteArray(R"([{"letter":"M","bundleIdentifier":"com.example.mail","displayName":"Mail",)"
                   R"("lastKnownURL":"file:///nowhere/Mail.app/"}])"));
    edited.insert_or_assign(QStringLiteral("byHand"), QStringLiteral("kept"));
    // A null result means the atomic write succeeded.
    ASSERT_TRUE(vexlin::platform::writeFileAtomically(path, PropertyList::toXml(PropertyListValue(edited))).isNull());

    // Vexlin changes something else and saves: the edit is merged, not lost.
    ASSERT_TRUE(file->set(QStringLiteral("settings.windowPlacement"), QStringLiteral("displayUnderMouse")));
    ASSERT_TRUE(file->flush());
    // Runs the queued notifications to the preference observer, the usage store and the mapping
    // store.
    queue->runUntilIdle();

    EXPECT_EQ(announced, std::vector<AppPreferenceChange>{AppPreferenceChange::hudTheme(HUDThemePreference::dark)})
        << "the opacity's effective value did not change";
    EXPECT_EQ(runtime->appPreferences()->hudTheme(), HUDThemePreference::dark);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().lifetimeTotals.hud, 5);
    // The letter M arrives even though its lastKnownURL points at a bundle that does not exist.
    EXPECT_TRUE(runtime->mappingStore()->snapshot().letterMappings.contains(QLatin1Char('M')));
    const auto saved
        = PropertyList::readFile(vexlin::platform::PosixFileSystem(), path, PropertyList::kMaximumDomainFileSize);
    ASSERT_TRUE(saved.value && saved.value->asDictionary());
    const PropertyListValue* byHand = saved.value->member(QStringLiteral("byHand"));
    ASSERT_NE(byHand, nullptr) << "another program's key survives Vexlin's save";
    EXPECT_EQ(*byHand, PropertyListValue(QStringLiteral("kept")));
}

} // namespace
