/*
 * Declares fakes for every collaborator of KeyboardHUDController, plus builders for mappings and
 * icons. Most fakes record calls in public vectors or counters. The observable ones hold a single
 * callback, which their test-side method (publish, store, change, click) invokes in place of a
 * real notification. Work the controller leaves for later is held until the test runs it: what
 * follows a switch request, a panel's first-frame completion and its draw-ahead preparation.
 * HUDControllerRig owns one of each fake and hands them to the controller as shared pointers, so a
 * test can still reach them after the controller is made.
 */
#pragma once

// Fakes of the keyboard HUD's collaborators and small builders of mappings,
// shared by the HUD's tests and benchmarks.

#include "catalog/ApplicationIconProviding.h"
#include "catalog/KeyboardMappings.h"
#include "catalog/RunningApplicationMonitor.h"
#include "foundation/ManualMainQueue.h"
#include "hud/HUDOutsideClickMonitoring.h"
#include "hud/KeyboardHUDController.h"
#include "hud/KeyboardHUDPanelCreating.h"
#include "hud/MappingEditorCoordinating.h"
#include "hud/ModalAlertForwarding.h"
#include "hud/SettingsPresenting.h"
#include "input/ShortcutAnimationPresenting.h"
#include "preferences/AppPreferencesStore.h"
#include "support/InMemoryUserDefaults.h"
#include "switching/AppHiding.h"
#include "switching/AppSwitching.h"
#include "ui/WindowPlacement.h"
#include "usage/UsageAnalytics.h"

#include <QColor>
#include <QImage>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin::testing {

// An application at /Applications/<name>.app with identifier com.example.<name>.
AppMapping resolvedMapping(const QString& name, MappingSource source);
// Same name, identifier and url as resolvedMapping, but with the given resolution.
AppMapping unresolvedMapping(const QString& name, MappingSource source, ApplicationResolution resolution);
// revision defaults to 1; tests pass higher revisions so that a published snapshot differs from
// the one shown.
KeyboardMappingSnapshot snapshotWith(
    std::map<int, NumberMappingEntry> digits, std::vector<AppMapping> letters, uint64_t revision = 1);
// A square icon of one colour.
QImage solidIcon(QColor color, int side = 64);
// A 256-pixel icon with transparency and a gradient, as application icons
// have; each index its own colours.
QImage applicationIcon(int index);

// A preferences store over a new in-memory defaults object, so a rig's preference changes stay
// within its own store.
std::shared_ptr<AppPreferencesStore> inMemoryPreferences();

class FakeMappingProvider final : public KeyboardMappingProviding {
public:
    // Counts reads, so a test can tell when the controller fetched the snapshot afresh.
    KeyboardMappingSnapshot snapshot() override
    {
        ++snapshotReads;
        return current;
    }
    // Only one observer is held, and a second observe replaces the first. The token's release
    // clears it and captures this, so it must run while the provider still exists.
    MappingObservationTokenPtr observe(std::function<void(const KeyboardMappingSnapshot&)> action) override
    {
        observer = std::move(action);
        return ObservationToken::make([this] { observer = nullptr; });
    }
    // Sets current before notifying, so an observer that reads snapshot() sees the published
    // value; with nobody observing, the change just waits for the next read.
    void publish(const KeyboardMappingSnapshot& snapshot)
    {
        current = snapshot;
        if (observer) {
            observer(snapshot);
        }
    }

    KeyboardMappingSnapshot current = KeyboardMappingSnapshot::empty();
    std::function<void(const KeyboardMappingSnapshot&)> observer;
    int snapshotReads = 0;
};

class FakeIconProvider final : public KeyboardHUDIconProviding {
public:
    // Looks up by bundle identifier only; a mapping with no stored icon gets nullopt.
    std::optional<QImage> icon(const AppMapping& mapping) override
    {
        const auto found = icons.find(mapping.bundleIdentifier);
        return found == icons.end() ? std::nullopt : std::optional(found->second);
    }
    MappingObservationTokenPtr observeIcons(std::function<void()> action) override
    {
        observer = std::move(action);
        return ObservationToken::make([this] { observer = nullptr; });
    }
    // Each store notifies the observer once, as a changed icon would.
    void store(const QString& bundleIdentifier, QImage image)
    {
        icons.insert_or_assign(bundleIdentifier, std::move(image));
        if (observer) {
            observer();
        }
    }

    std::map<QString, QImage> icons; // by bundle identifier
    std::function<void()> observer;
};

class FakeRunningApplications final : public RunningApplicationMonitoring {
public:
    const RunningBundleIdentifierSet& runningBundleIdentifiers() const override { return running; }
    std::function<void()> onChange() const override { return changeHandler; }
    void setOnChange(std::function<void()> handler) override { changeHandler = std::move(handler); }
    void start() override { }
    // Counts refreshes only; the running set changes only through change().
    void refresh() override { ++refreshCount; }
    void stop() override { }
    // Replaces the whole set, then calls the handler the controller installed.
    void change(RunningBundleIdentifierSet identifiers)
    {
        running = std::move(identifiers);
        if (changeHandler) {
            changeHandler();
        }
    }

