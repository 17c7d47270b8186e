/*
 * Shared helpers for the settings tests. They build in-memory preferences, a calendar and a fixed
 * clock in the Europe/Berlin zone, 90-day usage snapshots and histories, a usage store seeded from
 * such a history, and diagnostics that have already been updated once. SettingsFixture wires fakes
 * into SettingsWindowController options. The helpers take the calendar and the time as arguments,
 * so the data they produce lines up with settingsNow().
 */
#include "SettingsTestSupport.h"

#include "support/InMemoryUserDefaults.h"

#include <QUuid>

namespace vexlin::testing {

// The preferences are backed by in-memory user defaults, so nothing written in one test reaches
// another.
std::shared_ptr<AppPreferencesStore> settingsPreferences()
{
    return AppPreferencesStore::create(
        std::make_shared<UserDefaultsAppPreferencesStorage>(std::make_shared<InMemoryUserDefaults>()));
}

std::shared_ptr<const UsageCalendar> berlinCalendar()
{
    return std::make_shared<SystemUsageCalendar>(QTimeZone("Europe/Berlin"));
}

QDateTime settingsNow()
{
    // The time is fixed at noon, so startOfDay gives midnight of the same date in Berlin.
    return QDateTime(QDate(2024, 3, 5), QTime(12, 0), QTimeZone("Europe/Berlin"));
}

std::vector<UsageCategoryDayRow> emptyWindow(const UsageCalendar& calendar, const QDateTime& now)
{
    std::vector<UsageCategoryDayRow> rows;
    const QDateTime today = calendar.startOfDay(now);
    // Offsets run from -89 to 0, giving 90 rows from oldest to today. The optional returned by
    // addingDays is dereferenced without a check.
    for (int offset = -89; offset <= 0; ++offset) {
        rows.push_back({calendar.startOfDay(*calendar.addingDays(today, offset)), UsageTotals{}});
    }
    return rows;
}

UsageAnalyticsSnapshot fullUsageSnapshot(const UsageCalendar& calendar, const QDateTime& now, int applications)
{
    UsageAnalyticsSnapshot snapshot;
    snapshot.last90DayCategoryRows = emptyWindow(calendar, now);
    int day = 0;
    for (UsageCategoryDayRow& row : snapshot.last90DayCategoryRows) {
        // Day 0 gives 3, 10 and 4, and day 1 gives 4, 11 and 5. The lifetime totals add up these
        // same rows field by field, so they always agree with the window.
        row.totals = UsageTotals{3 + day % 5, 10 + day % 7, 4 + day % 3};
        snapshot.lifetimeTotals.hud += row.totals.hud;
        snapshot.lifetimeTotals.optionDigit += row.totals.optionDigit;
        snapshot.lifetimeTotals.optionLetter += row.totals.optionLetter;
        ++day;
    }
    for (int index = 0; index < applications; ++index) {
        UsageAppRow row;
        row.bundleIdentifier = QStringLiteral("com.example.application%1").arg(index);
        row.displayName = QStringLiteral("Application %1").arg(index);
        // Application 0 gets 1000 successes, application 1 gets 997, and so on, with failures of
        // index % 7. The 90-day row halves the successes with integer division, so 997 becomes
        // 498.
        row.successCount = 1000 - index * 3;
        row.failureCount = index % 7;
        snapshot.allTimeAppRows.push_back(row);
        row.successCount /= 2;
        snapshot.last90DayAppRows.push_back(row);
    }
    // startedOn is 120 days before today, which is earlier than the 90-day window.
    snapshot.startedOn = calendar.startOfDay(now).addDays(-120);
    return snapshot;
}

AppMapping usageMapping(int index)
{
    const QString name = QStringLiteral("Application %1").arg(index);
    // The name and bundle identifier match those in fullUsageSnapshot. The letter cycles through
    // 'A' + index % 26, so index 27 gets 'B'.
    return AppMapping{name, QStringLiteral("com.example.application%1").arg(index),
        FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(name), true), ApplicationResolution::notFound(),
        MappingSource::letter(QLatin1Char('A' + index % 26))};
}

StoredUsageState fullUsageHistory(const UsageCalendar& calendar, const QDateTime& now, int applications)
{
    StoredUsageState state;
    const QDateTime start = calendar.startOfDay(now);
    for (int offset = -89; offset <= 0; ++offset) {
        // Each of the 90 days gets one increment per category and one outcome per application. The
        // first argument to addOutcome is true for indexes 0, 7, 14 and so on.
        const UsageDayKey day = *UsageDayKey::make(*calendar.addingDays(start, offset), calendar);
        for (const UsageCategory category : kAllUsageCategories) {
            state.incrementCategory(category, day);
        }
        for (int index = 0; index < applications; ++index) {
            state.addOutcome(index % 7 == 0, usageMapping(index), day);
        }
    }
    state.startedOn = calendar.startOfDay(now).addDays(-120);
    return state;
}

std::unique_ptr<UsageAnalyticsStore> fullUsageStore(std::shared_ptr<UserDefaults> defaults,
    std::shared_ptr<const UsageCalendar> calendar, const QDateTime& now, int applications)
{
    auto persistence = std::make_shared<UserDefaultsUsageAnalyticsPersistence>(std::move(defaults));
    (void)persistence->saveData(fullUsageHistory(*calendar, now, applications).encode());
    return std::make_unique<UsageAnalyticsStore>(
        persistence, std::move(calendar), [now] { return now; }, [] { return std::nullopt; }, [] { return QUuid(); });
}

std::shared_ptr<ShortcutDiagnostics> readyDiagnostics(const std::shared_ptr<ManualMainQueue>& queue)
{
    auto diagnostics = ShortcutDiagnostics::create(std::make_shared<TaskDelayedCallbackScheduler>(queue));
    // update is called once at creation, before any test uses the diagnostics.
    diagnostics->update(true, std::nullopt);
    return diagnostics;
}

SettingsFixture::SettingsFixture()
{
    // The controller is built from the fixture's shared fakes, with the bundle already under
    // /Applications.
    launchAtLogin = LaunchAtLoginController::create(
        loginItems, installer, FileUrl::fromPath(QStringLiteral("/Applications/Vexlin.app"), true));
    usage->emptyDays = emptyWindow(*calendar, now);
    usage->current.last90DayCategoryRows = usage->emptyDays;
    // There is one screen of 1440 by 900. The second rectangle starts at y 25 and is 875 tall, so
    // both end at 900.
    screens->screens = {{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}};
}

SettingsFixture::~SettingsFixture() = default;

SettingsWindowController::Options SettingsFixture::options()
{
    SettingsWindowController::Options options;
    options.queue = queue;
    options.activator = activator;
    options.activationObserver = activationObserver;
    options.screenProvider = screens;
    options.presentationScheduler = std::make_shared<TaskSettingsPresentationScheduler>(queue);
    // Each call returns a new id, built from nextFocusID, which is incremented every time.
    options.focusRequestIDProvider = [this] { return QUuid(nextFocusID++, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
    options.installationChecker = installationChecker;
    options.resetConfirmer = resetConfirmer;
    options.calendar = calendar;
    // The lambda reads the fixture's now each time it is called, so a test can move the clock
    // after options() has been built.
    options.now = [this] { return now; };
    options.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    options.installsSettingsShortcut = false;
    return options;
}

std::shared_ptr<SettingsWindowController> SettingsFixture::makeController()
{
    // Each call builds a new controller from the same shared fakes and fresh options.
    return SettingsWindowController::create(preferences, diagnostics, launchAtLogin, usage, options());
}

} // namespace vexlin::testing
