#pragma once

#include "hud/KeyboardHUDPaneling.h"
#include "hud/KeyboardHUDViewModel.h"

#include <QSizeF>
#include <Qt>

#include <memory>
#include <optional>

namespace vexlin {

// How the HUD's panel window is built.
struct KeyboardHUDPanelConfiguration {
    QSizeF contentSize;
    // A frameless tool window above normal windows that never takes the
    // focus, outside the window manager's control so that it shows on every
    // workspace.
    Qt::WindowFlags windowFlags;
    // Forced light or dark, or nothing to follow the desktop.
    std::optional<ColorScheme> appearance;
    bool isOpaque = false;
    bool backgroundIsClear = true;
    bool ignoresMouseEvents = false;
    // The first click on the panel counts although Vexlin is not active.
    bool acceptsFirstMouse = true;
    // Informational: the panel refuses the focus whatever these say.
    bool canBecomeKey = false;
    bool canBecomeMain = false;

    // The program's values for a HUD size and theme.
    static KeyboardHUDPanelConfiguration standard(HUDSizePreference size, HUDThemePreference theme);
};

class KeyboardHUDPanelCreating {
public:
    virtual ~KeyboardHUDPanelCreating() = default;

    virtual std::unique_ptr<KeyboardHUDPaneling> makePanel(
        std::shared_ptr<KeyboardHUDViewModel> model, const KeyboardHUDPanelConfiguration& configuration)
        = 0;
};

} // namespace vexlin
