/*
 * Turns a timeline into concrete animations and samples them over time. There is an optional grow
 * from hiddenScale/visibleScale to 1, an opacity rise over the appear stretch and an opacity fall
 * over the fade stretch. All of them share one ease-out curve.
 */
#include "hud/ShortcutAnimationTimeline.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace vexlin {

double easeOut(double progress)
{
    // The cubic Bézier (0, 0) (0.58, 1) (1, 1).
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

ShortcutAnimationGroup makeShortcutAnimationGroup(const ShortcutAnimationTimeline& timeline)
{
    ShortcutAnimationGroup group;
    // Scale is relative to the visible size, so the normal timeline grows from 0.85 / 1.5 ≈ 0.567
    // to 1. Equal scales, as in reduced motion, add no scale animation, and startScale() then
    // reads 1.
    if (timeline.hiddenScale != timeline.visibleScale) {
        group.animations.push_back({QStringLiteral("transform.scale"), timeline.hiddenScale / timeline.visibleScale,
            1.0, 0, timeline.appearDuration});
    }
    group.animations.push_back({QStringLiteral("opacity"), 0, 1, 0, timeline.appearDuration});
    // The fade begins exactly where the rise ends. Because each stretch is half-open, at
    // appearDuration only the fade applies, starting at opacity 1.
    group.animations.push_back({QStringLiteral("opacity"), 1, 0, timeline.appearDuration, timeline.fadeDuration});
    group.duration = timeline.totalDuration();
    return group;
}

double ShortcutAnimationGroup::startScale() const
{
    for (const ShortcutAnimationBasicAnimation& animation : animations) {
        if (animation.keyPath == QLatin1String("transform.scale")) {
            return animation.fromValue;
        }
    }
    return 1;
}

ShortcutAnimationFrame ShortcutAnimationGroup::frameAt(double seconds) const
{
    // The content's own values: full size, invisible.
    ShortcutAnimationFrame frame{1, 0};
    // Outside [0, duration) the group has been removed, so the content's own values show.
    if (seconds < 0 || seconds >= duration) {
        return frame;
    }
    for (const ShortcutAnimationBasicAnimation& animation : animations) {
        if (seconds < animation.beginTime || seconds >= animation.beginTime + animation.duration) {
            continue;
        }
        // For example, at 0.09 s in the normal timeline both appear animations are at progress
        // 0.5, and each moves easeOut(0.5) of the way from its start value.
        const double progress = animation.duration > 0 ? (seconds - animation.beginTime) / animation.duration : 1;
        const double value = animation.fromValue + (animation.toValue - animation.fromValue) * easeOut(progress);
        if (animation.keyPath == QLatin1String("opacity")) {
            frame.opacity = value;
        } else {
            frame.scale = value;
        }
    }
    return frame;
}

} // namespace vexlin
