/*
 * Test doubles for the digit hot keys and keyboard event tap. Builders make mappings and
 * snapshots; fakes stand in for the hot key center, keyboard layout and event source, and the test
 * drives them directly. Recording collaborators keep each call in public vectors and counters for
 * the test to inspect. Fakes that run callbacks copy them before calling, so the callback may
 * unregister itself while it runs.
 */
#pragma once

// In-memory platform services and recording collaborators of the digit hot
// keys and the keyboard event tap, for their tests and benchmarks.

#include "catalog/KeyboardMappings.h"
#include "foundation/ObserverList.h"
#include "input/CarbonOptionDigitHotKeyBackend.h"
#include "input/HUDPresentationMeasuring.h"
#include "input/KeyboardEventTranslator.h"
#include "input/KeyboardHUDRouting.h"
#include "input/ModifierKeyStateReader.h"
#include "input/ShortcutAnimationPresenting.h"
#include "platform/HotKeyCenter.h"
#include "platform/KeyboardEventSource.h"
#include "platform/KeyboardLayout.h"
#include "preferences/AppPreferencesStore.h"
#include "preferences/ConfigurationFailureReporting.h"
#include "support/InMemoryUserDefaults.h"
#include "switching/AppHiding.h"
#include "switching/AppSwitching.h"

#include "support/MappingStoreFakes.h"
#include "support/SwitchingFakes.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vexlin::testing {

// A mapping named after the last part of its bundle identifier.
inline AppMapping appMapping(MappingSource source, const QString& bundleIdentifier, ApplicationResolution resolution)
{
    // The name is the text after the last dot: "com.example.Safari" gives "Safari" and
    // /Applications/Safari.app.
    const QString name = bundleIdentifier.section(QLatin1Char('.'), -1);
    const FileUrl url = FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(name), true);
    return AppMapping{name, bundleIdentifier, url, std::move(resolution), source};
}

inline AppMapping resolvedMapping(MappingSource source, const QString& bundleIdentifier)
{
    const QString name = bundleIdentifier.section(QLatin1Char('.'), -1);
    // The resolution points at the same location appMapping builds, so the mapping and its
    // resolution agree.
    return appMapping(source, bundleIdentifier,
        ApplicationResolution::resolved(FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(name), true)));
}

inline ApplicationResolution ambiguousResolution()
{
    // Two candidates with one name in different folders, so resolving cannot pick one.
    return ApplicationResolution::ambiguous({FileUrl::fromPath(QStringLiteral("/Applications/A.app"), true),
        FileUrl::fromPath(QStringLiteral("/opt/A.app"), true)});
}

// A snapshot with the given digits (others absent) and letters.
class SnapshotBuilder {
public:
    SnapshotBuilder& dock(int position, const QString& bundleIdentifier)
    {
        // insert_or_assign lets a later call for the same position replace an earlier one.
        snapshot_.numberEntries.insert_or_assign(
            position, NumberMappingEntry::mapped(resolvedMapping(MappingSource::dock(position), bundleIdentifier)));
        return *this;
    }
    SnapshotBuilder& dockEntry(int position, NumberMappingEntry entry)
    {
        snapshot_.numberEntries.insert_or_assign(position, std::move(entry));
        return *this;
    }
    SnapshotBuilder& letter(QChar letter, const QString& bundleIdentifier)
    {
        snapshot_.letterMappings.insert_or_assign(
            letter, resolvedMapping(MappingSource::letter(letter), bundleIdentifier));
        return *this;
    }
    SnapshotBuilder& letter(QChar letter, const QString& bundleIdentifier, ApplicationResolution resolution)
    {
        snapshot_.letterMappings.insert_or_assign(
            letter, appMapping(MappingSource::letter(letter), bundleIdentifier, std::move(resolution)));
        return *this;
    }
    SnapshotBuilder& revision(uint64_t revision)
    {
        snapshot_.revision = revision;
        return *this;
    }
    KeyboardMappingSnapshot build() const { return snapshot_; }
    // Lets a builder chain be passed wherever a snapshot is expected, without build().
    operator KeyboardMappingSnapshot() const { return snapshot_; }

private:
    KeyboardMappingSnapshot snapshot_;
};

inline std::shared_ptr<AppPreferencesStore> makePreferences()
{
    // Each call gets its own fresh in-memory defaults, so stores never share values.
    return AppPreferencesStore::create(
        std::make_shared<UserDefaultsAppPreferencesStorage>(std::make_shared<InMemoryUserDefaults>()));
}

