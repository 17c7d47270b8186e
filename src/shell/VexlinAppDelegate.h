#pragma once

#include "shell/AppCoordinator.h"
#include "shell/AppLaunchContext.h"
#include "shell/MenuBarStatusItemPresenter.h"

#include <functional>
#include <memory>

namespace vexlin {

// Starts and ends the program: when launching has finished it makes the
// coordinator, starts it and, unless a test host runs the process, installs
// the status item; when the application will terminate it removes the
// status item, then stops the coordinator. Main thread only.
class VexlinAppDelegate final {
public:
    using CoordinatorFactory = std::function<std::unique_ptr<AppCoordinating>()>;
    using StatusItemPresenterFactory = std::function<std::shared_ptr<MenuBarStatusItemPresenter>()>;

    VexlinAppDelegate(CoordinatorFactory makeCoordinator, StatusItemPresenterFactory makeStatusItemPresenter,
        AppLaunchContext launchContext);
    ~VexlinAppDelegate();

    VexlinAppDelegate(const VexlinAppDelegate&) = delete;
    VexlinAppDelegate& operator=(const VexlinAppDelegate&) = delete;

    // Once per process; later calls do nothing.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // The application's Settings command: shows Settings while the
    // coordinator runs, otherwise nothing.
    void showSettings();

    AppCoordinating* coordinator() const { return coordinator_.get(); }
    MenuBarStatusItemPresenter* statusItemPresenter() const { return statusItemPresenter_.get(); }
    const AppLaunchContext& launchContext() const { return launchContext_; }

private:
    CoordinatorFactory makeCoordinator_;
    StatusItemPresenterFactory makeStatusItemPresenter_;
    std::unique_ptr<AppCoordinating> coordinator_;
    std::shared_ptr<MenuBarStatusItemPresenter> statusItemPresenter_;
    AppLaunchContext launchContext_;
    bool launched_ = false;
};

} // namespace vexlin
