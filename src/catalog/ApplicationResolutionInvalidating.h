#pragma once

#include <functional>

namespace vexlin {

// Takes word that the installed applications changed.
class ApplicationResolutionInvalidating {
public:
    virtual ~ApplicationResolutionInvalidating() = default;

    // Queues a catalog change; the action runs when the change is absorbed.
    virtual void invalidateApplicationResolutions(std::function<void()> after) = 0;
};

} // namespace vexlin
