#pragma once

// A desktop of the test's own for the bundle opener: its windows, the window
// manager's word on the active one, the process list and a launcher, all in
// memory and driven by the test on the manual main queue.

#include "foundation/ObserverList.h"
#include "platform/ActiveWindowChanges.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"
#include "platform/linux/workspace/ProgramLaunching.h"
#include "platform/linux/x11/ClientWindows.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexlin::testing {

class FakeWindows final : public platform::ClientWindowDirectory {
public:
    std::vector<platform::ClientWindow> clientWindows(xcb_window_t) override { return windows; }
    ObservationTokenPtr bringForward(const platform::ClientWindow& window, VanishedHandler vanished) override
    {
        broughtForward.push_back(window.window);
        const uint64_t id = nextWatch++;
        (*vanishWatches)[window.window][id] = std::move(vanished);
        return ObservationToken::make([weak = std::weak_ptr<VanishWatches>(vanishWatches), window = window.window, id] {
            if (const auto watches = weak.lock()) {
                (*watches)[window].erase(id);
            }
        });
    }
    ObservationTokenPtr observeChanges(ChangeHandler handler) override
    {
        changeHandler = std::make_shared<ChangeHandler>(std::move(handler));
        std::weak_ptr<ChangeHandler> weak = changeHandler;
        return ObservationToken::make([this, weak] {
            if (weak.lock() == changeHandler) {
                changeHandler.reset();
            }
        });
    }

    bool isObserved() const { return changeHandler != nullptr; }

    // A new window on top, as the window manager announces it.
    void show(xcb_window_t window, int64_t process)
    {
        windows.push_back(platform::ClientWindow{window, process});
        if (changeHandler) {
            (*changeHandler)(XCB_WINDOW_NONE);
        }
    }

    // The window went under its request (gone when it arrived, or closed
    // since): the directory forgets it and tells whoever still waits.
    void vanish(xcb_window_t window)
    {
        std::erase_if(windows, [&](const platform::ClientWindow& client) { return client.window == window; });
        const std::map<uint64_t, VanishedHandler> watchers = std::move((*vanishWatches)[window]);
        vanishWatches->erase(window);
        for (const auto& [id, handler] : watchers) {
            if (handler) {
                handler();
            }
        }
    }

    // Whether someone still waits to hear that the window went.
    bool isWatched(xcb_window_t window) const
    {
        const auto found = vanishWatches->find(window);
        return found != vanishWatches->end() && !found->second.empty();
    }

    std::optional<int64_t> processOf(xcb_window_t window) const
    {
        for (const platform::ClientWindow& client : windows) {
            if (client.window == window) {
                return client.processIdentifier;
            }
        }
        return std::nullopt;
    }

    std::vector<platform::ClientWindow> windows;
    std::vector<xcb_window_t> broughtForward;
    using VanishWatches = std::map<xcb_window_t, std::map<uint64_t, VanishedHandler>>;
    std::shared_ptr<VanishWatches> vanishWatches = std::make_shared<VanishWatches>();
    uint64_t nextWatch = 0;
    std::shared_ptr<ChangeHandler> changeHandler;
};

// The window manager's word on the active window: the test says which one
// it made active.
class FakeActiveWindow final : public platform::ActiveWindowChanges {
public:
    std::optional<platform::ActiveWindow> lastActiveWindow() override { return active; }
    ObservationTokenPtr observeActiveWindow(NamedHandler named) override { return observers.add(std::move(named)); }

    void readActiveWindowAgain() override { ++rereads; }

    void activate(xcb_window_t window, std::optional<int64_t> process)
    {
        active = platform::ActiveWindow{window, process, true};
        observers.notify(*active);
    }
    // The desktop answers the reads asked for: the active window as it is.
    void answerRereads()
    {
        if (std::exchange(rereads, 0) > 0 && active) {
            observers.notify(*active);
        }
    }

    bool isObserved() const { return !observers.empty(); }

    std::optional<platform::ActiveWindow> active;
    ObserverList<const platform::ActiveWindow&> observers;
    int rereads = 0;
};

// The list as it is, and as its last look saw it: `lastSeen` lags until
// runningApplications() looks again.
class FakeRunning final : public platform::RunningApplications {
public:
    std::vector<platform::RunningApplication> runningApplications() override
    {
        catchUp();
        ++looks;
        lastSeen = list;
        return list;
    }
    std::vector<platform::RunningApplication> lastSeenApplications() override
    {
        catchUp();
        return lastSeen;
    }
    std::vector<int64_t> hostProcesses(const FileUrl& applicationURL) override
    {
        const auto found = hosts.find(applicationURL.path());
        return found != hosts.end() ? found->second : std::vector<int64_t>{};
    }

    std::vector<platform::RunningApplication> list;
    std::vector<platform::RunningApplication> lastSeen;
    // The processes whose windows host each application's program.
    std::map<QString, std::vector<int64_t>> hosts;
    int looks = 0;
    // What the desktop answered meanwhile, taken in once as the list is next
    // read (the list catches up with the server first).
    std::function<void()> catchingUp;

private:
    void catchUp()
    {
        if (catchingUp) {
            std::exchange(catchingUp, {})();
        }
    }
};

class FakeLauncher final : public platform::ProgramLaunching {
public:
    int64_t launch(const FileUrl& bundleURL) override
    {
        if (refusal) {
            throw platform::ApplicationOpenError(*refusal, persistence);
        }
        launched.push_back(bundleURL);
        looksBeforeStart.push_back(running ? running->looks : 0);
        return nextProcess++;
    }

    ObservationTokenPtr observeExit(int64_t process, ExitHandler handler) override
    {
        const uint64_t id = nextObserver++;
        exitHandlers[id] = {process, std::move(handler)};
        return ObservationToken::make([this, id] { exitHandlers.erase(id); });
    }

    // The process ends: its observers that are left hear it.
    void end(int64_t process)
    {
        std::vector<uint64_t> observers;
        for (const auto& [id, observer] : exitHandlers) {
            if (observer.first == process) {
                observers.push_back(id);
            }
        }
        for (const uint64_t id : observers) {
            const auto found = exitHandlers.find(id);
            if (found != exitHandlers.end()) {
                ExitHandler handler = std::move(found->second.second);
                exitHandlers.erase(found);
                handler(0);
            }
        }
    }

    std::vector<FileUrl> launched;
    // How many fresh looks the list had taken when each start began.
    std::vector<int> looksBeforeStart;
    std::shared_ptr<FakeRunning> running;
    std::optional<QString> refusal;
    platform::ApplicationOpenError::Persistence persistence = platform::ApplicationOpenError::Persistence::transient;
    std::map<uint64_t, std::pair<int64_t, ExitHandler>> exitHandlers;
    uint64_t nextObserver = 0;
    int64_t nextProcess = 100;
};

} // namespace vexlin::testing
