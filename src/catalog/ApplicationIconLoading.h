#pragma once

#include "catalog/PreparedApplicationIcon.h"
#include "foundation/FileUrl.h"

#include <functional>
#include <optional>

namespace vexlin {

// Receives the outcome of one icon preparation: the icon, or nothing.
using PreparedApplicationIconHandler = std::function<void(std::optional<PreparedApplicationIcon>)>;

// Prepares the icon of an application (a bundle or a desktop entry) off the
// main thread.
class ApplicationIconLoading {
public:
    virtual ~ApplicationIconLoading() = default;

    // Asynchronous: returns at once; done is called exactly once, on the
    // loader's own worker (never on the caller's thread while it waits).
    virtual void prepareIcon(const FileUrl& applicationURL, PreparedApplicationIconHandler done) = 0;
};

} // namespace vexlin
