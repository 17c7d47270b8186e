/*
 * Recording test doubles for the collaborators of the digit hot keys and the keyboard event tap.
 * Each double keeps the calls it receives in public vectors or counters for tests to assert on,
 * and returns values from fields the test sets directly. makePreferences gives each test a
 * preferences store over in-memory defaults. FakeMappingProvider holds a current snapshot, hands
 * it out on request and pushes new ones to observers registered through tokens. RecordingHUD's
 * visibility changes only through show and dismiss, and its ordered log lets tests check the order
 * of show, dismiss and perform calls.
 */
#pragma once

// Recording collaborators of the hot keys and the event tap.

#include "catalog/KeyboardMappings.h"
#include "foundation/InMemoryUserDefaults.h"
#include "input/AppHiding.h"
#include "input/AppSwitching.h"
#include "input/HUDPresentationMeasuring.h"
#include "input/KeyboardHUDRouting.h"
#include "input/ShortcutAnimationPresenting.h"
#include "shell/services/AppPreferences.h"
#include "shell/services/AppPreferencesStore.h"
#include "shell/services/ConfigurationFailureReporting.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlin::testing {

// Each call builds a new in-memory storage, so no settings carry over between tests and nothing is
// written to disk.
inline std::shared_ptr<AppPreferencesStore> makePreferences()
{
    return AppPreferencesStore::create(
        std::make_shared<UserDefaultsAppPreferencesStorage>(std::make_shared<InMemoryUserDefaults>()));
}

class FakeMappingProvider final : public KeyboardMappingProviding {
public:
    // Counts reads so tests can assert how often the mapping snapshot was pulled, for example once
    // per key press.
    KeyboardMappingSnapshot snapshot() override
    {
        ++snapshotCount;
        return current;
    }
    // Ids come from a counter that only increases, so a released token erases exactly its own
    // observer, even after others have come and gone.
    MappingObservationTokenPtr observe(std::function<void(const KeyboardMappingSnapshot&)> action) override
    {
        const uint64_t id = nextId++;
        observers[id] = std::move(action);
        // The token's closure captures this and removes the entry by id, so the token has to be
        // released before the provider is.
        return ObservationToken::make([this, id] { observers.erase(id); });
    }
    // Stores the snapshot before notifying, so an observer that calls snapshot() from its callback
    // already sees the new value.
    void publish(KeyboardMappingSnapshot snapshot)
    {
        current = std::move(snapshot);
        // The loop runs over a copy, so an observer that releases its token during the callback
        // does not erase from the map being iterated.
        const auto copy = observers;
        for (const auto& [id, observer] : copy) {
            observer(current);
        }
    }

    KeyboardMappingSnapshot current;
    std::map<uint64_t, std::function<void(const KeyboardMappingSnapshot&)>> observers;
    uint64_t nextId = 0;
    // Incremented only by snapshot(); publish() does not count as a read.
    int snapshotCount = 0;
};

class RecordingSubmitter final : public AppSwitchCommandSubmitting {
public:
    void submit(const AppMapping& mapping) override { submitted.push_back(mapping); }
    std::vector<AppMapping> submitted;
};

class RecordingConfigurationFailureHandler final : public AppSwitchFailureHandling {
public:
    // Rethrows the exception to inspect its type. Only an AppSwitchingError that carries a
    // configuration failure adds to failures, while every call adds its mapping. mappings.size()
    // therefore counts all calls, and failures counts only configuration problems.
    void handle(const std::exception_ptr& error, const AppMapping& mapping) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const AppSwitchingError& switching) {
            if (const auto* failure = switching.configurationFailure()) {
                failures.push_back(*failure);
            }
        } catch (...) {
        }
        mappings.push_back(mapping);
    }
    std::vector<AppSwitchConfigurationFailure> failures;
    std::vector<AppMapping> mappings;
};

class RecordingReporter final : public ConfigurationFailureReporting {
public:
    void report(const ConfigurationFailure& failure) override { reported.push_back(failure); }
    std::vector<ConfigurationFailure> reported;
};

class RecordingAnimation final : public ShortcutAnimationPresenting {
public:
    void prewarm() override { }
    // Records each presentation with its modifier and trigger key; prewarm and hide do nothing.
    void present(const AppMapping& mapping, ActivationModifierPreference modifier, const HUDKey& trigger) override
    {
        presented.push_back({mapping, modifier, trigger});
    }
    void hide() override { }

    struct Presentation {
        AppMapping mapping;
        ActivationModifierPreference modifier;
        HUDKey trigger;
        // A defaulted equality lets tests compare whole presentations in one expectation.
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };
    std::vector<Presentation> presented;
};

class RecordingHider final : public AppHiding {
public:
    // Always records the mapping and reports that it hid it, whatever the mapping is.
    bool hideIfFrontmost(const AppMapping& mapping) override
    {
        hidden.push_back(mapping);
        return true;
    }
    std::vector<AppMapping> hidden;
};

class SettableFrontmostApplication final : public FrontmostApplicationProviding {
public:
    // Counts every read so tests can check that the frontmost application is asked for only when
    // needed. It returns nullopt until a test sets bundleIdentifier.
    std::optional<QString> frontmostBundleIdentifier() override
    {
        ++reads;
        return bundleIdentifier;
    }
    std::optional<QString> bundleIdentifier;
    int reads = 0;
};

// A HUD that records what the tap asks of it; show and dismiss change its visibility.
class RecordingHUD final : public KeyboardHUDRouting {
public:
    bool isVisible() const override { return visible; }
    void show() override
    {
        log.push_back("show");
        visible = true;
    }
    void dismiss() override
    {
        log.push_back("dismiss");
        visible = false;
    }
    // Records the action in the log and in performed, but leaves visibility unchanged; only show
    // and dismiss change it.
    void perform(const HUDKeyboardAction& action) override
    {
        log.push_back("perform " + action.description().toStdString());
        performed.push_back(action);
    }

    bool visible = false;
    std::vector<std::string> log;
    std::vector<HUDKeyboardAction> performed;
};

class RecordingMetrics final : public HUDPresentationMeasuring {
public:
    // Only recognitions are counted; the other measuring hooks are accepted and ignored.
    void beginRecognition() override { ++recognitions; }
    void snapshotApplied() override { }
    void panelOrdered() override { }
    void firstFrameCommitted() override { }
    void cancel() override { }
    int recognitions = 0;
};

} // namespace vexlin::testing
