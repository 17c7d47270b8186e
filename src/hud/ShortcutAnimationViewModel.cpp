/*
 * Each setter stores its value and calls changed() only when the value differs, so that the single
 * onChange observer hears only real changes.
 */
#include "hud/ShortcutAnimationViewModel.h"

namespace vexlin {

void ShortcutAnimationViewModel::setIcon(std::optional<QImage> icon)
{
    // Two empty icons count as the same; two images count as the same only when their cacheKey
    // matches, not when their pixels do.
    const bool same = icon.has_value() == icon_.has_value() && (!icon || icon->cacheKey() == icon_->cacheKey());
    if (!same) {
        icon_ = std::move(icon);
        changed();
    }
}

void ShortcutAnimationViewModel::setShortcutLabel(const QString& label)
{
    if (label != shortcutLabel_) {
        shortcutLabel_ = label;
        changed();
    }
}

void ShortcutAnimationViewModel::setTimeline(const ShortcutAnimationTimeline& timeline)
{
    if (!(timeline == timeline_)) {
        timeline_ = timeline;
        changed();
    }
}

void ShortcutAnimationViewModel::changed()
{
    if (onChange) {
        // Copied first, so the handler can reassign onChange while it runs without destroying the
        // function being called.
        const auto handler = onChange;
        handler();
    }
}

} // namespace vexlin
