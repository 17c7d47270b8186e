#pragma once

#include "hud/MappingEditorFocusManaging.h"
#include "platform/WindowFocus.h"

#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// Remembers which application was in front when the editor opened and hands
// the focus back to it when the editor closes. Main thread only.
class SystemMappingEditorFocusManager final : public MappingEditorFocusManaging {
public:
    using FrontmostApplication = std::function<std::optional<ApplicationFocusTarget>()>;

    SystemMappingEditorFocusManager(int64_t currentProcessIdentifier, FrontmostApplication frontmostApplication,
        std::function<void()> activateCurrentApplication, std::function<void()> deactivateCurrentApplication);

    // Over the desktop's window focus, for this process.
    static std::shared_ptr<SystemMappingEditorFocusManager> make(std::shared_ptr<platform::WindowFocus> windowFocus);

    // On a window-managed desktop the active window stands for its
    // application: it is what gets the focus back, and it has quit once it
    // is gone. Panels, docks and the desktop count as accessories.
    static std::optional<ApplicationFocusTarget> frontmostFocusTarget(
        const std::shared_ptr<platform::WindowFocus>& windowFocus);

    void capturePriorApplication() override;
    void activateCurrentApplication() override;
    void restorePriorApplication() override;

    bool hasPriorApplication() const { return priorApplication_.has_value(); }
    // The remembered application's process; nothing when none is remembered.
    std::optional<int64_t> priorProcessIdentifier() const;

private:
    int64_t currentProcessIdentifier_;
    FrontmostApplication frontmostApplication_;
    std::function<void()> activateCurrentApplication_;
    std::function<void()> deactivateCurrentApplication_;
    std::optional<ApplicationFocusTarget> priorApplication_;
};

} // namespace vexlin
