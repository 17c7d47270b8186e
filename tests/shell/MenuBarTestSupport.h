/*
 * Recording fakes for the status menu's collaborators, plus a helper that flattens a
 * presentation's rows into strings. The two health fakes keep one handler, which observeHealth
 * sets and the returned token clears. Their change() stores a new health and calls that handler if
 * one is set. Each holds a shared_ptr<int> whose weak_ptr the token checks, so a token released
 * after its fake is gone does not touch it. The other fakes count or record their calls, and
 * FakeEnableExplainer can run a hook while its question is open.
 */
#pragma once

// Recording collaborators of the status menu.

#include "hud/SettingsPresenting.h"
#include "input/MenuBarHUDFeatureControlling.h"
#include "input/MenuBarOptionDigitControlling.h"
#include "preferences/ConfigurationFailurePresenting.h"
#include "shell/HUDEnableExplaining.h"
#include "shell/MenuBarPresentation.h"

#include <QStringList>

#include <string>
#include <vector>

namespace vexlin::testing {

// enable and disable log their names and flip enabled. retry only logs.
class FakeHUDFeature final : public MenuBarHUDFeatureControlling {
public:
    const HUDHealth& health() const override { return currentHealth; }
    bool isEnabled() const override { return enabled; }
    ObservationTokenPtr observeHealth(std::function<void(const HUDHealth&)> handler) override
    {
        // A later observeHealth replaces the handler. Releasing any token clears whichever handler
        // is current at that moment.
        onHealthChanged = std::move(handler);
        // The fake may go before the menu lets go of the token.
        return ObservationToken::make([this, alive = std::weak_ptr<int>(lifetime_)] {
            if (alive.lock()) {
                onHealthChanged = nullptr;
            }
        });
    }
    void enable() override
    {
        calls.push_back("enable");
        enabled = true;
    }
    void disable() override
    {
        calls.push_back("disable");
        enabled = false;
    }
    void retry() override { calls.push_back("retry"); }

    // Sets the health and tells the menu, as the real feature does.
    void change(HUDHealth health)
    {
        currentHealth = std::move(health);
        // With nobody observing, change only stores the health.
        if (onHealthChanged) {
            onHealthChanged(currentHealth);
        }
    }

    // Starts out disabled, matching enabled being false.
    HUDHealth currentHealth = HUDHealth::disabled();
    bool enabled = false;
    std::function<void(const HUDHealth&)> onHealthChanged;
    std::vector<std::string> calls;

private:
    // Exists only to be watched through the tokens' weak_ptr, and it dies with the fake.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>();
};

class FakeOptionDigits final : public MenuBarOptionDigitControlling {
public:
    const OptionDigitHotKeyHealth& health() const override { return currentHealth; }
    ObservationTokenPtr observeHealth(std::function<void(const OptionDigitHotKeyHealth&)> handler) override
    {
        onHealthChanged = std::move(handler);
        // The fake may go before the menu lets go of the token.
        return ObservationToken::make([this, alive = std::weak_ptr<int>(lifetime_)] {
            if (alive.lock()) {
                onHealthChanged = nullptr;
            }
        });
    }
    // start only counts calls; it never changes health.
    void start() override { ++startCount; }

    void change(OptionDigitHotKeyHealth health)
    {
        currentHealth = std::move(health);
        if (onHealthChanged) {
            onHealthChanged(currentHealth);
        }
    }

    // Starts out not started. Tests move it on with change().
    OptionDigitHotKeyHealth currentHealth = OptionDigitHotKeyHealth::notStarted();
    std::function<void(const OptionDigitHotKeyHealth&)> onHealthChanged;
    int startCount = 0;

private:
    std::shared_ptr<int> lifetime_ = std::make_shared<int>();
};

class FakeEnableExplainer final : public HUDEnableExplaining {
public:
    // Counts each question, then runs duringQuestion before returning the preset answer. This lets
    // a test change other state while the menu waits on the question.
    bool confirmEnable() override
    {
        ++askCount;
        if (duringQuestion) {
            duringQuestion();
        }
        return answer;
    }
    bool answer = true;
    int askCount = 0;
    std::function<void()> duringQuestion;
};

class RecordingSettingsPresenter final : public SettingsPresenting {
public:
    // Records the focusingShortcut flag of each call in order.
    void show(bool focusingShortcut) override { shown.push_back(focusingShortcut); }
    void close() override { ++closeCount; }
    std::vector<bool> shown;
    int closeCount = 0;
};

class RecordingFailurePresenter final : public ConfigurationFailurePresenting {
public:
    // Only the failure's id is kept.
    void present(const ConfigurationFailure& failure) override { presented.push_back(failure.id); }
    QStringList presented;
};

// A presentation's rows as text: "title", "title -> command" or "---".
inline std::vector<std::string> rows(const MenuBarPresentation& presentation)
{
    std::vector<std::string> result;
    for (const MenuBarItemPresentation& item : presentation.items) {
        // The separator test comes first, so a separator's title and command are ignored. A row
        // with a command becomes, for example, "Quit Vexlin -> " followed by that command's
        // description.
        if (item.isSeparator) {
            result.push_back("---");
        } else if (item.command) {
            result.push_back((item.title + QStringLiteral(" -> ") + item.command->description()).toStdString());
        } else {
            result.push_back(item.title.toStdString());
        }
    }
    return result;
}

} // namespace vexlin::testing
