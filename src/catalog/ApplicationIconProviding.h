#pragma once

// How the keyboard HUD, the mapping editor and the shortcut animation see the
// application icon cache. Lookups answer from memory and never wait for a load.

#include "catalog/KeyboardMappings.h"

#include <QImage>

#include <functional>
#include <optional>

namespace vexlin {

class KeyboardHUDIconProviding {
public:
    virtual ~KeyboardHUDIconProviding() = default;

    // The loaded icon of the mapping's application, or nothing; never starts a load.
    virtual std::optional<QImage> icon(const AppMapping& mapping) = 0;
    // Called each time a newly loaded icon is stored; not at registration.
    virtual MappingObservationTokenPtr observeIcons(std::function<void()> action) = 0;
};

class MappingEditorIconProviding {
public:
    virtual ~MappingEditorIconProviding() = default;

    virtual std::optional<QImage> icon(const AppMapping& mapping) = 0;
    // Called each time an icon was loaded or loaded anew (another icon
    // theme); not at registration.
    virtual MappingObservationTokenPtr observeIcons(std::function<void()> action) = 0;
};

class ShortcutAnimationIconProviding {
public:
    virtual ~ShortcutAnimationIconProviding() = default;

    virtual std::optional<QImage> icon(const AppMapping& mapping) = 0;
};

} // namespace vexlin