class PublishingMappingProvider final : public KeyboardMappingProviding {
public:
    KeyboardMappingSnapshot snapshot() override
    {
        // Counted so tests can tell whether a consumer pulled a snapshot or relied on published
        // ones.
        ++snapshotCount;
        return current;
    }
    MappingObservationTokenPtr observe(std::function<void(const KeyboardMappingSnapshot&)> action) override
    {
        const uint64_t id = nextId++;
        observers[id] = std::move(action);
        // Ids only grow, so a released token never erases a newer observer. The token refers to
        // this provider and is released before it goes.
        return ObservationToken::make([this, id] { observers.erase(id); });
    }
    void publish(KeyboardMappingSnapshot snapshot)
    {
        current = std::move(snapshot);
        // Iterating a copy lets an observer release its token or add another without disturbing
        // the loop. Observers run in the order they subscribed.
        const auto copy = observers;
        for (const auto& [id, observer] : copy) {
            observer(current);
        }
    }

    KeyboardMappingSnapshot current;
    std::map<uint64_t, std::function<void(const KeyboardMappingSnapshot&)>> observers;
    uint64_t nextId = 0;
    int snapshotCount = 0;
};

class RecordingSubmitter final : public AppSwitchCommandSubmitting {
public:
    void submit(const AppMapping& mapping) override { submitted.push_back(mapping); }
    // Runs what follows a switch at once, as a switch that is asked for at
    // once; held, it waits for runHeld().
    void submitThen(const AppMapping& mapping, std::function<void()> afterRequest) override
    {
        submit(mapping);
        // Held callbacks are queued even when empty; when not holding, an empty callback is
        // skipped.
        if (holdAfterRequests) {
            held.push_back(std::move(afterRequest));
        } else if (afterRequest) {
            afterRequest();
        }
    }
    void runHeld()
    {
        // exchange empties the queue first, so a callback that submits again while holding queues
        // for the next runHeld, not this loop.
        for (const auto& afterRequest : std::exchange(held, {})) {
            afterRequest();
        }
    }

    std::vector<AppMapping> submitted;
    bool holdAfterRequests = false;
    std::vector<std::function<void()>> held;
};

class RecordingShortcutAnimation final : public ShortcutAnimationPresenting {
public:
    void prewarm() override { }
    void present(const AppMapping& mapping, ActivationModifierPreference modifier, const HUDKey& trigger) override
    {
        presented.push_back({mapping, modifier, trigger});
    }
    void hide() override { }

    struct Presentation {
        AppMapping mapping;
        ActivationModifierPreference modifier;
        HUDKey trigger;
        // Defaulted equality lets tests compare whole recorded presentations.
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };
    std::vector<Presentation> presented;
};

class RecordingHider final : public AppHiding {
public:
    bool hideIfFrontmost(const AppMapping& mapping) override
    {
        hidden.push_back(mapping);
        // Always reports the application as hidden, whatever is frontmost.
        return true;
    }
    std::vector<AppMapping> hidden;
};

class SettableFrontmostApplication final : public FrontmostApplicationProviding {
public:
    std::optional<QString> frontmostBundleIdentifier() override
    {
        // Reads are counted so tests can check how often the frontmost application was asked for.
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
    void perform(const HUDKeyboardAction& action) override
    {
        log.push_back("perform " + action.description().toStdString());
        performed.push_back(action);
        // Only a Dismiss action hides the HUD; other actions leave visibility as it was.
        if (action.is<HUDKeyboardAction::Dismiss>()) {
            visible = false;
        }
    }

    bool visible = false;
    std::vector<std::string> log;
    std::vector<HUDKeyboardAction> performed;
};

class CountingPresentationMetrics final : public HUDPresentationMeasuring {
public:
    // Only recognitions are counted; the other stages are ignored.
    void beginRecognition() override { ++recognitions; }
    void snapshotApplied() override { }
    void panelOrdered() override { }
    void firstFrameCommitted() override { }
    void cancel() override { }
    int recognitions = 0;
};

// Hot keys in memory; a key can be made to refuse registration.
class FakeHotKeyCenter final : public platform::HotKeyCenter {
public:
    struct HotKey {
        platform::KeyPosition keyCode;
        platform::ModifierSet mask;
        Handler handler;
        Lost lost;
    };

    Registration registerHotKey(
        platform::KeyPosition key, platform::ModifierSet modifiers, Handler handler, Lost lost) override
    {
        // Every attempt is counted, refused ones included.
        ++registrations;
        if (const auto refused = refusedKeys.find(key); refused != refusedKeys.end()) {
            // A refused key returns its refusal and is not stored, so it can never be pressed or
            // lost.
            return refused->second;
        }
        const uint64_t id = ++nextId_;
        hotKeys[id] = {key, modifiers, std::move(handler), std::move(lost)};
        // Releasing the registration erases the hot key; the token refers to this center.
        return ObservationToken::make([this, id] { hotKeys.erase(id); });
    }

    // The desktop takes the hot key of the digit away, as after a keymap
    // change that another program's grab stands in the way of.
    void loseDigit(int digit, platform::HotKeyRefusal why = platform::HotKeyRefusal::heldElsewhere())
    {
        for (const auto& [key, keyDigit] : hudDigitKeyCodes()) {
            for (auto& [id, hotKey] : hotKeys) {
                // Only the first matching hot key that still has a loss callback is told. The hot
                // key stays registered, so it can still be pressed.
                if (keyDigit == digit && hotKey.keyCode == key && hotKey.lost) {
                    // The callback is cleared before it runs, so losing the same digit twice
                    // reports once.
                    const Lost lost = std::exchange(hotKey.lost, nullptr);
                    lost(why);
                    return;
                }
            }
        }
    }

