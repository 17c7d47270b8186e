#pragma once

#include "foundation/MainQueue.h"
#include "platform/Processes.h"
#include "platform/TerminationRequests.h"
#include "shell/VexlinAppDelegate.h"
#include "shell/VexlinSettingsScene.h"

#include <QProcessEnvironment>

#include <memory>

namespace vexlin {

// The application around the delegate: launching finishes on the first turn
// of the event loop (once a copy being replaced has exited); termination
// requests (signals) quit the event loop, and "will terminate" runs once
// when it ends; Ctrl+comma opens Settings. Needs a QApplication.
class VexlinApp final {
public:
    struct Environment {
        VexlinAppDelegate::CoordinatorFactory makeCoordinator;
        VexlinAppDelegate::StatusItemPresenterFactory makeStatusItemPresenter;
        std::shared_ptr<platform::TerminationRequests> terminationRequests;
        std::shared_ptr<platform::Processes> processes;
        std::shared_ptr<MainQueue> queue;
        QProcessEnvironment processEnvironment;
    };

    explicit VexlinApp(Environment environment);
    ~VexlinApp();

    VexlinApp(const VexlinApp&) = delete;
    VexlinApp& operator=(const VexlinApp&) = delete;

    // Schedules the launch and follows termination; call before exec().
    void launch();

    VexlinAppDelegate& delegate() { return delegate_; }
    const VexlinSettingsScene& settingsScene() const { return *settingsScene_; }

private:
    void terminate();

    Environment environment_;
    VexlinAppDelegate delegate_;
    std::unique_ptr<VexlinSettingsScene> settingsScene_;
    std::unique_ptr<QObject> quitConnection_;
    bool terminated_ = false;
};

} // namespace vexlin
