#pragma once

#include "foundation/ObserverList.h"
#include "platform/GlobalMouseDownEvents.h"
#include "platform/linux/x11/XConnection.h"

#include <QPoint>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>

namespace vexlin::platform {

// Mouse-downs anywhere on the X display, seen as XInput 2 raw button events
// on the root window. Raw events are copies: the press still goes to the
// window under the pointer, and no grab is taken, so every application keeps
// its clicks. They are selected only while someone observes.
//
// A raw event carries the device's own button number and no position: the
// pointer's position and the core button mapping are asked for together,
// in one round trip per press, when the press is handled (a few
// milliseconds after it, as long as the main thread keeps up). Wheel steps (logical buttons 4 to 7) and
// disabled buttons are no mouse-downs.
class XInputGlobalMouseDownEvents final : public GlobalMouseDownEvents,
                                          public std::enable_shared_from_this<XInputGlobalMouseDownEvents> {
    struct Private { };

public:
    static std::shared_ptr<XInputGlobalMouseDownEvents> create(std::shared_ptr<XConnection> connection);
    XInputGlobalMouseDownEvents(Private, std::shared_ptr<XConnection> connection);

    XInputGlobalMouseDownEvents(const XInputGlobalMouseDownEvents&) = delete;
    XInputGlobalMouseDownEvents& operator=(const XInputGlobalMouseDownEvents&) = delete;

    // Null when the server offers no XInput 2.1 (raw events reach the root
    // window regardless of grabs only from 2.1 on) or the connection is lost.
    ObservationTokenPtr observe(std::function<void(const GlobalMouseDown&)> handler) override;

    // The logical button of a device button under the core mapping (index
    // = device button − 1, 0 = disabled), as a mouse-down; nothing for wheel
    // steps and disabled buttons.
    static std::optional<GlobalMouseButton> mouseButton(uint32_t deviceButton, const std::vector<uint8_t>& mapping);

    // A position in the server's pixels in Qt's logical coordinates: each
    // screen keeps its top-left corner, its size divided by its pixel ratio.
    static QPointF logicalPosition(QPoint nativePosition);

private:
    void startSelecting();
    void stopSelectingWhenUnobserved();
    void handleRawPress(uint32_t deviceButton);

    std::shared_ptr<XConnection> connection_;
    ObserverList<const GlobalMouseDown&> observers_;
    ObservationTokenPtr selection_;
    ObservationTokenPtr rawPresses_;
};

} // namespace vexlin::platform
