#pragma once

#include "catalog/PreparedApplicationIcon.h"
#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// Receives the outcome of one icon preparation: the icon, or nothing.
using PreparedApplicationIconHandler = std::function<void(std::optional<PreparedApplicationIcon>)>;

// What a preparation is asked for besides the application: the canvas's
// side in pixels, and a switch that calls it off while it waits.
struct ApplicationIconRequest {
    int pixelSize = PreparedApplicationIcon::kCanvasSize;
    // Set (from any thread) once the icon is no longer wanted: a preparation
    // that has not begun is skipped and answered with nothing.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

// Prepares the icon of an application (a bundle or a desktop entry) off the
// main thread.
class ApplicationIconLoading {
public:
    virtual ~ApplicationIconLoading() = default;

    // Asynchronous: returns at once; done is called exactly once, on the
    // loader's own worker (never on the caller's thread while it waits). The
    // icon fills the full canvas.
    virtual void prepareIcon(const FileUrl& applicationURL, PreparedApplicationIconHandler done) = 0;
    // The same as the request asks. A loader that only knows the full canvas
    // prepares that, and does the work even when it is called off.
    virtual void prepareSizedIcon(
        const FileUrl& applicationURL, const ApplicationIconRequest& request, PreparedApplicationIconHandler done)
    {
        (void)request;
        prepareIcon(applicationURL, std::move(done));
    }

    // The handler runs on the main thread whenever the icons prepared before
    // may look otherwise now (the desktop named another icon theme); not at
    // registration. A loader whose icons never change never calls it.
    virtual ObservationTokenPtr observeIconChanges(std::function<void()> handler)
    {
        (void)handler;
        return ObservationToken::make({});
    }
};

} // namespace vexlin
