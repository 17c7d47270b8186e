#pragma once

#include "foundation/ObservationToken.h"
#include "hud/ShortcutAnimationTimeline.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// What the shortcut animation shows. The controller writes it, the view
// draws it; an equal value publishes nothing. Main thread only.
class ShortcutAnimationViewModel {
public:
    // Nothing draws the placeholder. Images compare as objects, not pixels.
    const std::optional<QImage>& icon() const { return icon_; }
    void setIcon(std::optional<QImage> icon);
    const QString& shortcutLabel() const { return shortcutLabel_; }
    void setShortcutLabel(const QString& label);
    const ShortcutAnimationTimeline& timeline() const { return timeline_; }
    void setTimeline(const ShortcutAnimationTimeline& timeline);

    // One observer: the view.
    std::function<void()> onChange;

private:
    void changed();

    std::optional<QImage> icon_;
    QString shortcutLabel_;
    ShortcutAnimationTimeline timeline_ = ShortcutAnimationTimeline::normal();
};

} // namespace vexlin
