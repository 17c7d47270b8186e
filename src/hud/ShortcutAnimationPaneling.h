#pragma once

#include "hud/ShortcutAnimationTimeline.h"
#include "hud/ShortcutAnimationViewModel.h"

#include <QPointF>

#include <memory>

namespace vexlin {

// The shortcut animation's panel as the controller drives it. Main thread only.
class ShortcutAnimationPaneling {
public:
    virtual ~ShortcutAnimationPaneling() = default;

    // Forgets any click handler and lets every click through.
    virtual void clearClickHandler() = 0;
    // Moves the panel (global screen coordinates); its size stays.
    virtual void setFrameOrigin(QPointF origin) = 0;
    // Puts the panel on screen and plays the animation from its beginning.
    virtual void show(const ShortcutAnimationTimeline& timeline) = 0;
    // Stops the animation and takes the panel off screen.
    virtual void hide() = 0;
    // Lays out and draws the content once while the panel is off screen.
    virtual void prepareLayout() = 0;
};

class ShortcutAnimationPanelCreating {
public:
    virtual ~ShortcutAnimationPanelCreating() = default;

    virtual std::unique_ptr<ShortcutAnimationPaneling> makePanel(std::shared_ptr<ShortcutAnimationViewModel> model) = 0;
};

} // namespace vexlin
