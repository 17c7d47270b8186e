#pragma once

#include "hud/KeyboardHUDPalette.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace vexlin {

// The HUD's panel as the controller drives it. Frames and origins are in
// global screen coordinates. Main thread only.
class KeyboardHUDPaneling {
public:
    virtual ~KeyboardHUDPaneling() = default;

    virtual bool isVisible() const = 0;
    virtual QRectF frame() const = 0;
    // The whole window's opacity, 0 to 1.
    virtual double alphaValue() const = 0;
    virtual void setAlphaValue(double alpha) = 0;
    // Moves the panel; its size stays.
    virtual void setFrameOrigin(QPointF origin) = 0;
    // Resizes the content area and lays the content out at once.
    virtual void setContentSize(QSizeF size) = 0;
    // Forces a light or dark appearance, or with nothing follows the desktop.
    virtual void setAppearance(std::optional<ColorScheme> appearance) = 0;
    // Lays out and draws the content, then puts the panel in front of other
    // windows without taking the focus. The completion runs later on the main
    // thread, once the first frame has reached the window system, and only
    // when the panel is still visible then.
    virtual void present(std::function<void()> completion) = 0;
    // Takes the panel off screen and forgets a key press in progress.
    virtual void orderOut() = 0;
    // Soon, while the panel stays hidden and the program idles: runs
    // `prepare`, which sets the content, then draws that content into the
    // hidden panel, so that the next presentation finds it drawn. Asking
    // again before then delays it and replaces `prepare`. A panel that
    // draws nothing ahead ignores it.
    virtual void drawAhead(std::function<void()> prepare) { (void)prepare; }
};

} // namespace vexlin
