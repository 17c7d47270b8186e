/*
 * Answers the shortcut animation's icon requests only from the shared icon cache, never waiting
 * for an icon to load.
 */
#include "catalog/SystemShortcutAnimationIconProvider.h"

namespace vexlin {

SystemShortcutAnimationIconProvider::SystemShortcutAnimationIconProvider(std::shared_ptr<ApplicationIconCache> cache)
    : cache_(std::move(cache))
{
}

std::optional<QImage> SystemShortcutAnimationIconProvider::icon(const AppMapping& mapping)
{
    if (auto image = cache_->icon(mapping)) {
        return image;
    }
    // On a miss the caller gets nothing now, but the cache is asked to prioritize this mapping so
    // a later request may find it.
    cache_->prioritizeIcon(mapping);
    return std::nullopt;
}

} // namespace vexlin