    RunningBundleIdentifierSet running;
    std::function<void()> changeHandler;
    int refreshCount = 0;
};

class RecordingSwitchCommands final : public AppSwitchCommandSubmitting {
public:
    void submit(const AppMapping& mapping) override { submitted.push_back(mapping); }
    // What follows a switch waits for runHeld(), as it waits for the
    // switch's request.
    void submitThen(const AppMapping& mapping, std::function<void()> afterRequest) override
    {
        submit(mapping);
        held.push_back(std::move(afterRequest));
    }
    // std::exchange empties held before any callback runs, so a callback that submits again queues
    // into a fresh list rather than altering the one being walked.
    void runHeld()
    {
        for (const auto& afterRequest : std::exchange(held, {})) {
            afterRequest();
        }
    }

    std::vector<AppMapping> submitted;
    std::vector<std::function<void()>> held;
};

class RecordingMappingEditor final : public MappingEditorCoordinating {
public:
    void openLetter(QChar letter) override { letters.push_back(letter); }
    void openNumber(int position, const std::optional<NumberMappingEntry>& entry) override
    {
        // Records the entry passed with the position, nullopt included, so tests can check what
        // the HUD knew of the slot.
        numbers.emplace_back(position, entry);
    }
    std::vector<QChar> letters;
    std::vector<std::pair<int, std::optional<NumberMappingEntry>>> numbers;
};

class CountingHUDUsage final : public UsageAnalyticsRecording {
public:
    // Only HUD activations are counted; shortcut and outcome records are dropped.
    void recordHUDActivation() override { ++hudActivations; }
    void recordShortcut(const AppMapping&) override { }
    void recordOutcome(bool, const AppMapping&) override { }
    int hudActivations = 0;
};

class RecordingAnimation final : public ShortcutAnimationPresenting {
public:
    struct Presentation {
        AppMapping mapping;
        ActivationModifierPreference modifier;
        HUDKey trigger;
    };
    void prewarm() override { }
    void present(const AppMapping& mapping, ActivationModifierPreference modifier, const HUDKey& trigger) override
    {
        presentations.push_back({mapping, modifier, trigger});
    }
    void hide() override { }
    std::vector<Presentation> presentations;
};

class RecordingSettings final : public SettingsPresenting {
public:
    void show(bool focusingShortcut) override { shows.push_back(focusingShortcut); }
    void close() override { }
    std::vector<bool> shows;
};

class FakePlacement final : public WindowPlacementSnapshotProviding {
public:
    WindowPlacementSnapshot snapshot() override { return current; }
    // One 1440 × 900 screen, std::nullopt in the second field and the mouse at (10, 10); tests
    // replace current to add screens, move the mouse or give work areas.
    WindowPlacementSnapshot current{{QRectF(0, 0, 1440, 900)}, std::nullopt, QPointF(10, 10)};
};

class FakeOutsideClickMonitor final : public HUDOutsideClickMonitoring {
public:
    // Each start replaces the handler and is counted, so tests see how often the controller armed
    // the monitor.
    void start(Handler newHandler) override
    {
        ++startCount;
        handler = std::move(newHandler);
    }
    void stop() override
    {
        ++stopCount;
        handler = nullptr;
    }
    void click(QPointF point, HUDMouseButton button = HUDMouseButton::left)
    {
        if (handler) {
            // Calls a copy because the handler may dismiss the HUD, which stops the monitor and
            // clears handler while the call is still running.
            auto copy = handler;
            copy(point, button);
        }
    }
    Handler handler;
    int startCount = 0;
    int stopCount = 0;
};

// Records the measurement calls in order.
class RecordingMetrics final : public HUDPresentationMeasuring {
public:
    void beginRecognition() override { calls.push_back("begin"); }
    void snapshotApplied() override { calls.push_back("snapshotApplied"); }
    void panelOrdered() override { calls.push_back("panelOrdered"); }
    void firstFrameCommitted() override { calls.push_back("firstFrameCommitted"); }
    void cancel() override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
};

// A panel without a window: visible between present and orderOut, with the
// first-frame completion held for the test to deliver.
class FakePanel final : public KeyboardHUDPaneling {
public:
    bool isVisible() const override { return visible; }
    QRectF frame() const override { return QRectF(origin, size); }
    double alphaValue() const override { return alpha; }
    void setAlphaValue(double value) override
    {
        // As a Qt window does, when asked to: it stores whole 255ths.
        alpha = keepsEightBits ? static_cast<unsigned>(value * 255) / 255.0 : value;
        ++alphaWrites;
    }
    void setFrameOrigin(QPointF value) override { origin = value; }
    void setContentSize(QSizeF value) override
    {
        size = value;
        ++resizes;
    }
    void setAppearance(std::optional<ColorScheme> value) override { appearances.push_back(value); }
    // Visibility follows becomesVisible, so a test can model a panel that never appears. The
    // completion is kept, not run, so the test decides when the first frame arrives and whether it
    // is stale.
    void present(std::function<void()> completion) override
    {
        ++presentCount;
        visible = becomesVisible;
        completions.push_back(std::move(completion));
    }
    // Hides without touching held completions, so a completion from before orderOut can still be
    // run late.
    void orderOut() override
    {
        visible = false;
        ++orderOutCount;
    }
    // Held for the test to run, as a real panel runs it once idle.
    void drawAhead(std::function<void()> prepare) override
    {
        ++drawAheadRequests;
        drawAheadPreparation = std::move(prepare);
    }

