/*
 * Answers what text a key position types by asking the shared X11 keyboard for the position's
 * keycodes and then for the text of the only one; a position with no keycode or with several types
 * nothing, and change notices come straight from that keyboard.
 */
#include "platform/linux/x11/X11KeyboardLayout.h"

#include "platform/linux/x11/X11Keyboard.h"

namespace vexlin::platform {

X11KeyboardLayout::X11KeyboardLayout(std::shared_ptr<X11Keyboard> keyboard)
    : keyboard_(std::move(keyboard))
{
}

std::optional<QString> X11KeyboardLayout::text(KeyPosition key)
{
    const std::vector<xcb_keycode_t> keycodes = keyboard_->keycodes(key);
    if (keycodes.size() != 1) {
        return std::nullopt;
    }
    return keyboard_->text(keycodes.front());
}

ObservationTokenPtr X11KeyboardLayout::observeChanges(std::function<void()> changed)
{
    return keyboard_->observeChanges(std::move(changed));
}

} // namespace vexlin::platform
