#pragma once

#include <functional>

namespace vexlin {

// Follows installs, moves and removals of applications and says when the
// catalog changed.
class ApplicationCatalogMonitoring {
public:
    virtual ~ApplicationCatalogMonitoring() = default;

    virtual void setOnChange(std::function<void()> onChange) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace vexlin