    // A press of the registered hot key on the digit's key, with whatever
    // modifiers it was registered with.
    EventStatus pressDigit(int digit)
    {
        for (const auto& [key, keyDigit] : hudDigitKeyCodes()) {
            if (keyDigit != digit) {
                continue;
            }
            for (const auto& [id, hotKey] : hotKeys) {
                if (hotKey.keyCode == key) {
                    // The handler is copied because it may release its own registration, erasing
                    // the stored one while running.
                    const Handler handler = hotKey.handler;
                    return handler();
                }
            }
        }
        // Reached when no registered hot key sits on the digit's key, or the digit has none.
        return EventStatus::notHandled;
    }

    // In registration order.
    std::vector<HotKey> registered() const
    {
        std::vector<HotKey> result;
        // The map is ordered by ids that grow with each registration, giving registration order.
        for (const auto& [id, hotKey] : hotKeys) {
            result.push_back(hotKey);
        }
        return result;
    }

    std::map<platform::KeyPosition, platform::HotKeyRefusal> refusedKeys;
    std::map<uint64_t, HotKey> hotKeys;
    int registrations = 0;

private:
    uint64_t nextId_ = 0;
};

// A keyboard layout by table that the test switches, telling its observers
// as the desktop does.
class SwitchableKeyboardLayout final : public platform::KeyboardLayout {
public:
    std::optional<QString> text(platform::KeyPosition key) override
    {
        ++lookups;
        const auto found = texts.find(key);
        // A key missing from the table types nothing.
        return found == texts.end() ? std::nullopt : std::optional(found->second);
    }
    ObservationTokenPtr observeChanges(std::function<void()> changed) override
    {
        return observers_.add(std::move(changed));
    }
    void switchTo(std::map<platform::KeyPosition, QString> layout)
    {
        // The table is replaced before observers are told, so they read the new layout.
        texts = std::move(layout);
        observers_.notify();
    }

    std::map<platform::KeyPosition, QString> texts;
    // How many keys were asked what they type.
    int lookups = 0;

private:
    ObserverList<> observers_;
};

// The platform's event tap, in memory: the test delivers events through the
// handler the backend started it with.
class FakeKeyboardEventSource final : public platform::KeyboardEventSource {
public:
    std::optional<platform::KeyboardEventSourceRefusal> start(Handler handler, std::function<void()> lost) override
    {
        ++tapsStarted;
        // A set refusal wins over everything, even a tap already running.
        if (refuseStart) {
            return *refuseStart;
        }
        if (handler_) {
            // A second start while running is refused and keeps the first handler.
            return platform::KeyboardEventSourceRefusal::alreadyStarted;
        }
        handler_ = std::move(handler);
        lost_ = std::move(lost);
        return std::nullopt;
    }
    void stop() override
    {
        handler_ = nullptr;
        lost_ = nullptr;
    }
    void setInterceptedKeys(const std::vector<platform::InterceptedKey>& keys) override
    {
        intercepted = keys;
        ++interceptionChanges;
    }
    bool keyboardHeldElsewhere() override
    {
        ++heldElsewhereAsked;
        return heldElsewhere;
    }

    bool installed() const { return static_cast<bool>(handler_); }
    // An event as the desktop delivers it; with no tap it reaches the
    // application unchanged.
    platform::KeyboardEventDisposition deliver(const platform::KeyboardEvent& event)
    {
        if (!handler_) {
            return platform::KeyboardEventDisposition::forward;
        }
        // Copied so the handler may stop the tap while it runs.
        const Handler handler = handler_;
        return handler(event);
    }
    // The desktop goes away under the running tap.
    void lose()
    {
        // The handler is cleared first, so the loss callback sees installed() as false; exchange
        // runs it once.
        handler_ = nullptr;
        if (const std::function<void()> lost = std::exchange(lost_, nullptr)) {
            lost();
        }
    }

    // Set: start() refuses, for this reason.
    std::optional<platform::KeyboardEventSourceRefusal> refuseStart;
    int tapsStarted = 0;
    // Another program holds the whole keyboard (a screen locker).
    bool heldElsewhere = false;
    int heldElsewhereAsked = 0;
    std::vector<platform::InterceptedKey> intercepted;
    int interceptionChanges = 0;

private:
    Handler handler_;
    std::function<void()> lost_;
};

class FakeKeyState final : public ModifierKeyStateReading {
public:
    // A key counts as held exactly while the test keeps it in down.
    bool isKeyDown(platform::KeyPosition key) override { return down.count(key) > 0; }
    std::set<platform::KeyPosition> down;
};

} // namespace vexlin::testing
