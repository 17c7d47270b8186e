/*
 * Makes the coordinator once per process, starts it and, when the launch context includes the menu
 * bar extra and a factory is given, installs the status item; on termination tears both down in
 * the opposite order.
 */
#include "shell/VexlinAppDelegate.h"

#include "foundation/MainThread.h"
#include "shell/ShellLog.h"

namespace vexlin {

VexlinAppDelegate::VexlinAppDelegate(CoordinatorFactory makeCoordinator,
    StatusItemPresenterFactory makeStatusItemPresenter, AppLaunchContext launchContext)
    : makeCoordinator_(std::move(makeCoordinator))
    , makeStatusItemPresenter_(std::move(makeStatusItemPresenter))
    , launchContext_(launchContext)
{
}

// Stops a coordinator still running if applicationWillTerminate never came.
VexlinAppDelegate::~VexlinAppDelegate()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (coordinator_) {
        coordinator_->stop();
    }
}

void VexlinAppDelegate::applicationDidFinishLaunching()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Also after termination: the coordinator is made once per process.
    if (coordinator_ || launched_ || !makeCoordinator_) {
        return;
    }
    // Set before the factory runs, so a null coordinator is not asked for again.
    launched_ = true;
    coordinator_ = makeCoordinator_();
    if (!coordinator_) {
        return;
    }
    coordinator_->start();
    qCInfo(lcApplication) << "Vexlin started.";

    if (!launchContext_.includesMenuBarExtra || !makeStatusItemPresenter_) {
        return;
    }
    statusItemPresenter_ = makeStatusItemPresenter_();
    if (statusItemPresenter_) {
        statusItemPresenter_->install();
    }
}

void VexlinAppDelegate::applicationWillTerminate()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The status item goes first, while the coordinator it shows still runs.
    if (statusItemPresenter_) {
        statusItemPresenter_->remove();
        statusItemPresenter_.reset();
    }
    if (coordinator_) {
        coordinator_->stop();
        coordinator_.reset();
        qCInfo(lcApplication) << "Vexlin stopped.";
    }
}

void VexlinAppDelegate::showSettings()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (coordinator_) {
        coordinator_->showSettings();
    }
}

} // namespace vexlin
