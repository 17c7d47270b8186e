#pragma once

// Fakes of the Settings window's collaborators, shared by its tests, the
// benchmarks and the screenshot tool.

#include "foundation/ManualMainQueue.h"
#include "foundation/UserDefaults.h"
#include "input/ShortcutDiagnostics.h"
#include "preferences/AppPreferencesStore.h"
#include "settings/LaunchAtLoginController.h"
#include "settings/SettingsWindowController.h"
#include "settings/UsageSettingsModel.h"
#include "usage/StoredUsageState.h"
#include "usage/UsageAnalytics.h"
#include "usage/UsageAnalyticsStore.h"
#include "usage/UsageCalendar.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <ostream>

class QWidget;

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vexlin::testing {

std::shared_ptr<AppPreferencesStore> settingsPreferences();

// The login item as a test sets it; register and unregister fail with the
// given message while one is set.
class FakeLaunchAtLoginManager final : public LaunchAtLoginManaging {
public:
    platform::LoginItemStatus status() override { return currentStatus; }
    void registerItem() override
    {
        ++registrations;
        if (registerError) {
            throw platform::LoginItemError(*registerError);
        }
        currentStatus = statusAfterRegister;
    }
    void unregisterItem() override
    {
        ++unregistrations;
        if (unregisterError) {
            throw platform::LoginItemError(*unregisterError);
        }
        currentStatus = platform::LoginItemStatus::notRegistered;
    }
    void openLoginItemsSettings() override { ++openedSettings; }

    platform::LoginItemStatus currentStatus = platform::LoginItemStatus::notRegistered;
    platform::LoginItemStatus statusAfterRegister = platform::LoginItemStatus::enabled;
    std::optional<QString> registerError;
    std::optional<QString> unregisterError;
    int registrations = 0;
    int unregistrations = 0;
    int openedSettings = 0;
};

// Keeps every install request until the test finishes it.
class FakeApplicationInstaller final : public ApplicationInstalling {
public:
    void install(bool replacingExisting, ApplicationInstallCompletion completion) override
    {
        requests.push_back(replacingExisting);
        completions.push_back(std::move(completion));
    }
    void finish(bool installed)
    {
        auto completion = std::move(completions.front());
        completions.erase(completions.begin());
        completion(installed, nullptr);
    }
    void fail(const QString& message)
    {
        auto completion = std::move(completions.front());
        completions.erase(completions.begin());
        completion(false, std::make_exception_ptr(platform::LoginItemError(message)));
    }

    std::vector<bool> requests;
    std::vector<ApplicationInstallCompletion> completions;
};

// A usage store whose snapshot a test sets.
class FakeUsageProvider final : public UsageAnalyticsProviding {
public:
    UsageAnalyticsSnapshot snapshot() override
    {
        ++reads;
        return current;
    }
    const ChangeHandler& onChange() const override { return handler; }
    void setOnChange(ChangeHandler changeHandler) override { handler = std::move(changeHandler); }
    void reset() override
    {
        ++resets;
        current = UsageAnalyticsSnapshot{};
        current.last90DayCategoryRows = emptyDays;
        publish(current);
    }
    void publish(const UsageAnalyticsSnapshot& snapshot)
    {
        current = snapshot;
        if (handler) {
            handler(snapshot);
        }
    }

    UsageAnalyticsSnapshot current;
    std::vector<UsageCategoryDayRow> emptyDays;
    ChangeHandler handler;
    int reads = 0;
    int resets = 0;
};

class FakeInstallationChecker final : public ApplicationInstallationChecking {
public:
    std::optional<FileUrl> applicationURL(const QString& bundleIdentifier) override
    {
        ++questions[bundleIdentifier];
        const auto found = installed.find(bundleIdentifier);
        return found == installed.end() ? std::nullopt : std::optional<FileUrl>(found->second);
    }

    std::map<QString, FileUrl> installed;
    std::map<QString, int> questions;
};

class FakeResetConfirmer final : public UsageResetConfirming {
public:
    bool confirmReset() override
    {
        ++asked;
        return answer;
    }

    bool answer = false;
    int asked = 0;
};

class FakeActivator final : public ApplicationActivating {
public:
    void activate() override { ++activations; }
    int activations = 0;
};

class FakeActivationObserver final : public ApplicationActivationObserving {
public:
    std::shared_ptr<ApplicationActivationObservation> observe(std::function<void()> handler) override
    {
        ++observations;
        current = std::move(handler);
        return std::make_shared<ApplicationActivationObservation>([this] {
            ++cancellations;
            current = nullptr;
        });
    }
    void activate()
    {
        if (current) {
            current();
        }
    }

    std::function<void()> current;
    int observations = 0;
    int cancellations = 0;
};

class FakeScreenProvider final : public SettingsScreenProviding {
public:
    std::vector<SettingsScreenCandidate> screenCandidates() override { return screens; }
    std::optional<SettingsScreenCandidate> mainScreenCandidate() override { return mainScreen; }

    std::vector<SettingsScreenCandidate> screens;
    std::optional<SettingsScreenCandidate> mainScreen;
};

// Berlin time, so the days are those of one fixed zone whatever the machine's.
std::shared_ptr<const UsageCalendar> berlinCalendar();
// 5 March 2024, noon in Berlin.
QDateTime settingsNow();

// The 90 days ending on the day of `now`, oldest first, all zero.
std::vector<UsageCategoryDayRow> emptyWindow(const UsageCalendar& calendar, const QDateTime& now);

// A full history: every day of the window with counts in every category,
// and `applications` applications over all time and the last 90 days.
UsageAnalyticsSnapshot fullUsageSnapshot(const UsageCalendar& calendar, const QDateTime& now, int applications);

// The applications of a full usage history in the benchmarks.
inline constexpr int kFullHistoryApplications = 200;

// Application number `index` of a usage history, switched to by a letter.
AppMapping usageMapping(int index);

// Every category and `applications` applications on each of the 90 days of
// the window ending on the day of `now`, counting since 120 days earlier.
StoredUsageState fullUsageHistory(const UsageCalendar& calendar, const QDateTime& now, int applications);

// A usage store holding that history in the defaults, at the clock `now`.
std::unique_ptr<UsageAnalyticsStore> fullUsageStore(std::shared_ptr<UserDefaults> defaults,
    std::shared_ptr<const UsageCalendar> calendar, const QDateTime& now, int applications);

// The diagnostics of a keyboard HUD that is ready, on the given queue.
std::shared_ptr<ShortcutDiagnostics> readyDiagnostics(const std::shared_ptr<ManualMainQueue>& queue);

// Everything a Settings window controller needs, as fakes, with the window
// not yet built.
struct SettingsFixture {
    SettingsFixture();
    ~SettingsFixture();

    SettingsWindowController::Options options();
    std::shared_ptr<SettingsWindowController> makeController();

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<AppPreferencesStore> preferences = settingsPreferences();
    std::shared_ptr<ShortcutDiagnostics> diagnostics = readyDiagnostics(queue);
    std::shared_ptr<FakeLaunchAtLoginManager> loginItems = std::make_shared<FakeLaunchAtLoginManager>();
    std::shared_ptr<FakeApplicationInstaller> installer = std::make_shared<FakeApplicationInstaller>();
    std::shared_ptr<LaunchAtLoginController> launchAtLogin;
    std::shared_ptr<FakeUsageProvider> usage = std::make_shared<FakeUsageProvider>();
    std::shared_ptr<FakeInstallationChecker> installationChecker = std::make_shared<FakeInstallationChecker>();
    std::shared_ptr<FakeResetConfirmer> resetConfirmer = std::make_shared<FakeResetConfirmer>();
    std::shared_ptr<FakeActivator> activator = std::make_shared<FakeActivator>();
    std::shared_ptr<FakeActivationObserver> activationObserver = std::make_shared<FakeActivationObserver>();
    std::shared_ptr<FakeScreenProvider> screens = std::make_shared<FakeScreenProvider>();
    std::shared_ptr<const UsageCalendar> calendar = berlinCalendar();
    QDateTime now = settingsNow();
    int nextFocusID = 1;
};

// The first descendant with this object name, of this type.
template <typename Widget> Widget* findSettingsWidget(QWidget* root, const QString& identifier)
{
    return root->findChild<Widget*>(identifier);
}

} // namespace vexlin::testing
