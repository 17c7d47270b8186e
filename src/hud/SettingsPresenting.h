#pragma once

namespace vexlin {

// The Settings window as the HUD and the status menu open it.
class SettingsPresenting {
public:
    virtual ~SettingsPresenting() = default;

    // Presents the window and brings Vexlin to the front; with true it also
    // selects the General pane and brings its shortcut card into view.
    virtual void show(bool focusingShortcut) = 0;
    virtual void close() = 0;
};

} // namespace vexlin
