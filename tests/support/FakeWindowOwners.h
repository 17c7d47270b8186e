#pragma once

#include "foundation/ObserverList.h"
#include "platform/linux/x11/ClientWindows.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vexlin::testing {

// The listed windows and their owners, changed by the test and told as the
// window tracker tells them.
class FakeWindowOwners final : public platform::ClientWindowOwners {
public:
    std::vector<platform::ClientWindow> ownedWindows() override { return windows; }
    // Takes in the windows shown "on their way", as the tracker takes in the
    // reads still on their way.
    void catchUp() override
    {
        ++catchUps;
        if (!onTheirWay.empty()) {
            for (platform::ClientWindow& window : std::exchange(onTheirWay, {})) {
                windows.push_back(std::move(window));
            }
            observers.notify();
        }
    }
    ObservationTokenPtr observeOwners(std::function<void()> handler) override
    {
        return observers.add(std::move(handler));
    }

    static platform::ClientWindow described(
        xcb_window_t window, std::optional<int64_t> process, QByteArray instance = {}, QByteArray className = {})
    {
        platform::ClientWindow client;
        client.window = window;
        client.processIdentifier = process;
        client.instanceName = std::move(instance);
        client.className = std::move(className);
        return client;
    }

    // A window listed, owned by the process (nothing: no one can say whose
    // it is), with its WM_CLASS.
    void show(xcb_window_t window, std::optional<int64_t> process, QByteArray instance = {}, QByteArray className = {})
    {
        windows.push_back(described(window, process, std::move(instance), std::move(className)));
        observers.notify();
    }

    // Listed once the next read catches up.
    void showOnItsWay(xcb_window_t window, std::optional<int64_t> process)
    {
        onTheirWay.push_back(described(window, process));
    }

    void close(xcb_window_t window)
    {
        std::erase_if(windows, [&](const platform::ClientWindow& client) { return client.window == window; });
        observers.notify();
    }

    std::vector<platform::ClientWindow> windows;
    std::vector<platform::ClientWindow> onTheirWay;
    ObserverList<> observers;
    int catchUps = 0;
};

} // namespace vexlin::testing
