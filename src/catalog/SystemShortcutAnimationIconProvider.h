#pragma once

#include "catalog/ApplicationIconCache.h"
#include "catalog/ApplicationIconProviding.h"

#include <memory>

namespace vexlin {

// The shortcut animation's icons: what the cache holds; on a miss the icon is
// moved to the front of the cache's queue for the next switch.
class SystemShortcutAnimationIconProvider final : public ShortcutAnimationIconProviding {
public:
    explicit SystemShortcutAnimationIconProvider(std::shared_ptr<ApplicationIconCache> cache);

    std::optional<QImage> icon(const AppMapping& mapping) override;

private:
    std::shared_ptr<ApplicationIconCache> cache_;
};

} // namespace vexlin
