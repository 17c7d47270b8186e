#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/DisplayConnection.h"
#include "platform/ProcessLocks.h"
#include "platform/Processes.h"
#include "platform/TerminationRequests.h"
#include "shell/VexlinAppDelegate.h"
#include "shell/VexlinSettingsScene.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>

namespace vexlin {

// The application around the delegate: one Vexlin runs per user and
// display, so launching first takes that display's lock, and a copy that
// finds it held ends with one line. Launching finishes on the first turn of
// the event loop (once a copy being replaced has exited); termination
// requests (signals) quit the event loop, and "will terminate" runs once
// when it ends, also when the display goes away, followed by the saving of
// what is unsaved; Ctrl+comma opens Settings.
// Needs a QApplication.
class VexlinApp final {
public:
    // What may be left out says so with its default.
    struct Environment {
        VexlinAppDelegate::CoordinatorFactory makeCoordinator;
        // Empty: no status item (a test host).
        VexlinAppDelegate::StatusItemPresenterFactory makeStatusItemPresenter = {};
        // Null: nothing asks from outside.
        std::shared_ptr<platform::TerminationRequests> terminationRequests = nullptr;
        std::shared_ptr<platform::Processes> processes;
        std::shared_ptr<MainQueue> queue;
        QProcessEnvironment processEnvironment;
        // Where the one-per-display lock is kept; null: no such rule.
        std::shared_ptr<platform::ProcessLocks> locks = nullptr;
        // The display this copy serves, and whose loss ends it; null: none.
        std::shared_ptr<platform::DisplayConnection> display = nullptr;
        // Saves what the run has not saved yet and waits until it is on
        // disk; runs once the stop sequence has, on every way out (the
        // display's loss ends the process right after). Empty: nothing to save.
        std::function<void()> saveBeforeExit = {};
        // Ends the application's event loop with the status given: the
        // program passes QCoreApplication::exit; a test records the status,
        // leaving the process's one event loop as it found it.
        std::function<void(int)> exitEventLoop;
    };

    // The lock of a display: its screen does not count (":0.1" is ":0").
    static QString instanceLockName(const QString& display);

    explicit VexlinApp(Environment environment);
    ~VexlinApp();

    VexlinApp(const VexlinApp&) = delete;
    VexlinApp& operator=(const VexlinApp&) = delete;

    // Schedules the launch and follows termination; call before exec().
    // False when another Vexlin already runs on the display: this one has
    // said so and must end without running the event loop.
    [[nodiscard]] bool launch();

    VexlinAppDelegate& delegate() { return delegate_; }

private:
    void terminate();
    // Takes the display's lock; false (said in one line) when another copy
    // holds it.
    bool takeInstanceLock();
    void displayLost();
    // $DISPLAY, empty without one.
    QString displayName() const;

    Environment environment_;
    VexlinAppDelegate delegate_;
    std::unique_ptr<VexlinSettingsScene> settingsScene_;
    std::unique_ptr<QObject> quitConnection_;
    std::unique_ptr<platform::HeldProcessLock> instanceLock_;
    ObservationTokenPtr displayLoss_;
    bool terminated_ = false;
};

} // namespace vexlin