    bool visible = false;
    int drawAheadRequests = 0;
    std::function<void()> drawAheadPreparation;
    bool becomesVisible = true;
    QPointF origin;
    QSizeF size;
    double alpha = 1;
    // When true, setAlphaValue stores only whole 255ths.
    bool keepsEightBits = false;
    int alphaWrites = 0;
    int resizes = 0;
    int presentCount = 0;
    int orderOutCount = 0;
    std::vector<std::optional<ColorScheme>> appearances;
    std::vector<std::function<void()>> completions;
};

class FakePanelFactory final : public KeyboardHUDPanelCreating {
public:
    std::unique_ptr<KeyboardHUDPaneling> makePanel(
        std::shared_ptr<KeyboardHUDViewModel>, const KeyboardHUDPanelConfiguration& requested) override
    {
        // Starts at the requested content size, as a fresh window would.
        auto made = std::make_unique<FakePanel>();
        made->size = requested.contentSize;
        // A raw pointer to the last panel made. The controller owns that panel through the
        // returned unique_ptr, so this pointer is only usable while the controller holds it.
        panel = made.get();
        configuration = requested;
        return made;
    }
    FakePanel* panel = nullptr;
    KeyboardHUDPanelConfiguration configuration;
};

// Schedules the content steps on a manual queue.
class ManualContentScheduler final : public HUDContentAnimationScheduling {
public:
    explicit ManualContentScheduler(std::shared_ptr<ManualMainQueue> queue)
        : scheduler(queue)
    {
    }
    // Keeps every delay for tests to check, then schedules on the manual queue, so each step runs
    // only when the test advances that queue.
    MappingObservationTokenPtr schedule(double delaySeconds, std::function<void()> action) override
    {
        delays.push_back(delaySeconds);
        return scheduler.schedule(delaySeconds, std::move(action));
    }
    SystemHUDContentAnimationScheduler scheduler;
    std::vector<double> delays;
};

// A modal alert of Vexlin's, open or not, counting the times it was brought
// forward.
class FakeModalAlert final : public ModalAlertForwarding {
public:
    bool bringOpenModalAlertForward() override
    {
        // Counts only when an alert is open; the return value tells the caller whether one was
        // brought forward.
        forwarded += open ? 1 : 0;
        return open;
    }
    bool open = false;
    int forwarded = 0;
};

// Every collaborator of the controller, faked, and the controller over them.
struct HUDControllerRig {
    HUDControllerRig();

    // Declared before scheduler, which is built from it, so the queue already exists when
    // scheduler is initialised; the two share it.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeMappingProvider> mappings = std::make_shared<FakeMappingProvider>();
    std::shared_ptr<FakeIconProvider> icons = std::make_shared<FakeIconProvider>();
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<RecordingSwitchCommands> switches = std::make_shared<RecordingSwitchCommands>();
    std::shared_ptr<RecordingMappingEditor> editor = std::make_shared<RecordingMappingEditor>();
    std::shared_ptr<AppPreferencesStore> preferences = inMemoryPreferences();
    std::shared_ptr<CountingHUDUsage> usage = std::make_shared<CountingHUDUsage>();
    std::shared_ptr<RecordingAnimation> animation = std::make_shared<RecordingAnimation>();
    std::shared_ptr<InertAppHider> hider = std::make_shared<InertAppHider>();
    std::shared_ptr<RecordingSettings> settings = std::make_shared<RecordingSettings>();
    std::shared_ptr<FakePlacement> placement = std::make_shared<FakePlacement>();
    std::shared_ptr<RecordingMetrics> metrics = std::make_shared<RecordingMetrics>();
    std::shared_ptr<FakeOutsideClickMonitor> outsideClicks = std::make_shared<FakeOutsideClickMonitor>();
    std::shared_ptr<ManualContentScheduler> scheduler = std::make_shared<ManualContentScheduler>(queue);
    std::shared_ptr<FakeModalAlert> modalAlert = std::make_shared<FakeModalAlert>();
    // Held by value; makeController passes it to the controller, after which its panel field
    // points at the controller's panel.
    FakePanelFactory factory;

    KeyboardHUDController::Dependencies dependencies();
    std::shared_ptr<KeyboardHUDController> makeController();
};

// Every drawn key bound (35 of them), every other one running, each with its
// own icon stored in the provider.
KeyboardMappingSnapshot fullKeyboardSnapshot(FakeIconProvider& icons, RunningBundleIdentifierSet& running);

} // namespace vexlin::testing
