#pragma once

namespace vexlin {

// One failure panel on screen.
class ConfigurationFailurePanelPresenting {
public:
    virtual ~ConfigurationFailurePanelPresenting() = default;
    virtual void show() = 0;
    virtual void close() = 0;
};

} // namespace vexlin
