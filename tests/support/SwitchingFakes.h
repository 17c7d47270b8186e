#pragma once

// In-memory collaborators of the switch queue and the switching adapter, for
// their tests and benchmarks.

#include "catalog/ApplicationResolving.h"
#include "switching/AppSwitching.h"
#include "switching/FileManagerApplicationPresenceChecker.h"
#include "switching/WorkspaceApplicationOpener.h"
#include "usage/UsageAnalytics.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

namespace vexlin::testing {

// Keeps every switch it is asked for; the test ends each one, or lets it end
// at once with a chosen outcome.
class FakeAppSwitcher final : public AppSwitching {
public:
    struct Call {
        AppMapping mapping;
        std::shared_ptr<SwitchAttempt> attempt;
    };

    void switchToApplication(const AppMapping& mapping, std::shared_ptr<SwitchAttempt> attempt) override
    {
        if (onRequest) {
            onRequest(mapping);
        }
        if (completeImmediately) {
            attempt->requested(immediateError);
            if (!immediateError) {
                attempt->settled(nullptr);
            }
            ++completedImmediately;
            return;
        }
        calls.push_back(Call{mapping, std::move(attempt)});
    }

    // Ends the oldest switch under way: with its failure, or with a window
    // asked to the front, which tells the outcome at once.
    void finish(std::exception_ptr error = nullptr)
    {
        Call call = std::move(calls.front());
        calls.pop_front();
        call.attempt->requested(error);
        if (!error) {
            call.attempt->settled(nullptr);
        }
    }

    // Ends the oldest switch with a program started: the test tells how it
    // turns out, through the attempt this returns.
    std::shared_ptr<SwitchAttempt> finishStarting()
    {
        Call call = std::move(calls.front());
        calls.pop_front();
        call.attempt->requested(nullptr);
        return call.attempt;
    }

    // Told of each switch as it is asked for.
    std::function<void(const AppMapping&)> onRequest;
    std::deque<Call> calls;
    bool completeImmediately = false;
    std::exception_ptr immediateError;
    int completedImmediately = 0;
};

// Writes every count into a shared log, as "shortcut <id>", "hud" and
// "success <id>" / "failure <id>".
class RecordingUsage final : public UsageAnalyticsRecording {
public:
    explicit RecordingUsage(QStringList* log = nullptr)
        : log_(log != nullptr ? log : &ownLog)
    {
    }

    void recordHUDActivation() override { log_->append(QStringLiteral("hud")); }
    void recordShortcut(const AppMapping& mapping) override
    {
        log_->append(QStringLiteral("shortcut ") + mapping.bundleIdentifier);
    }
    void recordOutcome(bool failed, const AppMapping& mapping) override
    {
        log_->append((failed ? QStringLiteral("failure ") : QStringLiteral("success ")) + mapping.bundleIdentifier);
    }

    QStringList ownLog;

private:
    QStringList* log_;
};

class RecordingFailureHandler final : public AppSwitchFailureHandling {
public:
    void handle(const std::exception_ptr& error, const AppMapping& mapping) override
    {
        handled.push_back({error, mapping});
    }

    std::vector<std::pair<std::exception_ptr, AppMapping>> handled;
};

// Opens by answering from a list of outcomes, one per call, at once or
// when the test says so.
class FakeApplicationOpener final : public ApplicationOpening {
public:
    void openApplication(const FileUrl& url, std::shared_ptr<SwitchAttempt> attempt) override
    {
        opened.push_back(url);
        attempts.push_back(attempt);
        std::exception_ptr error;
        if (!failures.empty()) {
            error = failures.front();
            failures.pop_front();
        }
        if (deferred) {
            pending.push_back([attempt = std::move(attempt), error] { attempt->requested(error); });
            return;
        }
        attempt->requested(error);
    }

    // Ends the oldest deferred open. It is taken off the list first: ending
    // it may open again.
    void completeOldest()
    {
        std::function<void()> completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion();
    }

    // A failure for the next open (nothing: success).
    void failNextOpen(const QString& description)
    {
        failures.push_back(std::make_exception_ptr(std::runtime_error(description.toStdString())));
    }

    std::vector<FileUrl> opened;
    // Each open's attempt, in the order of the opens; the test settles them.
    std::vector<std::shared_ptr<SwitchAttempt>> attempts;
    std::deque<std::exception_ptr> failures;
    bool deferred = false;
    std::vector<std::function<void()>> pending;
};

class FakePresenceChecker final : public ApplicationPresenceChecking {
public:
    bool isApplicationPresent(const FileUrl& url) override
    {
        ++checks;
        return present.contains(url.absoluteString());
    }

    std::set<QString> present; // URL texts
    int checks = 0;
};

// A catalog whose refresh runs what the test gives it.
class FakeCatalogRefresher final : public ApplicationCatalogRefreshing {
public:
    uint64_t catalogRevision() const override { return revision; }
    void refresh() override
    {
        ++refreshes;
        ++revision;
        if (onRefresh) {
            onRefresh();
        }
    }

    uint64_t revision = 0;
    int refreshes = 0;
    std::function<void()> onRefresh;
};

} // namespace vexlin::testing
