#pragma once

#include <cstdint>
#include <functional>

namespace vexlin {

// How an application takes part in activation.
enum class ApplicationActivationPolicy {
    // An ordinary application with windows the user switches to.
    regular,
    // A tray or panel program, focused only through its own windows.
    accessory,
    // Never focused.
    prohibited,
};

// One running application that may get the focus back.
struct ApplicationFocusTarget {
    int64_t processIdentifier = 0;
    ApplicationActivationPolicy activationPolicy = ApplicationActivationPolicy::regular;
    std::function<bool()> isTerminated;
    // Lets the application take the activation from this one.
    std::function<void()> yieldActivation;
    // True when the request was accepted; nothing relies on it.
    std::function<bool()> activate;
};

// Moves the keyboard focus to the mapping editor and back to whoever had it.
// Main thread only.
class MappingEditorFocusManaging {
public:
    virtual ~MappingEditorFocusManaging() = default;

    // Remembers the application in front, unless it is this one.
    virtual void capturePriorApplication() = 0;
    virtual void activateCurrentApplication() = 0;
    // Hands the focus back to the remembered application, if it still runs,
    // and forgets it.
    virtual void restorePriorApplication() = 0;
};

} // namespace vexlin
