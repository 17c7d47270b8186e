#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vexlin {

// How the shortcut animation moves. Scales are factors where 1.5 is the
// designed size; durations are seconds.
struct ShortcutAnimationTimeline {
    double hiddenScale = 0.85;
    double visibleScale = 1.5;
    double appearDuration = 0.18;
    double fadeDuration = 0.37;

    static ShortcutAnimationTimeline normal() { return {0.85, 1.5, 0.18, 0.37}; }
    // Nothing grows, and everything is shorter.
    static ShortcutAnimationTimeline reducedMotion() { return {1.0, 1.0, 0.12, 0.28}; }

    double totalDuration() const { return appearDuration + fadeDuration; }

    friend bool operator==(const ShortcutAnimationTimeline&, const ShortcutAnimationTimeline&) = default;
};

// One property moving from one value to another, eased out, over a stretch
// of the group's time. Outside that stretch it does not apply.
struct ShortcutAnimationBasicAnimation {
    QString keyPath; // "transform.scale" or "opacity"
    double fromValue = 0;
    double toValue = 0;
    double beginTime = 0;
    double duration = 0;

    friend bool operator==(const ShortcutAnimationBasicAnimation&, const ShortcutAnimationBasicAnimation&) = default;
};

// What the content looks like at one moment.
struct ShortcutAnimationFrame {
    double scale = 1;
    double opacity = 0;
};

// The grow-and-fade-in then fade-out of the content. Removed when it ends;
// the content's own opacity is 0, so nothing shows afterwards.
struct ShortcutAnimationGroup {
    std::vector<ShortcutAnimationBasicAnimation> animations;
    double duration = 0;

    // At `seconds` after the start; later animations of a property win.
    ShortcutAnimationFrame frameAt(double seconds) const;
    // The scale the content grows from; 1 when it does not grow.
    double startScale() const;
};

ShortcutAnimationGroup makeShortcutAnimationGroup(const ShortcutAnimationTimeline& timeline);

// The ease-out curve the animations share, at progress 0 to 1.
double easeOut(double progress);

} // namespace vexlin
