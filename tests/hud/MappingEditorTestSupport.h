/*
 * Each fake records what the coordinator asks of it and leaves the test to decide when and how to
 * answer. The picker queues its completions, and the confirmer keeps every question it is asked.
 * The focus manager and window presenter append to one shared CallLog, so a test can assert their
 * relative order, such as capture before present. MappingEditorRig owns all of them as shared
 * pointers, builds the store and coordinator in its constructor, and offers helpers to install and
 * bind applications and inspect what the store holds.
 */
#pragma once

// Fakes of the mapping editor's collaborators, and the coordinator over them
// with the real letter store on in-memory defaults.

#include "HUDTestSupport.h"

#include "catalog/KeyboardMappingStore.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/ObserverList.h"
#include "hud/ApplicationPicking.h"
#include "hud/BindingMoveConfirming.h"
#include "hud/MappingEditorCoordinator.h"
#include "hud/MappingEditorFocusManaging.h"
#include "hud/MappingEditorWindowPresenting.h"
#include "support/InMemoryUserDefaults.h"
#include "support/MappingStoreFakes.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlin::testing {

using CallLog = std::vector<std::string>;

// Keeps every request until the test answers it.
class FakePicker final : public ApplicationPicking {
public:
    // Nothing is answered here; the completion waits in the deque until the test calls answer.
    void chooseApplication(ChoiceHandler completion) override { requests.push_back(std::move(completion)); }
    void cancelSelection(std::function<void()> completion) override { cancellations.push_back(std::move(completion)); }

    // Answers the oldest open request.
    void answer(const std::optional<FileUrl>& url)
    {
        // ASSERT inside a void helper only returns from the helper after recording the failure;
        // the calling test keeps running.
        ASSERT_FALSE(requests.empty());
        // Popped before it is called, so a completion that asks for another choice queues a fresh
        // request behind instead of finding its own.
        ChoiceHandler completion = std::move(requests.front());
        requests.pop_front();
        completion(url);
    }
    void finishCancellation()
    {
        ASSERT_FALSE(cancellations.empty());
        // Same order as answer: removed first so a completion that cancels again is queued as a
        // new entry.
        auto completion = std::move(cancellations.front());
        cancellations.pop_front();
        completion();
    }

    std::deque<ChoiceHandler> requests;
    std::deque<std::function<void()>> cancellations;
};

class FakeFocusManager final : public MappingEditorFocusManaging {
public:
    explicit FakeFocusManager(std::shared_ptr<CallLog> calls)
        : log(std::move(calls))
    {
    }
    // The three focus calls share the presenter's log, so tests can check, for example, that
    // restore follows close.
    void capturePriorApplication() override { log->push_back("capture"); }
    void activateCurrentApplication() override { log->push_back("activate"); }
    void restorePriorApplication() override { log->push_back("restore"); }

    std::shared_ptr<CallLog> log;
};

class FakeWindowPresenter final : public MappingEditorWindowPresenting {
public:
    explicit FakeWindowPresenter(std::shared_ptr<CallLog> calls)
        : log(std::move(calls))
    {
    }
    void present(const std::shared_ptr<MappingEditorModel>& shown) override
    {
        // Keeps the model it was given so tests can read what the editor shows through
        // presenter->model.
        log->push_back("present");
        model = shown;
        visible = true;
    }
    void close() override
    {
        log->push_back("close");
        visible = false;
        // Runs after the log entry and after visible is cleared, so the hook sees the window
        // already closed.
        if (onClose) {
            onClose();
        }
    }
    void setCloseHandler(std::function<void()> handler) override { closeHandler = std::move(handler); }

    // The user's close button.
    void userCloses()
    {
        visible = false;
        closeHandler();
    }

    std::shared_ptr<CallLog> log;
    std::shared_ptr<MappingEditorModel> model;
    std::function<void()> closeHandler;
    // Runs inside close().
    std::function<void()> onClose;
    bool visible = false;
};

class FakeMoveConfirmer final : public BindingMoveConfirming {
public:
    // Stores every argument of one confirmMove call, including the completion, which the test
    // invokes later.
    struct Question {
        QString applicationName;
        QChar from;
        QChar to;
        ActivationModifierPreference modifier;
        std::function<void(bool)> completion;
    };

    void confirmMove(const QString& applicationName, QChar from, QChar to, ActivationModifierPreference modifier,
        std::function<void(bool)> completion) override
    {
        questions.push_back({applicationName, from, to, modifier, std::move(completion)});
    }
    // Counts calls only; questions already asked stay in the list.
    void dismiss() override { ++dismissals; }

    // Answers the latest question.
    void answer(bool confirmed)
    {
        ASSERT_FALSE(questions.empty());
        questions.back().completion(confirmed);
    }

    std::vector<Question> questions;
    int dismissals = 0;
};

class FakeEditorIcons final : public MappingEditorIconProviding {
public:
    std::optional<QImage> icon(const AppMapping& mapping) override
    {
        const auto found = icons.find(mapping.bundleIdentifier);
        // Returns a copy of the stored image for the mapping's bundle identifier, or nullopt when
        // the test registered none.
        return found == icons.end() ? std::nullopt : std::optional(found->second);
    }
    MappingObservationTokenPtr observeIcons(std::function<void()> action) override
    {
        // A test notifies changes to simulate icons arriving late, which reaches every action
        // registered here.
        return changes.add(std::move(action));
    }
    std::map<QString, QImage> icons; // by bundle identifier
    ObserverList<> changes;
};

// The coordinator over fakes and the real letter store.
struct MappingEditorRig {
    MappingEditorRig();

    // An application at /Applications/<name>.app, com.example.<name>.
    FileUrl install(const QString& name);
    void bind(QChar letter, const QString& name);
    // The application's identifier on each stored letter, in letter order.
    std::vector<std::pair<QChar, QString>> storedLetters() const;
    // The store's mapping of a letter.
    AppMapping mappingOf(QChar letter) const;

    // Members are initialised in declaration order; log must stay above focus and presenter, whose
    // initialisers copy it.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakeApplicationResolver> resolver = std::make_shared<FakeApplicationResolver>();
    std::shared_ptr<FakeNumberMappingProvider> dock = std::make_shared<FakeNumberMappingProvider>();
    std::shared_ptr<RecordingConfigurationReporter> reporter = std::make_shared<RecordingConfigurationReporter>();
    // Null until the constructor body creates it from the members above.
    std::shared_ptr<KeyboardMappingStore> store;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<FakeFocusManager> focus = std::make_shared<FakeFocusManager>(log);
    std::shared_ptr<FakeMoveConfirmer> confirmer = std::make_shared<FakeMoveConfirmer>();
    std::shared_ptr<FakeEditorIcons> icons = std::make_shared<FakeEditorIcons>();
    std::shared_ptr<FakeWindowPresenter> presenter = std::make_shared<FakeWindowPresenter>(log);
    std::shared_ptr<AppPreferencesStore> preferences = inMemoryPreferences();
    // Built last in the constructor, after store, because it receives the store.
    std::shared_ptr<MappingEditorCoordinator> coordinator;
    // Set to make the defaults refuse every write of the letters.
    std::optional<QString> writeRefusal;
};

} // namespace vexlin::testing
